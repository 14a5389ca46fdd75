// The keypad design view of a device window: the device's picture with the
// texts of the keys of the current page, the selection, the tool palette's
// cursors and the key context menu. Edits go through the device's
// `DeviceDocument`; the view redraws on the document's changes.
//
// Buttons. A key 1-76 on page 0-6 is button page * 76 + key. A global key
// (designer/KeypadHitTest.h) is one button for every page, stored under its
// page-0 number; the view shows that button on every page, and everything it
// reports or edits (selection, signals, label and macro edits) names the
// button that holds what the key does: the page-0 number for a global key,
// page * 76 + key otherwise.
//
// Texts and macros are those of one command group of the device, "Press"
// unless `setGroup` chooses another.
//
// Drawing. The picture is rendered once per device type from its SVG and
// cached; it sits centred in the widget (offsets floored at 0 when the
// widget is smaller) on a background that fills the rest. Every paint
// composes the damaged area in an off-screen image -- picture, selection and
// hover highlights, key texts (bold 11-pixel sans, black, one line, centred,
// clipped to the key, '&' drawn as itself) -- and copies it to the widget in
// one step.
//
// Hover. The key under the pointer is highlighted; the highlight ends when
// the pointer leaves the widget (QEvent::Leave) or when the pointer-watch
// hook reports that it has left (a PointwatchEvent of the number set with
// `setPointwatchEventType` and which() == 2; which() == 1 is ignored).
//
// Threads: the GUI thread only.
#pragma once

#include "model/DeviceDocument.h"

#include <QAccessible>
#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QActionGroup;
class QMenu;

namespace kv::designer {

class KeyMap;
class KeyRectTable;
struct DeviceLayout;

// The tools of the "Tool Palette" tool bar.
enum class Tool { Select, Label, Macro };

// Longest key text: the device stream stores a slot text with a 16-bit
// length, one byte per character.
inline constexpr int kSlotTextMax = 0xFFFF;

// The tools as checkable, exclusive actions with icons of our own; one
// palette for the main window, shared by every view.
class ToolPalette : public QObject {
    Q_OBJECT
public:
    explicit ToolPalette(QObject* parent = nullptr);
    // Select, Label, Macro, in that order; owned by the palette.
    QList<QAction*> actions() const;
    QAction* action(Tool tool) const;
    Tool current() const;
    void setCurrent(Tool tool);
Q_SIGNALS:
    void toolChanged(kv::designer::Tool tool);

private:
    QActionGroup* group_ = nullptr;
    QList<QAction*> actions_;
    Tool current_ = Tool::Select;
};

// A button's label in lists: the text of its slot in `group` (the slot of
// the page-0 button for a global key) followed by " (Global)" for a global
// key. Button 1-532; an empty text for a button without a slot.
QString buttonLabel(const model::DeviceDocument& document, int button, const std::string& group = model::kGroupPress);

class CMZA1DesignView : public QWidget {
    Q_OBJECT
public:
    // `document` and `palette` outlive the view.
    CMZA1DesignView(model::DeviceDocument& document, ToolPalette& palette, QWidget* parent = nullptr);
    ~CMZA1DesignView() override;

    model::DeviceDocument& document() const { return document_; }
    int deviceType() const;
    QSize pictureSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The group whose texts and macros the view shows and edits.
    const std::string& group() const { return group_; }
    void setGroup(const std::string& group);

    // Pages 0-6; other values are ignored.
    int page() const { return page_; }
    void setPage(int page);

    // Button numbers of the selection (see Buttons above).
    const std::set<int>& selection() const { return selection_; }
    void setSelection(std::set<int> buttons);

    // The button under a point of the widget (page * 76 + key), or 0.
    int buttonAt(QPoint point) const;
    // The button holding what key 1-76 does on the current page.
    int effectiveButton(int key) const;
    // Key 1-76 under a point of the widget, or 0.
    int keyAt(QPoint point) const;
    // Where key 1-76 lies in the widget; empty for a key the device lacks.
    QRect keyRect(int key) const;
    // The picture's top-left corner in the widget.
    QPoint pictureOffset() const;
    // Keys 1-76 the device has, in order.
    const std::vector<int>& keys() const { return keys_; }

    // The key under the pointer, 0 for none.
    int hoverKey() const { return hoverKey_; }

    // The picture with the key texts of the current page, as drawn
    // (selection and hover highlights included), at the picture's size.
    QImage render() const;
    // QWidget's render() into a paint device stays available.
    using QWidget::render;

    // The context menu of button 1-532 of the current page, built but not
    // shown: the caller owns it (execs or deletes it).
    QMenu* contextMenuFor(int button);

    // Decides whether Paste (macroOnly false) or Paste Macro (true) is
    // offered on a button; without one both are disabled.
    using CanPaste = std::function<bool(int button, bool macroOnly)>;
    void setCanPaste(CanPaste canPaste) { canPaste_ = std::move(canPaste); }

    // The in-place editor of the Label tool while it is open, else nullptr.
    QLineEdit* labelEditor() const { return labelEditor_; }

    // The event type of the pointer-watch hook's notifications (the number
    // Pointwatch_Initialize returned); 0 ignores them.
    static void setPointwatchEventType(int type);
    static int pointwatchEventType();

public Q_SLOTS:
    void removeSelection();
    // Takes the macro off every selected button that has one.
    void deleteSelectedMacros();
    // Opens the in-place text editor on key 1-76 of the current page.
    void editLabel(int key);

Q_SIGNALS:
    void pageChanged(int page);
    void selectionChanged();
    // Create Macro... / Edit Macro... on a button, or a click of the Macro tool.
    void macroEditRequested(int button);
    // Context menu commands carried out by the clipboard's owner.
    void copyButtonRequested(int button);
    void pasteRequested(int button, bool macroOnly);
    void copyRequested();
    void kvoOptionsRequested(int button);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void compose(QPainter& painter, QPoint origin, const QRect& area) const;
    void onDocumentChanged(const model::DeviceChangeEvent& change);
    void updateKey(int key);
    void updateButton(int button);
    void setHoverKey(int key);
    void updateCursor(QPoint point);
    void finishLabelEdit(bool commit);
    void writeLabel(int button, const QString& text);
    const model::CommandSlot* slotOf(int button) const;
    model::SlotPlace placeOf(int button) const;
    void textChanged(int button);
    // Tells screen readers that a key's name (NameChanged) or its selected
    // state (StateChanged) changed.
    void notifyAccessibleKey(int key, QAccessible::Event what);

    model::DeviceDocument& document_;
    ToolPalette& palette_;
    const DeviceLayout* layout_ = nullptr;
    // The view's own copies of the device's key tables.
    std::unique_ptr<KeyRectTable> rects_;
    std::unique_ptr<KeyMap> map_;
    std::vector<int> keys_;
    std::string group_ = model::kGroupPress;
    int page_ = 0;
    std::set<int> selection_;
    int hoverKey_ = 0;
    ListenerId subscription_ = 0;
    CanPaste canPaste_;
    QImage buffer_;
    QPointer<QLineEdit> labelEditor_;
    int labelButton_ = 0;
    int cursorState_ = -1;  // which cursor is set: -1 none yet, 0 away, 1 + tool over a key
};

}  // namespace kv::designer
