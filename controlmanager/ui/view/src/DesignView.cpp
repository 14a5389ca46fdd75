/*
 * Draws a device's keypad picture with key texts and highlights, turns clicks into selection,
 * label or macro actions according to the shared tool palette, and builds the key context menu.
 * Every document edit runs through guarded(), so an exception from the document becomes a message
 * box instead of escaping the event handler. The view subscribes to the document and repaints only
 * keys whose shown slot changed; key geometry comes from the layout tables copied at construction,
 * and with no layout the view paints only its background and reports no keys. The in-place label
 * editor is a child QLineEdit that finishLabelEdit takes down once, either writing or dropping its
 * text.
 */
#include "designer/view/DesignView.h"

#include "DesignViewAccessible.h"
#include "ToolArt.h"

#include "base/Cp1252.h"
#include "designer/KeypadGeometry.h"
#include "designer/KeypadHitTest.h"
#include "pwhook/PointwatchEvent.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QValidator>

#include <algorithm>
#include <iterator>
#include <map>

// Qt resources of a static library are registered by hand (outside any
// namespace, as Q_INIT_RESOURCE requires).
static void initDesignerPictures() { Q_INIT_RESOURCE(designer_pictures); }

namespace kv::designer {
namespace {

// One event type shared by every view; the default 0 means pointer-watch notifications are not
// recognised.
int g_pointwatchEventType = 0;

// Highlights reach this far outside a key's rectangle.
constexpr int kHighlightMargin = 3;

// The selection fill is translucent so the picture and key text show through it; the edge colours
// are opaque.
const QColor kSelectionFill(40, 110, 220, 90);
const QColor kSelectionEdge(30, 90, 210);
const QColor kHoverEdge(255, 165, 20);

// The picture of a device type at its own size, rendered once from its SVG
// and kept for every view of that type.
const QImage& devicePicture(const DeviceLayout& layout) {
    // Filled on the first request for each device type. References handed out stay valid because
    // std::map never moves its nodes.
    static std::map<int, QImage> cache;
    if (auto it = cache.find(layout.deviceType); it != cache.end()) return it->second;
    // Registration runs on each cache miss, before the resource path below is read.
    initDesignerPictures();
    QImage image(layout.width, layout.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // When the SVG cannot be loaded the image stays transparent, so only the background shows
    // where the picture would be.
    QSvgRenderer svg(QStringLiteral(":/designer/%1").arg(QString::fromStdString(layout.pictureFile)));
    if (svg.isValid()) {
        QPainter painter(&image);
        svg.render(&painter, QRectF(0, 0, layout.width, layout.height));
    }
    return cache.emplace(layout.deviceType, std::move(image)).first->second;
}

// Used both for drawing key texts and for the label editor, so text being edited matches the text
// drawn on the key.
QFont keyFont() {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    return font;
}

// Stored key texts are Windows-1252 bytes; they reach QString through UTF-8.
QString fromStored(const std::string& text) { return QString::fromStdString(cp1252::toUtf8(text)); }

// Accepts what a key text can store: Windows-1252 characters, no controls.
class KeyTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Any exception from the conversion makes the input Invalid rather than Intermediate, so a
    // character the key text cannot hold is refused as it is typed. writeLabel runs the same
    // conversion again when storing.
    State validate(QString& input, int&) const override {
        try {
            cp1252::nameFromUtf8(input.toStdString(), "key text");
            return Acceptable;
        } catch (const std::exception&) {
            return Invalid;
        }
    }
};

}  // namespace

// ---- tool palette -------------------------------------------------------------

ToolPalette::ToolPalette(QObject* parent) : QObject(parent), group_(new QActionGroup(this)) {
    // Exclusive: checking one action unchecks the others.
    group_->setExclusive(true);
    struct Entry {
        Tool tool;
        const char* text;
        const char* tip;
    };
    // Each tip holds two lines; the first becomes the status tip and the second the tool tip. The
    // entries must stay in enum order, because action() indexes actions_ by int(tool).
    const Entry entries[] = {
        {Tool::Select, "Select", "Select buttons\nSelect"},
        {Tool::Label, "Label", "Edit the text shown on a button\nLabel"},
        {Tool::Macro, "Macro", "Create or edit the macro of a button\nMacro"},
    };
    for (const Entry& e : entries) {
        const QString tip = QString::fromLatin1(e.tip);
        auto* action = new QAction(art::toolIcon(e.tool), QString::fromLatin1(e.text), this);
        action->setCheckable(true);
        action->setStatusTip(tip.section(QLatin1Char('\n'), 0, 0));
        action->setToolTip(tip.section(QLatin1Char('\n'), 1, 1));
        action->setData(int(e.tool));
        action->setChecked(e.tool == current_);
        group_->addAction(action);
        actions_.append(action);
        // Triggering goes through setCurrent, so toolChanged is emitted only on a real change.
        connect(action, &QAction::triggered, this, [this, tool = e.tool] { setCurrent(tool); });
    }
}

QList<QAction*> ToolPalette::actions() const { return actions_; }
// QList::value returns nullptr for an index outside the list.
QAction* ToolPalette::action(Tool tool) const { return actions_.value(int(tool)); }
Tool ToolPalette::current() const { return current_; }

void ToolPalette::setCurrent(Tool tool) {
    // The action is checked even when the tool is already current, which keeps the group in step
    // after a call from code; the signal follows only on a change.
    if (QAction* a = action(tool); a && !a->isChecked()) a->setChecked(true);
    if (tool == current_) return;
    current_ = tool;
    Q_EMIT toolChanged(tool);
}

// ---- labels -------------------------------------------------------------------

QString buttonLabel(const model::DeviceDocument& document, int button, const std::string& group) {
    const auto pos = buttonPosition(button);
    // Numbers outside 1-532 have no position and get an empty label.
    if (!pos) return {};
    const model::DeviceData& device = document.device();
    // For a global key this is the page-0 number; with 76 keys per page, button 157 (page 2, key
    // 5) on a global key 5 resolves to 5.
    const int held = designer::effectiveButton(device, button);
    const model::CommandSlot* slot = document.slot({group, model::kButtonGroupKey, std::uint32_t(held)});
    return fromStored(designer::buttonLabel(slot ? slot->text : std::string(), isGlobalKey(device, pos->key)));
}

// ---- the view -----------------------------------------------------------------

void CMZA1DesignView::setPointwatchEventType(int type) { g_pointwatchEventType = type; }
int CMZA1DesignView::pointwatchEventType() { return g_pointwatchEventType; }

CMZA1DesignView::CMZA1DesignView(model::DeviceDocument& document, ToolPalette& palette, QWidget* parent)
    : QWidget(parent), document_(document), palette_(palette), layout_(findLayout(document.device().deviceType)) {
    if (layout_) {
        rects_ = std::make_unique<KeyRectTable>(KeyRectTable::fromLayout(*layout_));
        map_ = std::make_unique<KeyMap>(KeyMap::fromLayout(*layout_));
        // keys_ holds only the keys the device has, in ascending order; a key's position in it is
        // its accessible child index.
        for (int key = 1; key <= kKeyCount; ++key)
            if (rects_->key(key).present()) keys_.push_back(key);
    }
    installDesignViewAccessibility();
    // Move events then arrive without a button held, which hover and cursor tracking need.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt skips clearing the background because compose() fills the whole damaged area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // (-1, -1) lies outside every key, so this sets the away cursor and moves cursorState_ from -1
    // to 0.
    updateCursor(QPoint(-1, -1));
    // The callback captures this, so the destructor unsubscribes with the id kept here.
    subscription_ = document_.subscribe([this](const model::DeviceChangeEvent& e) { onDocumentChanged(e); });
    // A tool switch commits an open label edit and re-checks the cursor at the pointer's current
    // place, since no mouse move may follow.
    connect(&palette_, &ToolPalette::toolChanged, this, [this] {
        finishLabelEdit(true);
        updateCursor(mapFromGlobal(QCursor::pos()));
    });
}

CMZA1DesignView::~CMZA1DesignView() { document_.unsubscribe(subscription_); }

int CMZA1DesignView::deviceType() const { return int(document_.device().deviceType); }

// 100x100 is the fallback size when there is no layout.
QSize CMZA1DesignView::pictureSize() const { return layout_ ? QSize(layout_->width, layout_->height) : QSize(100, 100); }
QSize CMZA1DesignView::sizeHint() const { return pictureSize(); }
QSize CMZA1DesignView::minimumSizeHint() const { return pictureSize(); }

void CMZA1DesignView::setGroup(const std::string& group) {
    if (group == group_) return;
    // Committing first writes the open edit into the old group, because writeLabel finds its slot
    // through group_.
    finishLabelEdit(true);
    group_ = group;
    update();
}

void CMZA1DesignView::setPage(int page) {
    if (page < 0 || page >= model::kPageCount || page == page_) return;
    // Committing first stores the open edit under the button it was opened on, before the page
    // changes.
    finishLabelEdit(true);
    page_ = page;
    Q_EMIT pageChanged(page);
    update();
}

QPoint CMZA1DesignView::pictureOffset() const {
    const QSize picture = pictureSize();
    // A widget 800 wide with a 600-wide picture gives x = 100; a widget 500 wide gives 0, and the
    // picture runs past the right edge.
    return QPoint(std::max(0, (width() - picture.width()) / 2), std::max(0, (height() - picture.height()) / 2));
}

int CMZA1DesignView::buttonAt(QPoint point) const {
    if (!map_) return 0;
    const QPoint offset = pictureOffset();
    return designer::hitTest(*map_, Point{point.x(), point.y()}, Point{offset.x(), offset.y()}, page_).value_or(0);
}

int CMZA1DesignView::keyAt(QPoint point) const {
    const int button = buttonAt(point);
    // Recovers the key from a button number: with kKeyCount 76, button 157 gives 156 % 76 = 4, so
    // key 5.
    return button ? (button - 1) % kKeyCount + 1 : 0;
}

int CMZA1DesignView::effectiveButton(int key) const { return designer::effectiveButton(document_.device(), page_, key); }

QRect CMZA1DesignView::keyRect(int key) const {
    if (!rects_ || key < 1 || key > kKeyCount) return {};
    const KeyRect& r = rects_->key(key);
    if (!r.present()) return {};
    // right and bottom are treated as one past the edge, while QRect's two-corner form includes
    // its bottom-right corner; left 10 and right 50 give a width of 40.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)).translated(pictureOffset());
}

model::SlotPlace CMZA1DesignView::placeOf(int button) const {
    return model::SlotPlace{group_, model::kButtonGroupKey, std::uint32_t(button)};
}

const model::CommandSlot* CMZA1DesignView::slotOf(int button) const { return document_.slot(placeOf(button)); }

// ---- drawing ----

void CMZA1DesignView::compose(QPainter& painter, QPoint origin, const QRect& area) const {
    // Filling the whole area first is what lets WA_OpaquePaintEvent hold, including outside the
    // picture.
    painter.fillRect(area, palette().color(QPalette::Mid));
    if (!layout_) return;
    painter.drawImage(origin, devicePicture(*layout_));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(keyFont());
    // keyRect is in widget coordinates; the shift moves it to the painter's origin: zero in
    // paintEvent, minus pictureOffset in render().
    const QPoint shift = origin - pictureOffset();
    for (int key : keys_) {
        const QRect r = keyRect(key).translated(shift);
        // The margin used here matches the one in updateKey, so every key that updateKey marks is
        // redrawn in full.
        if (!r.adjusted(-kHighlightMargin, -kHighlightMargin, kHighlightMargin, kHighlightMargin).intersects(area))
            continue;
        // The selection holds effective buttons, so a global key shows as selected on every page.
        const int button = effectiveButton(key);
        const KeyOutline& outline = *layout_->key(key);
        const QRectF shape = QRectF(r).adjusted(-1, -1, 1, 1);
        // One more than the outline radius to suit the shape grown by a pixel, capped at half the
        // shorter side: a 20x12 shape with radius 8 gets min(9, 6) = 6.
        const qreal radius = std::min<qreal>(outline.radius + 1, std::min(shape.width(), shape.height()) / 2);
        if (selection_.count(button)) {
            painter.setPen(QPen(kSelectionEdge, 2));
            painter.setBrush(kSelectionFill);
            painter.drawRoundedRect(shape, radius, radius);
        }
        if (hoverKey_ == key) {
            painter.setPen(QPen(kHoverEdge, 2));
            painter.setBrush(Qt::NoBrush);
            // The hover ring sits one more pixel out; with its 2-pixel pen it reaches about
            // kHighlightMargin beyond the key.
            painter.drawRoundedRect(shape.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
        }
        const model::CommandSlot* slot = slotOf(button);
        // A key without a slot or with empty text gets only its highlights.
        if (!slot || slot->text.empty()) continue;
        painter.setPen(Qt::black);
        // No TextShowMnemonic: '&' is drawn as itself. Without TextDontClip
        // the text stays inside the key.
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, fromStored(slot->text));
    }
}

QImage CMZA1DesignView::render() const {
    QImage image(pictureSize(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    compose(painter, QPoint(0, 0), image.rect());
    return image;
}

void CMZA1DesignView::paintEvent(QPaintEvent* event) {
    const QRect area = event->rect();
    const qreal ratio = devicePixelRatioF();
    // The buffer is in device pixels and is reallocated only when the size or the ratio changes.
    const QSize needed = size() * ratio;
    if (buffer_.size() != needed) {
        buffer_ = QImage(needed, QImage::Format_ARGB32_Premultiplied);
        buffer_.setDevicePixelRatio(ratio);
    }
    {
        QPainter painter(&buffer_);
        // Only the damaged area of the buffer is redrawn; the rest keeps earlier contents and is
        // not copied.
        painter.setClipRect(area);
        compose(painter, pictureOffset(), area);
    }
    QPainter painter(this);
    // The source rectangle is scaled by the ratio because the buffer is in device pixels while
    // area is in logical ones.
    painter.drawImage(area, buffer_, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

void CMZA1DesignView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The editor is placed over a key at a fixed position, and a resize moves the picture, so the
    // edit is committed rather than left in the wrong place.
    if (labelEditor_) finishLabelEdit(true);
}

void CMZA1DesignView::updateKey(int key) {
    const QRect r = keyRect(key);
    if (r.isEmpty()) return;
    // Grown by the margin so highlights drawn outside the key are repainted too.
    update(r.adjusted(-kHighlightMargin, -kHighlightMargin, kHighlightMargin, kHighlightMargin));
}

void CMZA1DesignView::updateButton(int button) {
    const auto pos = buttonPosition(button);
    if (!pos) return;
    // The key shows this button on this page: its own, or the global one.
    if (effectiveButton(pos->key) == button) updateKey(pos->key);
}

void CMZA1DesignView::notifyAccessibleKey(int key, QAccessible::Event what) {
    // Nothing is built while no assistive technology is listening.
    if (!QAccessible::isActive()) return;
    const auto it = std::find(keys_.begin(), keys_.end(), key);
    if (it == keys_.end()) return;
    // The child is the key's index in keys_, not its number: with keys_ = {1, 2, 5}, key 5 is
    // child 2.
    const int child = int(it - keys_.begin());
    // The state event names only the selected flag as changed; a reader asks for the current value
    // itself.
    if (what == QAccessible::StateChanged) {
        QAccessible::State selected;
        selected.selected = true;
        QAccessibleStateChangeEvent event(this, selected);
        event.setChild(child);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleEvent event(this, what);
        event.setChild(child);
        QAccessible::updateAccessibility(&event);
    }
}

void CMZA1DesignView::textChanged(int button) {
    updateButton(button);
    // Screen readers hear of the change only when the key actually shows this button on the
    // current page.
    if (const auto pos = buttonPosition(button); pos && effectiveButton(pos->key) == button)
        notifyAccessibleKey(pos->key, QAccessible::NameChanged);
}

void CMZA1DesignView::onDocumentChanged(const model::DeviceChangeEvent& change) {
    using model::DeviceChange;
    // Only slots of the view's group under the button group key appear on keys; their slot number
    // is the button number.
    auto isShown = [this](const model::SlotPlace& p) { return p.group == group_ && p.groupKey == model::kButtonGroupKey; };
    switch (change.kind) {
    case DeviceChange::SlotAdded:
    case DeviceChange::SlotRemoved:
    case DeviceChange::SlotText:
    case DeviceChange::SlotReplaced:
        if (isShown(change.slot)) textChanged(int(change.slot.slotNumber));
        break;
    case DeviceChange::SlotMoved:
        if (isShown(change.slot)) textChanged(int(change.slot.slotNumber));
        // A move changes what both places show, so each end is checked on its own.
        if (isShown(change.otherSlot)) textChanged(int(change.otherSlot.slotNumber));
        break;
    case DeviceChange::GlobalKey:
        // For a global-key change, index is a key number; which button that key shows changes, so
        // it is redrawn.
        updateKey(change.index);
        notifyAccessibleKey(change.index, QAccessible::NameChanged);
        break;
    case DeviceChange::DeviceReplaced:
        // An open edit is dropped without being written into the new device, then the whole view
        // is repainted.
        finishLabelEdit(false);
        update();
        break;
    default:
        break;  // macros and setup do not show on the keys
    }
}

// ---- selection ----

void CMZA1DesignView::setSelection(std::set<int> buttons) {
    // Returning early avoids both repaints and the signal when nothing changed.
    if (buttons == selection_) return;
    std::set<int> changed;
    // Only buttons that joined or left are redrawn: going from {5, 9} to {9, 12} gives {5, 12}.
    std::set_symmetric_difference(buttons.begin(), buttons.end(), selection_.begin(), selection_.end(),
                                  std::inserter(changed, changed.end()));
    selection_ = std::move(buttons);
    for (int button : changed) {
        updateButton(button);
        if (const auto pos = buttonPosition(button); pos && effectiveButton(pos->key) == button)
            notifyAccessibleKey(pos->key, QAccessible::StateChanged);
    }
    Q_EMIT selectionChanged();
}

void CMZA1DesignView::removeSelection() { setSelection({}); }

namespace {
// Runs an edit of the document; a refusal reaches the user as its message.
template <class Edit>
void guarded(QWidget* parent, Edit&& edit) {
    try {
        edit();
    } catch (const std::exception& e) {
        QMessageBox::warning(parent, QApplication::applicationDisplayName(), QString::fromStdString(e.what()));
    }
}
}  // namespace

void CMZA1DesignView::deleteSelectedMacros() {
    // The loop runs over a copy, so anything the edits do to selection_ cannot disturb it.
    const std::set<int> buttons = selection_;
    guarded(this, [&] {
        for (int button : buttons) {
            const model::CommandSlot* slot = slotOf(button);
            // Only buttons whose slot has a macro are edited; an exception ends the loop and its
            // message is shown.
            if (slot && slot->macro) document_.clearMacro(placeOf(button));
        }
    });
}

// ---- pointer ----

void CMZA1DesignView::mousePressEvent(QMouseEvent* event) {
    // Any press, right button included, commits an open label edit first.
    if (labelEditor_) finishLabelEdit(true);
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int key = keyAt(event->position().toPoint());
    const bool toggle = event->modifiers() & Qt::ControlModifier;
    switch (palette_.current()) {
    case Tool::Select:
        if (!key) {
            // A click on empty space clears the selection unless Ctrl is held.
            if (!toggle) removeSelection();
        } else if (toggle) {
            std::set<int> s = selection_;
            const int button = effectiveButton(key);
            // erase returns 0 when the button was absent, so it is added instead: a toggle.
            if (!s.erase(button)) s.insert(button);
            setSelection(std::move(s));
        } else {
            setSelection({effectiveButton(key)});
        }
        break;
    case Tool::Label:
        if (key) editLabel(key);
        break;
    case Tool::Macro:
        if (key) Q_EMIT macroEditRequested(effectiveButton(key));
        break;
    }
}

void CMZA1DesignView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // Hover and cursor are updated on every move, since mouse tracking is on.
    setHoverKey(keyAt(point));
    updateCursor(point);
    QWidget::mouseMoveEvent(event);
}

void CMZA1DesignView::leaveEvent(QEvent* event) {
    setHoverKey(0);
    QWidget::leaveEvent(event);
}

bool CMZA1DesignView::event(QEvent* event) {
    // The zero check keeps type 0 from matching. Every event of this type is consumed, including
    // which() == 1.
    if (g_pointwatchEventType != 0 && event->type() == QEvent::Type(g_pointwatchEventType)) {
        // The dynamic_cast keeps an unrelated event that happens to share the number from being
        // read as a notification.
        if (auto* note = dynamic_cast<pwhook::PointwatchEvent*>(event); note && note->which() == pwhook::kPointerLeft)
            setHoverKey(0);
        return true;
    }
    return QWidget::event(event);
}

void CMZA1DesignView::setHoverKey(int key) {
    if (key == hoverKey_) return;
    const int old = hoverKey_;
    hoverKey_ = key;
    if (old) updateKey(old);
    if (key) updateKey(key);
}

void CMZA1DesignView::updateCursor(QPoint point) {
    const bool overKey = keyAt(point) != 0;
    const Tool tool = palette_.current();
    // Cursors are built only when what they show changes.
    const int state = overKey ? 1 + int(tool) : 0;
    if (state == cursorState_) return;
    cursorState_ = state;
    setCursor(overKey ? art::toolCursor(tool) : art::awayCursor());
}

// ---- context menu ----

QMenu* CMZA1DesignView::contextMenuFor(int button) {
    const auto pos = buttonPosition(button);
    // Invalid numbers give nullptr; contextMenuEvent only passes buttons a hit test found.
    if (!pos) return nullptr;
    const model::DeviceData& device = document_.device();
    const int key = pos->key;
    // Commands act on the button holding the key's contents, except the global toggle, which acts
    // on the key.
    const int held = designer::effectiveButton(device, button);
    const model::CommandSlot* slot = slotOf(held);
    const bool hasMacro = slot && slot->macro;
    const bool hasSelection = !selection_.empty();
    bool selectionHasMacro = false;
    // Delete Selected Macros is enabled only if some selected button has a macro.
    for (int b : selection_)
        if (const model::CommandSlot* s = slotOf(b); s && s->macro) selectionHasMacro = true;
    // Paste stays disabled unless a callback is set and it agrees.
    auto canPaste = [&](bool macroOnly) { return canPaste_ && canPaste_(held, macroOnly); };

    // Parented to the view, so a menu the caller never deletes goes with the view.
    auto* menu = new QMenu(this);
    auto add = [menu](const QString& text, const char* tip, bool enabled) {
        QAction* a = menu->addAction(text);
        if (tip) a->setStatusTip(QString::fromLatin1(tip));
        a->setEnabled(enabled);
        return a;
    };
    QAction* edit = hasMacro ? add(tr("Edit Macro..."), "Edit the macro associated with this button", true)
                             : add(tr("Create Macro..."), "Create a new macro for this button", true);
    connect(edit, &QAction::triggered, this, [this, held] { Q_EMIT macroEditRequested(held); });
    QAction* del = add(tr("Delete Macro"), "Delete the macro from this button", hasMacro);
    connect(del, &QAction::triggered, this, [this, held] {
        guarded(this, [&] {
            // The slot is looked up again when the command runs, since the document may have
            // changed after the menu was built.
            if (const model::CommandSlot* s = slotOf(held); s && s->macro) document_.clearMacro(placeOf(held));
        });
    });
    menu->addSeparator();
    QAction* copyButton = add(tr("Copy Button"), "Copy this button to the clipboard", true);
    connect(copyButton, &QAction::triggered, this, [this, held] { Q_EMIT copyButtonRequested(held); });
    QAction* paste = add(tr("Paste"), nullptr, canPaste(false));
    connect(paste, &QAction::triggered, this, [this, held] { Q_EMIT pasteRequested(held, false); });
    QAction* pasteMacro = add(tr("Paste Macro"), "Paste Macro ONLY from clipboard to this button", canPaste(true));
    connect(pasteMacro, &QAction::triggered, this, [this, held] { Q_EMIT pasteRequested(held, true); });
    menu->addSeparator();
    QAction* global = add(tr("Make This Key Global"), "Make this key have the same command on every page", true);
    global->setCheckable(true);
    // The check mark shows the key's current state; the triggered value is the new state passed to
    // setGlobalKey.
    global->setChecked(isGlobalKey(device, key));
    connect(global, &QAction::triggered, this,
            [this, key](bool checked) { guarded(this, [&] { document_.setGlobalKey(key, checked); }); });
    menu->addSeparator();
    QAction* deleteSelected = add(tr("Delete Selected Macros"), "Remove Macros from selected buttons", selectionHasMacro);
    connect(deleteSelected, &QAction::triggered, this, &CMZA1DesignView::deleteSelectedMacros);
    QAction* copy = add(tr("Copy"), nullptr, hasSelection);
    connect(copy, &QAction::triggered, this, &CMZA1DesignView::copyRequested);
    QAction* remove = add(tr("Remove Selection"), "Remove the selection from all buttons", hasSelection);
    connect(remove, &QAction::triggered, this, &CMZA1DesignView::removeSelection);
    menu->addSeparator();
    QAction* options = add(tr("KVO Options..."), nullptr, true);
    connect(options, &QAction::triggered, this, [this, held] { Q_EMIT kvoOptionsRequested(held); });
    return menu;
}

void CMZA1DesignView::contextMenuEvent(QContextMenuEvent* event) {
    const int button = buttonAt(event->pos());
    if (!button) return;
    // The QPointer becomes null if the menu is destroyed while exec() runs, and deleting a null
    // pointer does nothing.
    QPointer<QMenu> menu = contextMenuFor(button);
    menu->exec(event->globalPos());
    delete menu.data();
}

// ---- label editing ----

void CMZA1DesignView::editLabel(int key) {
    const QRect r = keyRect(key);
    // A key the device lacks, or one outside 1-76, has an empty rectangle and gets no editor.
    if (r.isEmpty()) return;
    // The previous edit is committed before labelButton_ is overwritten.
    finishLabelEdit(true);
    labelButton_ = effectiveButton(key);
    const model::CommandSlot* slot = slotOf(labelButton_);

    auto* editor = new QLineEdit(this);
    editor->setFont(keyFont());
    editor->setAlignment(Qt::AlignCenter);
    editor->setMaxLength(kSlotTextMax);
    // The validator is parented to the editor and is deleted with it.
    editor->setValidator(new KeyTextValidator(editor));
    editor->setText(slot ? fromStored(slot->text) : QString());
    editor->selectAll();
    // At least the key, and tall enough for the editor's own frame.
    QRect area = r.adjusted(-4, 0, 4, 0);
    const int height = std::max(area.height(), editor->sizeHint().height());
    area.setTop(r.center().y() - height / 2);
    area.setHeight(height);
    editor->setGeometry(area);
    // The filter sees Esc before the line edit does.
    editor->installEventFilter(this);
    // Return and leaving the editor both keep the text; Esc drops it.
    connect(editor, &QLineEdit::editingFinished, this, [this] { finishLabelEdit(true); });
    labelEditor_ = editor;
    editor->show();
    editor->setFocus();
}

bool CMZA1DesignView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == labelEditor_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        finishLabelEdit(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CMZA1DesignView::finishLabelEdit(bool commit) {
    QLineEdit* editor = labelEditor_;
    if (!editor) return;
    // Cleared first so any re-entrant call stops at the check above.
    labelEditor_ = nullptr;
    // Nothing the editor does from here on (losing focus as it hides) may
    // finish the edit a second time.
    editor->disconnect(this);
    editor->removeEventFilter(this);
    const QString text = editor->text();
    editor->hide();
    // deleteLater, because this can run from inside the editor's own editingFinished signal.
    editor->deleteLater();
    // The text was read before the editor was taken down; the write comes last, so document
    // callbacks see no open editor.
    if (commit) writeLabel(labelButton_, text);
}

void CMZA1DesignView::writeLabel(int button, const QString& text) {
    guarded(this, [&] {
        // A conversion failure throws before the document is touched, and its message is shown.
        std::string stored = cp1252::nameFromUtf8(text.toStdString(), "key text");
        const model::SlotPlace place = placeOf(button);
        // An existing slot takes the new text even when it is empty; with no slot, an empty text
        // adds nothing and any other text adds a slot in the current group.
        if (document_.slot(place))
            document_.setSlotText(place, std::move(stored));
        else if (!stored.empty())
            document_.addSlot(group_, model::CommandSlot(model::kButtonGroupKey, std::uint32_t(button), std::move(stored)));
    });
}

}  // namespace kv::designer
