/*
 * Tests CMZA1DesignView, ToolPalette and DevicePane with GoogleTest and Qt Test. The Fixture
 * builds a document, a palette and a view over them. The helpers compare rendered images pixel by
 * pixel or describe a context menu as a string. The cases cover how clicks map to buttons, text
 * drawing clipped to keys, global keys, the selection, the Label and Macro tools, the context
 * menu, hover, cursors, accessibility, the palette, teardown and the pane's page tabs. Button
 * numbers follow page * 76 + key throughout, on both device types.
 */
#include "designer/view/DesignView.h"
#include "designer/view/DevicePane.h"

#include "designer/KeypadGeometry.h"
#include "model/DeviceData.h"
#include "pwhook/PointwatchEvent.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kv::designer {
namespace {

using model::kDeviceTypeK2210;
using model::kDeviceTypeMZA1;

// A device, the palette and a view of it, destroyed view first.
struct Fixture {
    // Members are built in declaration order and destroyed in reverse, so the view goes first
    // while doc and palette still exist.
    explicit Fixture(int type = kDeviceTypeK2210) : doc(model::newDevice(type)), view(doc, palette) {}
    model::DeviceDocument doc;
    ToolPalette palette;
    CMZA1DesignView view;

    // Addresses a slot by press group, the key button group and the button number.
    model::SlotPlace place(int button) const { return {model::kGroupPress, model::kButtonGroupKey, std::uint32_t(button)}; }
    const model::CommandSlot* slot(int button) const { return doc.slot(place(button)); }
    void setText(int button, const std::string& text) { doc.setSlotText(place(button), text); }
    void giveMacro(int button) {
        model::Macro macro;
        macro.append(model::MacroStep(model::kStepDelay, {1, 0}));
        doc.setMacro(place(button), macro);
    }
    // A missing slot counts as no macro; the slot is checked before its macro.
    bool hasMacro(int button) const { return slot(button) && slot(button)->macro; }
    // Key `key` in the picture's own coordinates (those of render()).
    QRect pictureRect(int key) const { return view.keyRect(key).translated(-view.pictureOffset()); }
    void show(QSize size) {
        view.resize(size);
        view.show();
        // Waits for the window to be exposed, so mouse events go to a shown, sized widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    void click(int key, Qt::KeyboardModifiers modifiers = {}) {
        // Clicks the centre of the key's widget rectangle, which already includes the picture
        // offset.
        QTest::mouseClick(&view, Qt::LeftButton, modifiers, view.keyRect(key).center());
    }
};

// Pixels of `area` that are dark in `image` but not in `blank` (the key's own
// rounded corners are dark already).
int darkPixels(const QImage& image, const QImage& blank, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 90 && qGray(blank.pixel(x, y)) >= 90) ++n;
    return n;
}

// Pixels that differ between two renders outside the given rectangles.
int changedOutside(const QImage& a, const QImage& b, const std::vector<QRect>& allowed) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QPoint p(x, y);
            // Pixels inside any allowed rectangle are skipped, however many rectangles hold them.
            if (std::any_of(allowed.begin(), allowed.end(), [&](const QRect& r) { return r.contains(p); })) continue;
            if (a.pixel(p) != b.pixel(p)) ++n;
        }
    return n;
}

TEST(DesignView, ClickOnAKeyGivesTheButtonOfTheCurrentPage) {
    struct Case {
        int type;
        QSize widget;
        int page;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {kDeviceTypeK2210, {900, 700}, 3, {1, 17, 40, 69, 76}},  // picture centred in a bigger widget
        {kDeviceTypeMZA1, {800, 600}, 0, {1, 12, 14, 72, 76}},
        {kDeviceTypeMZA1, {300, 200}, 6, {1, 2}},                // smaller widget: picture at 0, 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Fixture f(c.type);
        f.show(c.widget);
        const DeviceLayout& layout = *findLayout(c.type);
        // The picture is centred when the widget is larger than the layout, and clamped at 0 on an
        // axis where the widget is smaller.
        EXPECT_EQ(f.view.pictureOffset(), QPoint(std::max(0, (f.view.width() - layout.width) / 2),
                                                 std::max(0, (f.view.height() - layout.height) / 2)));
        f.view.setPage(c.page);
        for (int key : c.keys) {
            f.click(key);
            // For example, page 3 key 17 gives button 3 * 76 + 17 = 245. MZA1 uses the same stride
            // even though it has fewer keys.
            EXPECT_EQ(f.view.selection(), std::set<int>{c.page * 76 + key}) << "key " << key;
        }
        // Between the keys (the picture's corner) there is no button.
        QTest::mouseClick(&f.view, Qt::LeftButton, {}, f.view.pictureOffset() + QPoint(3, 3));
        EXPECT_TRUE(f.view.selection().empty());
    }
    // A position the controller lacks has no rectangle and no button.
    Fixture mza(kDeviceTypeMZA1);
    // Key 13 is missing on the MZA1.
    EXPECT_TRUE(mza.view.keyRect(13).isEmpty());
}

TEST(DesignView, KeyTextIsDrawnInsideItsKeyOnly) {
    Fixture f;
    // The view is never shown here; render() still returns the picture at the layout's size.
    const QImage blank = f.view.render();
    EXPECT_EQ(blank.size(), QSize(findLayout(kDeviceTypeK2210)->width, findLayout(kDeviceTypeK2210)->height));

    f.setText(5, "VOL+");
    f.setText(6, "A very long text that cannot fit on a key");
    // Button 83 is page 1's key 7, and the view is on page 0, so key 7 must stay blank.
    f.setText(76 + 7, "Page 2 only");
    const QImage drawn = f.view.render();
    EXPECT_GT(darkPixels(drawn, blank, f.pictureRect(5)), 15);
    EXPECT_GT(darkPixels(drawn, blank, f.pictureRect(6)), 15);
    EXPECT_EQ(darkPixels(drawn, blank, f.pictureRect(7)), 0);
    // Clipped to the keys: nothing else of the picture changed.
    EXPECT_EQ(changedOutside(blank, drawn, {f.pictureRect(5), f.pictureRect(6)}), 0);

    // '&' is drawn as itself: "&&" shows two, "&" one (as a mnemonic
    // marker they would show one and none).
    f.setText(5, "&&");
    // "&&" is measured against the same blank render as the single "&".
    const int two = darkPixels(f.view.render(), blank, f.pictureRect(5));
    f.setText(5, "&");
    const int one = darkPixels(f.view.render(), blank, f.pictureRect(5));
    EXPECT_GT(one, 5);
    // Two ampersands give about twice the dark pixels of one, within half of one's count.
    EXPECT_NEAR(two, 2 * one, one / 2);
}

TEST(DesignView, PaintShowsTheRenderAtThePictureOffset) {
    Fixture f;
    f.show({800, 600});
    // The grabs are converted so the widget area can compare equal to render() below.
    const QImage blank = f.view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    f.setText(3, "MUTE");
    const QImage painted = f.view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage picture = f.view.render();
    // The widget's picture area matches render() exactly, so paint draws the render at
    // pictureOffset.
    EXPECT_EQ(painted.copy(QRect(f.view.pictureOffset(), picture.size())), picture);

    // A later edit reaches the widget.
    f.setText(4, "TV");
    const QImage after = f.view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Both images are widget grabs here, so keyRect is used without subtracting the offset.
    EXPECT_GT(darkPixels(after, blank, f.view.keyRect(4)), 10);
}

TEST(DesignView, GlobalKeyIsShownOnEveryPageAndHoldsOneMacro) {
    Fixture f;
    f.setText(7, "ALL");
    // Page 3's own text for key 7, hidden while the key is global.
    f.setText(3 * 76 + 7, "P3");
    f.giveMacro(7);
    f.giveMacro(5 * 76 + 7);  // hidden while the key is global
    f.doc.setGlobalKey(7, true);

    const QImage page0 = f.view.render().copy(f.pictureRect(7));
    for (int page = 1; page < model::kPageCount; ++page) {
        f.view.setPage(page);
        // A global key draws page 0's content on every page.
        EXPECT_EQ(f.view.render().copy(f.pictureRect(7)), page0) << "page " << page;
        // The label of a global key carries " (Global)" after its text, whatever page names it.
        EXPECT_EQ(buttonLabel(f.doc, page * 76 + 7), QString("ALL (Global)"));
    }

    // On page 4 the key is button 7.
    f.view.setPage(4);
    f.click(7);
    // The selection holds page 0's button 7, not 4 * 76 + 7.
    EXPECT_EQ(f.view.selection(), std::set<int>{7});

    // Its macro deleted on page 0 is gone from every page; the hidden
    // page-5 slot keeps its own.
    f.view.setPage(0);
    // The test owns the returned menu and frees it through unique_ptr.
    std::unique_ptr<QMenu> menu(f.view.contextMenuFor(7));
    QAction* del = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Delete Macro") del = a;
    ASSERT_TRUE(del && del->isEnabled());
    del->trigger();
    EXPECT_FALSE(f.hasMacro(7));
    f.view.setPage(5);
    menu.reset(f.view.contextMenuFor(5 * 76 + 7));
    // Still global, the key names page 0's button, whose macro is gone, so the menu offers to
    // create one. The page-5 slot keeps its macro.
    EXPECT_EQ(menu->actions().front()->text(), "Create Macro...");
    EXPECT_TRUE(f.hasMacro(5 * 76 + 7));

    // No longer global: page 3 shows its own text again.
    f.doc.setGlobalKey(7, false);
    f.view.setPage(3);
    // With the key no longer global, page 3 draws "P3", so its image differs from page 0's.
    EXPECT_NE(f.view.render().copy(f.pictureRect(7)), page0);
    EXPECT_EQ(buttonLabel(f.doc, 3 * 76 + 7), QString("P3"));
}

TEST(DesignView, ClickSelectsCtrlClickTogglesAndSelectionIsRemoved) {
    Fixture f;
    f.show({700, 600});
    f.view.setPage(1);
    QSignalSpy changed(&f.view, &CMZA1DesignView::selectionChanged);
    struct Step {
        int key;
        bool ctrl;
        std::set<int> expected;
    };
    // A plain click replaces the selection with page 1's button (76 + key); Ctrl toggles. For
    // example, Ctrl on key 2 drops 78 and leaves 79, and Ctrl on key 3 then empties it.
    const Step steps[] = {
        {1, false, {77}},
        {2, false, {78}},
        {3, true, {78, 79}},
        {2, true, {79}},
        {3, true, {}},
        {10, true, {86}},
        {11, true, {86, 87}},
    };
    for (const Step& s : steps) {
        f.click(s.key, s.ctrl ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(f.view.selection(), s.expected) << "key " << s.key;
    }
    // Every step changes the selection, so exactly one selectionChanged is expected per step.
    EXPECT_EQ(changed.count(), int(std::size(steps)));
    // The selection spans pages.
    f.view.setPage(0);
    f.click(1, Qt::ControlModifier);
    // Ctrl-clicking on page 0 adds button 1 and keeps page 1's buttons.
    EXPECT_EQ(f.view.selection(), (std::set<int>{1, 86, 87}));
    f.view.removeSelection();
    EXPECT_TRUE(f.view.selection().empty());
}

TEST(DesignView, DeleteSelectedMacrosClearsExactlyTheSelectedMacros) {
    Fixture f;
    for (int b : {1, 2, 3, 77}) f.giveMacro(b);
    // A selected button without a macro, here 4, is skipped.
    f.view.setSelection({1, 3, 4});  // 4 has none
    f.view.deleteSelectedMacros();
    EXPECT_FALSE(f.hasMacro(1));
    EXPECT_TRUE(f.hasMacro(2));
    EXPECT_FALSE(f.hasMacro(3));
    EXPECT_TRUE(f.hasMacro(77));
    // Deleting macros leaves the selection as it was.
    EXPECT_EQ(f.view.selection(), (std::set<int>{1, 3, 4}));
}

TEST(DesignView, LabelToolEditsTheKeyTextInPlace) {
    Fixture f;
    f.show({700, 600});
    f.palette.setCurrent(Tool::Label);
    f.view.setPage(1);

    f.click(4);
    QLineEdit* editor = f.view.labelEditor();
    ASSERT_NE(editor, nullptr);
    // The editor's length limit equals kSlotTextMax.
    EXPECT_EQ(editor->maxLength(), kSlotTextMax);
    EXPECT_TRUE(editor->text().isEmpty());
    QTest::keyClicks(editor, "Zone");
    // A character the stored text cannot hold is refused; one it can is kept.
    QKeyEvent omega(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\u03A9"));
    QApplication::sendEvent(editor, &omega);
    QKeyEvent euro(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\u20AC"));
    QApplication::sendEvent(editor, &euro);
    QTest::keyClick(editor, Qt::Key_Return);
    // Return commits the text and closes the editor.
    EXPECT_EQ(f.view.labelEditor(), nullptr);
    ASSERT_NE(f.slot(76 + 4), nullptr);
    // The euro sign is stored as the single byte 0x80 and is read back as € in the editor.
    EXPECT_EQ(f.slot(76 + 4)->text, "Zone\x80");

    // Esc drops what was typed.
    f.click(4);
    editor = f.view.labelEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QString::fromUtf8("Zone\u20AC"));
    QTest::keyClicks(editor, "Other");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(f.view.labelEditor(), nullptr);
    // Escape leaves the stored text as it was before editing.
    EXPECT_EQ(f.slot(76 + 4)->text, "Zone\x80");

    // A key without a slot gets one.
    f.doc.removeSlot(f.place(76 + 9));
    f.click(9);
    ASSERT_NE(f.view.labelEditor(), nullptr);
    QTest::keyClicks(f.view.labelEditor(), "New");
    QTest::keyClick(f.view.labelEditor(), Qt::Key_Return);
    ASSERT_NE(f.slot(76 + 9), nullptr);
    EXPECT_EQ(f.slot(76 + 9)->text, "New");

    // Clicking elsewhere keeps the text too.
    f.click(10);
    QTest::keyClicks(f.view.labelEditor(), "Ten");
    // Clicking another key commits the open edit and opens an editor there; the final Escape
    // closes it.
    f.click(11);
    EXPECT_EQ(f.slot(76 + 10)->text, "Ten");
    QTest::keyClick(f.view.labelEditor(), Qt::Key_Escape);
}

TEST(DesignView, MacroToolAsksForTheMacroEditor) {
    Fixture f;
    f.show({700, 600});
    f.palette.setCurrent(Tool::Macro);
    f.view.setPage(2);
    QSignalSpy asked(&f.view, &CMZA1DesignView::macroEditRequested);
    f.click(12);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toInt(), 2 * 76 + 12);
    // A click with the Macro tool emits the button and does not select it.
    EXPECT_TRUE(f.view.selection().empty());
}

// Enabled items of a context menu, in order, as a string of names and
// '-'/'+' marks.
std::string describeMenu(QMenu& menu) {
    std::string out;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) continue;
        // Each item is written as + for enabled or - for disabled, then its text, then [x] or [ ]
        // if checkable. Separators are skipped.
        out += (a->isEnabled() ? "+" : "-") + a->text().toStdString();
        if (a->isCheckable()) out += a->isChecked() ? "[x]" : "[ ]";
        out += "; ";
    }
    return out;
}

QAction* findAction(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    // nullptr when no item has that text.
    return nullptr;
}

TEST(DesignView, ContextMenuOffersWhatTheStateAllows) {
    Fixture f;
    f.giveMacro(2);
    f.giveMacro(3);
    struct Case {
        const char* name;
        int button;
        std::set<int> selection;
        bool pasteButtons;
        std::string expected;
    };
    // Paste follows the stubbed canPaste, which never allows macro-only paste, so Paste Macro
    // stays disabled. Copy and Remove Selection need a non-empty selection. Delete Selected Macros
    // needs a selected button that has a macro, as button 3 does.
    const Case cases[] = {
        {"empty key", 1, {}, false,
         "+Create Macro...; -Delete Macro; +Copy Button; -Paste; -Paste Macro; +Make This Key Global[ ]; "
         "-Delete Selected Macros; -Copy; -Remove Selection; +KVO Options...; "},
        {"key with a macro", 2, {}, false,
         "+Edit Macro...; +Delete Macro; +Copy Button; -Paste; -Paste Macro; +Make This Key Global[ ]; "
         "-Delete Selected Macros; -Copy; -Remove Selection; +KVO Options...; "},
        {"selection without macros", 1, {1, 4}, true,
         "+Create Macro...; -Delete Macro; +Copy Button; +Paste; -Paste Macro; +Make This Key Global[ ]; "
         "-Delete Selected Macros; +Copy; +Remove Selection; +KVO Options...; "},
        {"selection with a macro", 1, {3}, false,
         "+Create Macro...; -Delete Macro; +Copy Button; -Paste; -Paste Macro; +Make This Key Global[ ]; "
         "+Delete Selected Macros; +Copy; +Remove Selection; +KVO Options...; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.view.setSelection(c.selection);
        // c is captured by reference; the menu is built and checked within the same iteration.
        f.view.setCanPaste([&](int, bool macroOnly) { return c.pasteButtons && !macroOnly; });
        std::unique_ptr<QMenu> menu(f.view.contextMenuFor(c.button));
        EXPECT_EQ(describeMenu(*menu), c.expected);
    }
    // An empty function removes the paste check.
    f.view.setCanPaste({});
    f.view.removeSelection();

    std::unique_ptr<QMenu> menu(f.view.contextMenuFor(2));
    const std::pair<const char*, const char*> prompts[] = {
        {"Edit Macro...", "Edit the macro associated with this button"},
        {"Delete Macro", "Delete the macro from this button"},
        {"Copy Button", "Copy this button to the clipboard"},
        {"Paste Macro", "Paste Macro ONLY from clipboard to this button"},
        {"Make This Key Global", "Make this key have the same command on every page"},
        {"Delete Selected Macros", "Remove Macros from selected buttons"},
    };
    for (const auto& [text, prompt] : prompts) {
        QAction* a = findAction(*menu, text);
        ASSERT_NE(a, nullptr) << text;
        EXPECT_EQ(a->statusTip(), prompt);
    }
    menu.reset(f.view.contextMenuFor(1));
    EXPECT_EQ(findAction(*menu, "Create Macro...")->statusTip(), "Create a new macro for this button");

    // The commands, on button 5 of page 2.
    f.view.setPage(2);
    // Button 2 * 76 + 5 = 157.
    const int button = 2 * 76 + 5;
    QSignalSpy edit(&f.view, &CMZA1DesignView::macroEditRequested);
    QSignalSpy copyButton(&f.view, &CMZA1DesignView::copyButtonRequested);
    QSignalSpy options(&f.view, &CMZA1DesignView::kvoOptionsRequested);
    menu.reset(f.view.contextMenuFor(button));
    findAction(*menu, "Create Macro...")->trigger();
    findAction(*menu, "Copy Button")->trigger();
    findAction(*menu, "KVO Options...")->trigger();
    // Each triggered action emits its signal once, carrying the menu's button.
    ASSERT_EQ(edit.count(), 1);
    EXPECT_EQ(edit.at(0).at(0).toInt(), button);
    EXPECT_EQ(copyButton.at(0).at(0).toInt(), button);
    EXPECT_EQ(options.at(0).at(0).toInt(), button);

    findAction(*menu, "Make This Key Global")->trigger();
    // The toggle is stored on key 5, not on button 157.
    EXPECT_TRUE(f.doc.isGlobalKey(5));
    // Now the key's commands name its page-0 button.
    f.view.setCanPaste([](int, bool) { return true; });
    QSignalSpy paste(&f.view, &CMZA1DesignView::pasteRequested);
    menu.reset(f.view.contextMenuFor(button));
    EXPECT_TRUE(findAction(*menu, "Make This Key Global")->isChecked());
    findAction(*menu, "Paste Macro")->trigger();
    ASSERT_EQ(paste.count(), 1);
    // Once the key is global, paste names page 0's button 5, and the second argument true marks it
    // as macro-only.
    EXPECT_EQ(paste.at(0).at(0).toInt(), 5);
    EXPECT_TRUE(paste.at(0).at(1).toBool());
    // Triggering the checked toggle again makes the key local.
    findAction(*menu, "Make This Key Global")->trigger();
    EXPECT_FALSE(f.doc.isGlobalKey(5));
}

TEST(DesignView, HoverEndsWhenThePointerLeaves) {
    Fixture f;
    f.show({700, 600});
    // A fresh event type is set as the static pointwatch type; it is reset to 0 at the end so
    // other tests do not see it.
    const int type = QEvent::registerEventType();
    CMZA1DesignView::setPointwatchEventType(type);
    auto hoverOver = [&](int key) {
        // A move with no buttons held only hovers.
        QMouseEvent move(QEvent::MouseMove, QPointF(f.view.keyRect(key).center()),
                         QPointF(f.view.mapToGlobal(f.view.keyRect(key).center())), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&f.view, &move);
        ASSERT_EQ(f.view.hoverKey(), key);
    };
    hoverOver(3);
    const QImage hovered = f.view.render();
    // Posted events are delivered at once by sendPostedEvents. An enter event keeps the hover; a
    // left event clears it to 0 and removes the hover from the render.
    QCoreApplication::postEvent(&f.view, new pwhook::PointwatchEvent(QEvent::Type(type), pwhook::kPointerEntered, 0));
    QCoreApplication::sendPostedEvents(&f.view);
    EXPECT_EQ(f.view.hoverKey(), 3);
    QCoreApplication::postEvent(&f.view, new pwhook::PointwatchEvent(QEvent::Type(type), pwhook::kPointerLeft, 0));
    QCoreApplication::sendPostedEvents(&f.view);
    EXPECT_EQ(f.view.hoverKey(), 0);
    EXPECT_NE(f.view.render(), hovered);

    hoverOver(4);
    // A plain Leave event also clears the hover.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&f.view, &leave);
    EXPECT_EQ(f.view.hoverKey(), 0);
    CMZA1DesignView::setPointwatchEventType(0);
}

TEST(DesignView, CursorFollowsToolAndKey) {
    Fixture f;
    f.show({700, 600});
    auto moveTo = [&](QPoint p) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(f.view.mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&f.view, &move);
        return f.view.cursor();
    };
    const QPoint onKey = f.view.keyRect(20).center();
    // The picture's corner, where no key is.
    const QPoint offKey = f.view.pictureOffset() + QPoint(2, 2);
    const QCursor away = moveTo(offKey);
    EXPECT_EQ(away.shape(), Qt::BitmapCursor);
    // Off a key the cursor is the painted away cursor; on a key with Select it is the standard
    // arrow.
    EXPECT_EQ(moveTo(onKey).shape(), Qt::ArrowCursor);
    f.palette.setCurrent(Tool::Label);
    const QCursor label = moveTo(onKey);
    f.palette.setCurrent(Tool::Macro);
    const QCursor macro = moveTo(onKey);
    for (const QCursor& c : {label, macro}) EXPECT_EQ(c.shape(), Qt::BitmapCursor);
    EXPECT_NE(label.pixmap().toImage(), macro.pixmap().toImage());
    EXPECT_NE(label.pixmap().toImage(), away.pixmap().toImage());
    // Moving off a key again gives the same away pixmap.
    EXPECT_EQ(moveTo(offKey).pixmap().toImage(), away.pixmap().toImage());
}

TEST(DesignView, KeysAreAccessibleChildren) {
    // The MZA1 has 72 keys and the K2210 has 76.
    for (const auto& [type, count] : {std::pair{kDeviceTypeMZA1, 72}, std::pair{kDeviceTypeK2210, 76}}) {
        SCOPED_TRACE(type);
        Fixture f(type);
        f.show({700, 600});
        f.setText(5, "VOL+");
        f.doc.setGlobalKey(6, true);
        f.view.setSelection({5});
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&f.view);
        ASSERT_NE(iface, nullptr);
        ASSERT_EQ(iface->childCount(), count);
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface* key = iface->child(i);
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->role(), QAccessible::Button);
            // indexOfChild undoes child(), and each key's parent is the same pane interface.
            EXPECT_EQ(iface->indexOfChild(key), i);
            EXPECT_EQ(key->parent(), iface);
        }
        // Key 5 is the fifth child on both devices (the first gap is key 13).
        QAccessibleInterface* five = iface->child(4);
        EXPECT_EQ(five->text(QAccessible::Name), "Key 5 VOL+");
        EXPECT_TRUE(five->state().selected);
        EXPECT_FALSE(iface->child(3)->state().selected);
        // The global key 6 has no text, so its name is "Key 6" and the global mark only.
        EXPECT_EQ(iface->child(5)->text(QAccessible::Name), "Key 6 (Global)");
        EXPECT_EQ(five->rect(), QRect(f.view.mapToGlobal(f.view.keyRect(5).topLeft()), f.view.keyRect(5).size()));
        // childAt at a key's centre returns the same cached interface as child().
        EXPECT_EQ(iface->childAt(five->rect().center().x(), five->rect().center().y()), five);
    }
}

TEST(DesignView, ToolPaletteHoldsOneCheckedTool) {
    ToolPalette palette;
    QSignalSpy changed(&palette, &ToolPalette::toolChanged);
    const QList<QAction*> actions = palette.actions();
    // Three tools, each checkable and each with an icon.
    ASSERT_EQ(actions.size(), 3);
    for (QAction* a : actions) {
        EXPECT_TRUE(a->isCheckable());
        EXPECT_FALSE(a->icon().isNull());
    }
    EXPECT_TRUE(palette.action(Tool::Select)->isChecked());
    palette.action(Tool::Label)->trigger();
    EXPECT_EQ(palette.current(), Tool::Label);
    EXPECT_FALSE(palette.action(Tool::Select)->isChecked());
    palette.setCurrent(Tool::Macro);
    EXPECT_TRUE(palette.action(Tool::Macro)->isChecked());
    EXPECT_FALSE(palette.action(Tool::Label)->isChecked());
    // The trigger and setCurrent each emit toolChanged once.
    EXPECT_EQ(changed.count(), 2);
}

TEST(DesignView, ViewForgetsTheDocumentWhenDestroyed) {
    model::DeviceDocument doc(model::newDevice(kDeviceTypeK2210));
    ToolPalette palette;
    {
        CMZA1DesignView view(doc, palette);
    }
    // These edits come after the view is destroyed; the test passes if the document reaches no
    // stale listener.
    doc.setSlotText({model::kGroupPress, model::kButtonGroupKey, 1}, "after");  // no listener left behind
    doc.setGlobalKey(1, true);
}

TEST(DevicePane, PageSelectorAndViewFollowEachOther) {
    model::DeviceDocument doc(model::newDevice(kDeviceTypeMZA1));
    ToolPalette palette;
    DevicePane pane(doc, palette);
    QTabBar* pages = pane.pageBar();
    // Seven tabs, titled "Page 1" to "Page 7" for pages 0 to 6.
    ASSERT_EQ(pages->count(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(pages->tabText(i), QString("Page %1").arg(i + 1));

    // A tab change sets the view's page, and pageChanged moves the tab back the other way.
    pages->setCurrentIndex(4);
    EXPECT_EQ(pane.view()->page(), 4);
    pane.view()->setPage(2);
    EXPECT_EQ(pages->currentIndex(), 2);

    // Larger than the picture: centred; smaller: the view keeps the picture's
    // size and scrolls.
    pane.resize(1000, 800);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    EXPECT_GT(pane.view()->pictureOffset().x(), 0);
    pane.resize(200, 150);
    // The shrink reaches the view through the layout later, so the test polls until the view is at
    // least the picture's width.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.view()->width() >= pane.view()->pictureSize().width(); }));
    EXPECT_EQ(pane.view()->pictureOffset(), QPoint(0, 0));
}

}  // namespace
}  // namespace kv::designer
