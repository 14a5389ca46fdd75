/*
 * Builds the Qt macro editor window over a MacroEditorController: the step list view backed by
 * StepListModel, one insertion pane per offered step type in a stacked widget, and modal edit
 * forms. Each pane's widgets are bound by reference to a value struct and write into it as the
 * user works; that struct is either the controller's own pane values or a local copy inside an
 * edit form. The controller builds and checks steps from those values. Every change to the list
 * runs through StepListModel::change, so the view is reset afterwards. Messages go through
 * WidgetAsker, and the window size is restored on first show and saved in done().
 */
#include "designer/macroeditor/MacroEditorDialog.h"

#include "designer/reportsui/MacroReportCommand.h"

#include "base/Cp1252.h"
#include "designer/macroeditor/StepListModel.h"
#include "desktop/DialogSize.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDrag>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace kv::designer::macroeditor {

// ---- the asker ---------------------------------------------------------------

void WidgetAsker::beep() { QApplication::beep(); }

// Shows the error's own text in a warning box titled with the application's display name.
void WidgetAsker::show(const MessageError& message) {
    QMessageBox::warning(parent_, QApplication::applicationDisplayName(), QString::fromStdString(message.what()));
}

// Yes moves the property, No leaves without it; Cancel, or closing the box any other way, gives
// Cancel.
model::RepeatConflictAnswer WidgetAsker::askRepeatConflict(const std::string& text) {
    const auto b = QMessageBox::warning(parent_, QApplication::applicationDisplayName(), QString::fromStdString(text),
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (b == QMessageBox::Yes) return model::RepeatConflictAnswer::MoveProperty;
    if (b == QMessageBox::No) return model::RepeatConflictAnswer::LeaveWithout;
    return model::RepeatConflictAnswer::Cancel;
}

// The message id is not used; only an explicit OK returns to the editor, and every other way of
// closing the box keeps the macro.
model::CloseAnswer WidgetAsker::askCloseFinding(int, const std::string& text) {
    const auto b = QMessageBox::warning(parent_, QApplication::applicationDisplayName(), QString::fromStdString(text),
                                        QMessageBox::Ok | QMessageBox::Cancel);
    return b == QMessageBox::Ok ? model::CloseAnswer::ReturnToEditor : model::CloseAnswer::KeepMacro;
}

namespace {

// Decodes with the view's explicit length, so the view need not be null-terminated.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Indents each row by its nesting level and gives two-line rows room.
class StepDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Shifts the row's left edge by 20 pixels per nesting level; a level-2 step is drawn 40 pixels
    // in.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o(option);
        o.rect.adjust(index.data(StepListModel::LevelRole).toInt() * 20, 0, 0, 0);
        QStyledItemDelegate::paint(painter, o, index);
    }
    // Widens the hint by the same indent, so the view's scroll width covers indented rows.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.rwidth() += index.data(StepListModel::LevelRole).toInt() * 20;
        return s;
    }
};

// The pane's icon, which starts a drag of the pane's step when the mouse
// leaves the press position.
class DragIcon : public QLabel {
public:
    DragIcon(StepType type, QWidget* parent) : QLabel(parent), type_(type) {
        setPixmap(StepListModel::typeIcon(type).pixmap(32, 32));
        setCursor(Qt::OpenHandCursor);
    }

protected:
    // Remembers the press point so the move handler can measure how far the mouse travelled.
    void mousePressEvent(QMouseEvent* e) override { pressAt_ = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton)) return;
        // The drag starts only while the left button is held and once the Manhattan distance
        // reaches the platform's drag threshold.
        if ((e->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
        // The drag is parented to the label; exec blocks until the drop ends, and the drop is
        // offered as a copy.
        auto* drag = new QDrag(this);
        drag->setMimeData(StepListModel::paneMimeData(type_));
        drag->setPixmap(pixmap());
        drag->exec(Qt::CopyAction);
    }

private:
    StepType type_;
    QPoint pressAt_;
};

// Stored names are Windows-1252; each item keeps the name as stored
// (kStoredRole), so that what the user picks is found again in the library
// whatever its letters.
constexpr int kStoredRole = Qt::UserRole + 1;
// Converts a stored Windows-1252 name to UTF-8 for display only; lookups use the bytes kept under
// kStoredRole.
QString shown(const std::string& stored) { return QString::fromStdString(cp1252::toUtf8(stored)); }

// The library pane's functions, dragged out by name.
class FunctionList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QStringList mimeTypes() const override { return {kStepMimeType}; }
    // Only the first selected item is dragged, as its stored bytes; with no items there is no mime
    // data, so no drag starts.
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
        if (items.isEmpty()) return nullptr;
        return StepListModel::functionMimeData(items.front()->data(kStoredRole).toByteArray().toStdString());
    }
};

// Puts the drag icon and the two-line hint above the pane's body; body may be null, and the final
// stretch keeps the content at the top.
QWidget* withDragHint(StepType type, QWidget* body) {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    auto* top = new QHBoxLayout;
    top->addWidget(new DragIcon(type, w));
    top->addWidget(new QLabel(q(kDragHintLine1) + "\n" + q(kDragHintLine2), w), 1);
    v->addLayout(top);
    if (body) v->addWidget(body);
    v->addStretch();
    return w;
}

// Each choice's data becomes the item's user data, which findData and currentData read back; an
// empty list disables the box.
void fill(QComboBox* box, const std::vector<Choice>& choices) {
    box->clear();
    for (const auto& c : choices) box->addItem(QString::fromStdString(c.text), c.data);
    box->setEnabled(!choices.empty());
}

// A small modal form; `accept` is asked on OK and keeps the dialog open when
// it says no.
bool runForm(QWidget* parent, const QString& title, QWidget* body, const std::function<bool()>& accept) {
    // The dialog lives on the stack and takes the body into its layout, so the body is destroyed
    // when this function returns. OK closes only when accept returns true; Cancel always closes.
    // The result is true only for an accepted dialog.
    QDialog d(parent);
    d.setWindowTitle(title);
    auto* v = new QVBoxLayout(&d);
    v->addWidget(body);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    v->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
        if (accept()) d.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    return d.exec() == QDialog::Accepted;
}

// The repeat choices shared by the pane and the edit dialog.
QWidget* repeatForm(RepeatPane& values) {
    // The lambdas below capture values by reference, so it must outlive the widget: the
    // controller's pane values outlive the dialog, and editRow's local copy outlives the form that
    // runForm destroys.
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    auto* group = new QButtonGroup(w);
    auto* released = new QRadioButton("Until Button is Released", w);
    auto* times = new QRadioButton(w);
    auto* count = new QSpinBox(w);
    // The spin box cannot go below 1 even while another mode is chosen; count is still written
    // back on every change.
    count->setRange(1, model::kRepeatCountMax);
    count->setValue(values.count);
    auto* pressed = new QRadioButton("Until Button is Pressed", w);
    auto* always = new QRadioButton("Forever", w);
    group->addButton(released, model::kRepeatUntilReleased);
    group->addButton(times, model::kRepeatCount);
    group->addButton(pressed, model::kRepeatUntilPressed);
    group->addButton(always, model::kRepeatForever);
    // Buttons are keyed by mode, so the step's mode checks its own button; a mode matching none of
    // the four leaves all unchecked.
    if (auto* b = group->button(values.mode)) b->setChecked(true);
    v->addWidget(released);
    auto* row = new QHBoxLayout;
    row->addWidget(times);
    row->addWidget(count);
    row->addWidget(new QLabel("Times", w));
    row->addStretch();
    v->addLayout(row);
    v->addWidget(pressed);
    v->addWidget(always);
    // idClicked fires only on user clicks, so setting the initial checked button above does not
    // write back into values.
    QObject::connect(group, &QButtonGroup::idClicked, w, [&values](int id) { values.mode = std::uint8_t(id); });
    QObject::connect(count, &QSpinBox::valueChanged, w, [&values](int n) { values.count = n; });
    return w;
}

QWidget* delayForm(DelayPane& values) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    auto* spin = new QDoubleSpinBox(w);
    spin->setDecimals(1);
    // The range comes from the tenths limits, shown as seconds with one decimal.
    spin->setRange(kDelayMinTenths / 10.0, kDelayMaxTenths / 10.0);
    spin->setSingleStep(0.1);
    spin->setValue(values.tenths / 10.0);
    h->addWidget(spin);
    h->addWidget(new QLabel("sec.", w));
    QObject::connect(spin, &QDoubleSpinBox::valueChanged, w,
                     [&values](double s) { values.tenths = int(s * 10 + 0.5); });
    return w;
}

QWidget* directForm(DirectPane& values) {
    auto* w = new QWidget;
    auto* f = new QFormLayout(w);
    // Makes one field per byte for indexes 0 to 6, so values.fields must hold at least seven
    // entries. The length limit of two matches one or two hex digits; the digits themselves are
    // checked when the step is built.
    for (std::size_t i = 0; i < 7; ++i) {
        auto* e = new QLineEdit(QString::fromStdString(values.fields[i]), w);
        e->setMaxLength(2);
        f->addRow(QString("Byte %1").arg(i + 1), e);
        QObject::connect(e, &QLineEdit::textChanged, w,
                         [&values, i](const QString& t) { values.fields[i] = t.toStdString(); });
    }
    return w;
}

QWidget* rs232Form(Rs232Pane& values, QWidget* owner, MacroEditorAsker& asker) {
    auto* w = new QWidget;
    auto* f = new QFormLayout(w);
    auto* baud = new QComboBox(w);
    fill(baud, baudRateChoices());
    // baudIndex is an index into baudRateChoices, while framing below is located by its item data.
    baud->setCurrentIndex(int(values.baudIndex));
    auto* format = new QComboBox(w);
    fill(format, formatChoices());
    format->setCurrentIndex(format->findData(int(values.framing)));
    f->addRow("Baud Rate:", baud);
    f->addRow("Format:", format);
    auto* text = new QLineEdit(QString::fromStdString(values.text), w);
    // Limits typing to the model's RS-232 text length; hex mode and escapes are still checked when
    // the step is built.
    text->setMaxLength(int(model::kRs232MaxTextLength));
    auto* hex = new QCheckBox("Hex Mode", w);
    hex->setChecked(values.hex);
    auto* escapes = new QPushButton(">", w);
    auto* menu = new QMenu(escapes);
    for (const auto& e : escapeMenu()) {
        QAction* a = menu->addAction(q(e.label));
        a->setStatusTip(q(e.prompt));
        // Inserts the escape at the caret; the resulting textChanged copies the new text into
        // values.
        QObject::connect(a, &QAction::triggered, text, [text, e] { text->insert(q(e.insert)); });
    }
    escapes->setMenu(menu);
    auto* row = new QHBoxLayout;
    row->addWidget(text, 1);
    row->addWidget(escapes);
    f->addRow(row);
    f->addRow(hex);
    QObject::connect(baud, &QComboBox::currentIndexChanged, w, [&values](int i) { values.baudIndex = std::size_t(i); });
    QObject::connect(format, &QComboBox::currentIndexChanged, w,
                     [&values, format](int) { values.framing = std::uint8_t(format->currentData().toInt()); });
    QObject::connect(text, &QLineEdit::textChanged, w, [&values](const QString& t) { values.text = t.toStdString(); });
    // On success the converted text is shown with textChanged blocked, because values already
    // holds it. On failure setHex leaves values untouched: the error is shown, and the box is
    // unchecked with its signal blocked so the reverse conversion is not tried. The caret goes to
    // the offset where parsing stopped.
    QObject::connect(hex, &QCheckBox::toggled, w, [&values, hex, text, &asker, owner](bool on) {
        try {
            values.setHex(on);
            const QSignalBlocker block(text);
            text->setText(QString::fromStdString(values.text));
        } catch (const Rs232EntryError& e) {
            asker.show(e);
            const QSignalBlocker block(hex);
            hex->setChecked(!on);
            text->setCursorPosition(int(e.offset()));
        }
        (void)owner;
    });
    return w;
}

QWidget* statusForm(StatusTestPane& values) {
    auto* w = new QWidget;
    auto* f = new QFormLayout(w);
    auto* box = new QComboBox(w);
    fill(box, statusConditionChoices());
    // A condition not in the list falls back to showing the first entry instead of no selection.
    box->setCurrentIndex(std::max(0, box->findData(int(values.condition))));
    f->addRow("Condition:", box);
    QObject::connect(box, &QComboBox::currentIndexChanged, w,
                     [&values, box](int) { values.condition = std::uint8_t(box->currentData().toInt()); });
    return w;
}

QWidget* internalForm(InternalPane& values) {
    auto* w = new QWidget;
    auto* f = new QFormLayout(w);
    auto* function = new QComboBox(w);
    auto* unit = new QComboBox(w);
    auto* zone = new QComboBox(w);
    auto* value = new QComboBox(w);
    fill(function, values.functions);
    fill(unit, values.units);
    // Refills the zone and value lists from the current function and selects the pane's indexes;
    // an index of -1 for an empty list leaves nothing selected.
    auto refill = [&values, zone, value] {
        fill(zone, values.zones);
        fill(value, values.values);
        zone->setCurrentIndex(values.zone);
        value->setCurrentIndex(values.value);
    };
    function->setCurrentIndex(values.function);
    unit->setCurrentIndex(values.unit);
    refill();
    f->addRow("Function:", function);
    f->addRow("Unit:", unit);
    f->addRow("Zone:", zone);
    f->addRow("Value:", value);
    // activated fires only on user choice, unlike currentIndexChanged, so refill's own index
    // changes never overwrite values.zone or values.value.
    QObject::connect(function, &QComboBox::activated, w, [&values, refill](int i) {
        values.chooseFunction(i);
        refill();
    });
    QObject::connect(unit, &QComboBox::activated, w, [&values](int i) { values.unit = i; });
    QObject::connect(zone, &QComboBox::activated, w, [&values](int i) { values.zone = i; });
    QObject::connect(value, &QComboBox::activated, w, [&values](int i) { values.value = i; });
    return w;
}

}  // namespace

// ---- the dialog -------------------------------------------------------------------

MacroEditorDialog::MacroEditorDialog(MacroEditorController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
    // The model is created before buildPanes, which connects to its modelReset signal.
    setWindowTitle(QString::fromStdString(controller_.title()));
    model_ = new StepListModel(controller_, this);

    steps_ = new QListView(this);
    steps_->setModel(model_);
    steps_->setItemDelegate(new StepDelegate(steps_));
    steps_->setIconSize(QSize(20, 20));
    steps_->setDragDropMode(QAbstractItemView::DragDrop);
    // A drag inside the list moves the step by default; holding Ctrl makes it a copy.
    steps_->setDefaultDropAction(Qt::MoveAction);
    steps_->setDropIndicatorShown(true);
    steps_->setSelectionMode(QAbstractItemView::SingleSelection);
    steps_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(steps_, &QListView::doubleClicked, this, [this](const QModelIndex& i) { editRow(i.row()); });
    // The menu is shown only over a row; exec blocks, and the chosen action is told apart by
    // pointer.
    connect(steps_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex i = steps_->indexAt(at);
        if (!i.isValid()) return;
        QMenu menu(this);
        QAction* edit = menu.addAction("&Edit Step...");
        QAction* del = menu.addAction("&Delete Step");
        QAction* chosen = menu.exec(steps_->viewport()->mapToGlobal(at));
        if (chosen == edit) editRow(i.row());
        else if (chosen == del) deleteRow(i.row());
    });

    types_ = new QListWidget(this);
    panes_ = new QStackedWidget(this);
    // Must run after model_ exists and before the layout below adds types_ and panes_.
    buildPanes();

    auto* right = new QVBoxLayout;
    right->addWidget(types_);
    right->addWidget(panes_, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(steps_, 2);
    top->addLayout(right, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &MacroEditorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MacroEditorDialog::reject);
    // The macro report: the steps as listed, opened in the desktop's browser.
    QPushButton* report = buttons->addButton(tr("&Report..."), QDialogButtonBox::ActionRole);
    report->setObjectName(QStringLiteral("macroReport"));
    report->setToolTip(tr("Show the steps of this macro as a report in your web browser"));
    connect(report, &QPushButton::clicked, this, &MacroEditorDialog::showReport);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top, 1);
    v->addWidget(buttons);
    // Only the starting size; showEvent replaces it with the saved size on first show.
    resize(760, 460);
}

MacroEditorDialog::~MacroEditorDialog() = default;

// Stack index, types_ row and paneTypes_ index all advance together, so a list row selects both
// the pane and its step type.
void MacroEditorDialog::buildPanes() {
    MacroEditorAsker& asker = controller_.asker();
    for (const StepTypeEntry& e : controller_.offeredTypes()) {
        QWidget* pane = nullptr;
        switch (e.type) {
        case StepType::Library: {
            pane = new QWidget;
            auto* v = new QVBoxLayout(pane);
            for (auto*& l : remoteLabels_) {
                l = new QLabel(pane);
                v->addWidget(l);
            }
            functions_ = new FunctionList(pane);
            functions_->setDragEnabled(true);
            functions_->setDragDropMode(QAbstractItemView::DragOnly);
            v->addWidget(functions_, 1);
            auto* f = new QFormLayout;
            irOutput_ = new QComboBox(pane);
            fill(irOutput_, irOutputChoices());
            // Ports are numbered from 1 and the combo from 0, so port 3 is index 2.
            irOutput_->setCurrentIndex(controller_.irOutputPort - 1);
            connect(irOutput_, &QComboBox::currentIndexChanged, this,
                    [this](int i) { controller_.irOutputPort = i + 1; });
            f->addRow("IR Output:", irOutput_);
            v->addLayout(f);
            auto* select = new QPushButton("Select New Remote...", pane);
            connect(select, &QPushButton::clicked, this, &MacroEditorDialog::selectNewRemote);
            v->addWidget(select);
            // Needs functions_ and the three labels created above; at any other time it returns
            // early while no library pane exists.
            refreshLibraryPane();
            break;
        }
        case StepType::Delay: pane = withDragHint(e.type, delayForm(controller_.delayPane)); break;
        case StepType::Direct: pane = withDragHint(e.type, directForm(controller_.directPane)); break;
        case StepType::Toggle:
        case StepType::Stop: pane = withDragHint(e.type, new QLabel(q(kNoOptionsText))); break;
        case StepType::Rs232: pane = withDragHint(e.type, rs232Form(controller_.rs232Pane, this, asker)); break;
        case StepType::Repeat: pane = withDragHint(e.type, repeatForm(controller_.repeatPane)); break;
        case StepType::StatusTest: pane = withDragHint(e.type, statusForm(controller_.statusPane)); break;
        case StepType::Internal: pane = withDragHint(e.type, internalForm(controller_.internalPane)); break;
        }
        panes_->addWidget(pane);
        paneTypes_.push_back(e.type);
        auto* item = new QListWidgetItem(StepListModel::typeIcon(e.type), QString::fromStdString(e.name()), types_);
        // Each list item keeps its type's sort number as user data.
        item->setData(Qt::UserRole, e.sortNumber());
    }
    // Connected after the list is filled, so the setCurrentRow below both shows the pane and tells
    // the controller the type.
    connect(types_, &QListWidget::currentRowChanged, this, &MacroEditorDialog::showType);
    // An RS-232 string that did not parse when dropped: the caret goes where
    // the parse stopped.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // Runs after every list change, and acts only when a dropped RS-232 step failed to parse
        // and that pane is the current one.
        const auto offset = controller_.rs232ErrorOffset();
        if (!offset || controller_.chosenType() != StepType::Rs232) return;
        // The RS-232 pane's text field is its only QLineEdit, since its combo boxes are not
        // editable.
        if (auto* text = panes_->currentWidget()->findChild<QLineEdit*>()) {
            text->setFocus();
            text->setCursorPosition(int(*offset));
        }
    });
    // If the controller's chosen type is not offered, no row becomes current and no pane is
    // chosen.
    for (std::size_t i = 0; i < paneTypes_.size(); ++i)
        if (paneTypes_[i] == controller_.chosenType()) types_->setCurrentRow(int(i));
}

void MacroEditorDialog::showType(int listRow) {
    // Rejects -1, which currentRowChanged sends when the list has no current row.
    if (listRow < 0 || std::size_t(listRow) >= paneTypes_.size()) return;
    panes_->setCurrentIndex(listRow);
    controller_.chooseType(paneTypes_[std::size_t(listRow)]);
}

void MacroEditorDialog::refreshLibraryPane() {
    if (!functions_) return;
    const auto labels = controller_.remoteLabels();
    // Shows the first three remote labels in the labels built with the library pane.
    for (int i = 0; i < 3; ++i) remoteLabels_[i]->setText(shown(labels[std::size_t(i)]));
    functions_->clear();
    for (const auto& f : controller_.functionNames()) {
        auto* item = new QListWidgetItem(shown(f), functions_);
        // The stored bytes, not the shown text, travel with a drag, so the library finds the
        // function by its exact name.
        item->setData(kStoredRole, QByteArray::fromStdString(f));
    }
}

void MacroEditorDialog::selectNewRemote() {
    QDialog d(this);
    d.setWindowTitle("Select Remote from Library");
    auto* v = new QVBoxLayout(&d);
    auto* name = new QLabel(QString::fromStdString(controller_.libraryName()), &d);
    auto* list = new QTreeWidget(&d);
    list->setRootIsDecorated(false);
    list->setHeaderLabels({"", "Manufacturer", "Type", "Model"});
    list->header()->resizeSection(0, 16);
    // Captures by reference; it is run again after another library is opened, so the list always
    // matches controller_.remotes().
    auto refill = [&] {
        name->setText(QString::fromStdString(controller_.libraryName()));
        list->clear();
        for (const auto& r : controller_.remotes()) {
            auto* item = new QTreeWidgetItem(list, {"", shown(r.manufacturer), shown(r.type), shown(r.model)});
            item->setData(1, kStoredRole, QByteArray::fromStdString(r.manufacturer));
            item->setData(2, kStoredRole, QByteArray::fromStdString(r.type));
            item->setData(3, kStoredRole, QByteArray::fromStdString(r.model));
        }
    };
    refill();
    auto* open = new QPushButton("Open Library...", &d);
    connect(open, &QPushButton::clicked, &d, [&] {
        const QString path = QFileDialog::getOpenFileName(&d, "Open Command Library",
                                                          QString::fromStdString(controller_.libraryFolder()),
                                                          "Command Library (*.cml)");
        // An empty path means the file dialog was cancelled, and the current library stays.
        if (path.isEmpty()) return;
        controller_.openLibrary(path.toStdString());
        refill();
        refreshLibraryPane();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    v->addWidget(name);
    v->addWidget(list, 1);
    v->addWidget(open);
    v->addWidget(buttons);
    // Nothing changes when the dialog is cancelled or no row is current.
    if (d.exec() != QDialog::Accepted || !list->currentItem()) return;
    const QTreeWidgetItem* it = list->currentItem();
    // Reads the stored Windows-1252 bytes of columns 1 to 3, so chooseRemote receives the names
    // exactly as the library holds them.
    auto stored = [it](int column) { return it->data(column, kStoredRole).toByteArray().toStdString(); };
    controller_.chooseRemote({stored(1), stored(2), stored(3)});
    refreshLibraryPane();
}

bool MacroEditorDialog::deleteRow(int row) {
    if (row < 0) return false;
    // Resetting the model around the controller's delete keeps the view in step with the list.
    return model_->change([&] { return controller_.deleteRow(std::size_t(row)); });
}

bool MacroEditorDialog::editRow(int row) {
    if (row < 0) return false;
    const auto r = std::size_t(row);
    // Read once to seed the local copy; the copy, not this reference, is used once edits start.
    const model::EditStep& step = controller_.list()[r];
    using D = MacroEditorController::EditDialog;
    MacroEditorAsker& asker = controller_.asker();
    // Wraps each controller edit so the view is reset around it and the edit's result is returned.
    // When the edit refuses, runForm keeps the form open for another try.
    auto apply = [&](auto&& f) { return model_->change(std::forward<decltype(f)>(f)); };
    // Each case edits a copy of the step's values in its form; the step changes only when OK is
    // pressed and the controller's edit succeeds.
    switch (controller_.editDialogFor(r)) {
    case D::Delay: {
        DelayPane v = DelayPane::fromStep(step);
        return runForm(this, "Edit Delay Time", delayForm(v), [&] { return apply([&] { return controller_.editDelay(r, v); }); });
    }
    case D::Direct: {
        DirectPane v = DirectPane::fromStep(step);
        return runForm(this, "Edit Direct Command Bytes", directForm(v),
                       [&] { return apply([&] { return controller_.editDirect(r, v); }); });
    }
    case D::Rs232: {
        Rs232Pane v = Rs232Pane::fromStep(step);
        return runForm(this, "Edit RS-232 Command", rs232Form(v, this, asker),
                       [&] { return apply([&] { return controller_.editRs232(r, v); }); });
    }
    case D::Repeat: {
        RepeatPane v = RepeatPane::fromStep(step);
        return runForm(this, "Edit Repeat", repeatForm(v), [&] { return apply([&] { return controller_.editRepeat(r, v); }); });
    }
    case D::StatusTest: {
        StatusTestPane v = StatusTestPane::fromStep(step);
        return runForm(this, "Edit Status Test", statusForm(v),
                       [&] { return apply([&] { return controller_.editStatusTest(r, v); }); });
    }
    case D::Internal: {
        InternalPane v = InternalPane::fromStep(step, controller_.deviceType());
        return runForm(this, "Edit Internal Command", internalForm(v),
                       [&] { return apply([&] { return controller_.editInternal(r, v); }); });
    }
    case D::Infrared: {
        InfraredEdit v = InfraredEdit::fromStep(step);
        auto* w = new QWidget;
        auto* f = new QFormLayout(w);
        auto* repeats = new QSpinBox(w);
        repeats->setRange(0, 25);
        repeats->setValue(v.minimumRepeats);
        auto* khz = new QDoubleSpinBox(w);
        khz->setDecimals(1);
        khz->setRange(0, 460);
        khz->setValue(v.kHz);
        auto* port = new QComboBox(w);
        fill(port, irOutputChoices());
        // Port 1 is combo index 0.
        port->setCurrentIndex(v.port - 1);
        auto* hold = new QCheckBox("Repeat while button is pressed", w);
        hold->setChecked(v.repeatWhilePressed);
        f->addRow("Minimum Repeats:", repeats);
        auto* row = new QHBoxLayout;
        row->addWidget(khz);
        row->addWidget(new QLabel("KHz", w));
        f->addRow("Frequency:", row);
        f->addRow("IR Output:", port);
        f->addRow(hold);
        // Taken after setValue has rounded, so a step frequency of 38.46 is shown and recorded as
        // 38.5.
        const double shownKHz = khz->value();
        return runForm(this, "Edit Infrared Command", w, [&] {
            v.minimumRepeats = repeats->value();
            // The shown value is rounded to one decimal: an untouched field
            // keeps the step's own frequency.
            if (khz->value() != shownKHz) v.kHz = khz->value();
            v.port = port->currentIndex() + 1;
            v.repeatWhilePressed = hold->isChecked();
            return apply([&] { return controller_.editInfrared(r, v); });
        });
    }
    // A step with no edit dialog returns false without opening anything.
    case D::None: break;
    }
    return false;
}

void MacroEditorDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Restores only once, on the first show the program itself makes, after the base class has
    // placed the dialog.
    if (sizeRestored_ || event->spontaneous()) return;
    sizeRestored_ = true;
    const QRect g = geometry();
    const QSize minimum = minimumSize().expandedTo(minimumSizeHint());
    // Without a screen, 1024 by 768 stands in as the available size.
    const QSize screen = this->screen() ? this->screen()->availableSize() : QSize(1024, 768);
    // Given the current centred geometry, the minimum size and the screen size, the helper returns
    // the rectangle to use under "Macro Editor".
    const desktop::DialogRect r = desktop::restoreDialogRect(controller_.settings(), "Macro Editor",
                                                             {g.x(), g.y(), g.width(), g.height()}, minimum.width(),
                                                             minimum.height(), screen.width(), screen.height());
    setGeometry(r.left, r.top, r.width, r.height);
}

void MacroEditorDialog::done(int result) {
    // Saves only when a size was restored, so a dialog that was never shown does not overwrite the
    // saved size; this runs for both OK and Cancel.
    if (sizeRestored_) desktop::storeDialogSize(controller_.settings(), "Macro Editor", width(), height());
    QDialog::done(result);
}

void MacroEditorDialog::showReport() {
    try {
        // Reports the list as it stands, unsaved edits included; a report failure is shown in a
        // message box and the editor stays open.
        reportsui::openMacroReport(controller_.list(), controller_.buttonName(), reportOpener_);
    } catch (const MessageError& e) {
        WidgetAsker(this).show(e);
    }
}

void MacroEditorDialog::accept() {
    // The dialog closes only when the controller's closing checks pass; otherwise the editor stays
    // open.
    if (controller_.accept()) QDialog::accept();
}

void MacroEditorDialog::reject() {
    // The controller is told first, then the dialog always closes.
    controller_.reject();
    QDialog::reject();
}

}  // namespace kv::designer::macroeditor
