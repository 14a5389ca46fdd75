/*
 * Drives a HexPage on its own, with no window or library around it. Setting a function shows its
 * code as hex text. Apply, or new clipboard text while auto-paste is checked, parses the editor's
 * text and emits codeApplied with the parsed block. A text that does not parse goes to the error
 * reporter as a message id and leaves the editor as typed. A page with no reporter of its own
 * shows a warning box instead. The fixture gathers the reported ids, the last message text and
 * every applied block, so each test can check what the page did.
 */
#include "codewell/views/HexPage.h"

#include "CodeFixtures.h"
#include "ircode/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <optional>

#include <gtest/gtest.h>

namespace kv::codewell {
namespace {

using test::necFunction;
using test::necHexText;

class HexPageTest : public ::testing::Test {
protected:
    // The fixture swaps the page's error reporting for a recorder and listens to codeApplied. It
    // clears the clipboard so that text left by an earlier test cannot reach the auto-paste or
    // paste checks.
    HexPageTest() {
        page.setErrorReporter([this](const MessageError& e) {
            reported.push_back(e.id());
            lastText = e.what();
        });
        QObject::connect(&page, &HexPage::codeApplied, [this](const ircode::FunctionBlock& f) { applied.push_back(f); });
        QApplication::clipboard()->clear();
    }

    HexPage page;
    std::vector<ircode::FunctionBlock> applied;
    std::vector<int> reported;
    std::string lastText;
};

// Gives the block the expected name before packing. A block parsed from hex text can then be
// compared byte for byte with a named fixture, whatever name the parse left on it. The block is
// taken by value, so the caller's copy keeps its own name.
Bytes packedWithName(ircode::FunctionBlock f, const std::string& name) {
    f.name = name;
    return ircode::packFunction(f);
}

TEST_F(HexPageTest, ShowsTheCodeAndAppliesItBack) {
    const auto nec = necFunction("Power");
    page.setFunction(&nec);
    EXPECT_EQ(page.editor()->toPlainText().toStdString(), ircode::writeHexText(nec));
    EXPECT_TRUE(page.applyButton()->isEnabled());

    // Applying the text the page showed must give back the same code. Apply reports nothing and
    // emits exactly one block.
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);
    EXPECT_TRUE(reported.empty());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(packedWithName(applied[0], "Power"), ircode::packFunction(nec));

    // A function without code shows an empty box that takes a new code;
    // with no function there is nothing to apply to.
    ircode::FunctionBlock noCode;
    noCode.name = "Mute";
    page.setFunction(&noCode);
    EXPECT_TRUE(page.editor()->toPlainText().isEmpty());
    EXPECT_TRUE(page.editor()->isEnabled());
    page.setFunction(nullptr);
    EXPECT_TRUE(page.editor()->toPlainText().isEmpty());
    EXPECT_FALSE(page.editor()->isEnabled());
    EXPECT_FALSE(page.applyButton()->isEnabled());
}

// Each bad text is tried against a function without a code. It must fail with exactly the one
// message id listed, and it must leave the editor as typed.
TEST_F(HexPageTest, ATextThatDoesNotParseIsReportedAndChangesNothing) {
    ircode::FunctionBlock noCode;
    page.setFunction(&noCode);
    const struct {
        const char* text;
        int id;
    } cases[] = {
        {"", ircode::kMsgBadTokenCount},
        {" \t\r\n ", ircode::kMsgBadTokenCount},
        {"0000 006D 0000 0003 0156 00AB 0015 0040", ircode::kMsgBadTokenCount},
        {"0001 006D 0000 0001 0010 0010", ircode::kMsgUnknownCodeType},
        {"0000 0009 0000 0001 0010 0010", ircode::kMsgCarrierOutOfRange},
        {"0000 006D 0000 0001 0000 0010", ircode::kMsgZeroLengthTime},
        {"0000 006D 0001 0000 00G1 0010", ircode::kMsgInvalidCharacter},
    };
    // The recorder is cleared for each case, so a case that reported twice, or reported the wrong
    // id, fails on its own line.
    for (const auto& c : cases) {
        reported.clear();
        page.editor()->setPlainText(QString::fromUtf8(c.text));
        const QString typed = page.editor()->toPlainText();
        EXPECT_FALSE(page.apply()) << c.text;
        EXPECT_EQ(reported, std::vector<int>{c.id}) << c.text;
        EXPECT_EQ(page.editor()->toPlainText(), typed);
    }
    // Only the last case has an invalid character, so the last message text must quote it.
    EXPECT_NE(lastText.find("'G'"), std::string::npos) << lastText;
    EXPECT_EQ(applied.size(), 0u);

    // The message names a typed character as the program's code page
    // holds it, not a byte of its UTF-8 form.
    page.editor()->setPlainText(QString::fromUtf8("0000 006D 0001 0000 00\u00E91 0010"));
    EXPECT_FALSE(page.apply());
    EXPECT_NE(lastText.find("'\xE9'"), std::string::npos) << lastText;
}

// Builds a second page without setErrorReporter, so its own reporter is in use. That reporter
// raises a modal box inside apply(). A 10 ms timer looks for the active modal widget, records its
// icon and text, and accepts it. Without the timer, apply() would never return.
TEST_F(HexPageTest, AFailureShowsAnExclamationBox) {
    HexPage plain;  // the page's own reporter
    ircode::FunctionBlock noCode;
    plain.setFunction(&noCode);
    plain.editor()->setPlainText("0000 006D 0001 0000 00G1 0010");

    std::optional<QMessageBox::Icon> icon;
    QString text;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            icon = box->icon();
            text = box->text();
            box->accept();
        }
    });
    poll.start(10);
    EXPECT_FALSE(plain.apply());
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(text, "Invalid character 'G' found while scanning tokens");
}

// With auto-paste on, new clipboard text is written into the editor and applied as soon as the
// clipboard changes. The waits give the change time to arrive through the event loop.
TEST_F(HexPageTest, AutoPasteAppliesNewClipboardTextAndPastesWhileChecked) {
    auto* clipboard = QApplication::clipboard();
    ircode::FunctionBlock noCode;
    page.setFunction(&noCode);
    const QString nec = QString::fromStdString(necHexText());

    // Unchecked: the clipboard is left alone.
    clipboard->setText(nec);
    EXPECT_TRUE(page.editor()->toPlainText().isEmpty());
    EXPECT_EQ(applied.size(), 0u);

    page.autoPasteBox()->setChecked(true);
    clipboard->setText(nec);
    EXPECT_TRUE(QTest::qWaitFor([&] { return applied.size() == 1u; }, 5000));
    EXPECT_EQ(page.editor()->toPlainText(), nec);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(packedWithName(applied[0], "Power"), ircode::packFunction(necFunction("Power")));

    // Text that is no code is reported, like Apply.
    clipboard->setText("hello");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reported.empty(); }, 5000));
    EXPECT_EQ(reported, std::vector<int>{ircode::kMsgInvalidCharacter});
    EXPECT_EQ(page.editor()->toPlainText(), "hello");

    // A paste into the box replaces all of it and is applied.
    clipboard->setText(nec);
    EXPECT_TRUE(QTest::qWaitFor([&] { return applied.size() == 2u; }, 5000));
    page.editor()->setPlainText("0000");
    page.editor()->moveCursor(QTextCursor::End);
    page.editor()->paste();
    // The paste lands after "0000" but replaces the whole box. The code is applied at once, with
    // no wait needed.
    EXPECT_EQ(applied.size(), 3u);
    EXPECT_EQ(page.editor()->toPlainText(), nec);

    // Copying a part of the box does not paste it back over the code.
    QTextCursor cursor(page.editor()->document());
    cursor.setPosition(5);
    cursor.setPosition(14, QTextCursor::KeepAnchor);
    page.editor()->setTextCursor(cursor);
    page.editor()->copy();
    EXPECT_EQ(clipboard->text(), "006D 0022");
    EXPECT_EQ(page.editor()->toPlainText(), nec);
    // Nor is pasting it back anything but an edit.
    page.editor()->moveCursor(QTextCursor::End);
    // A fragment pasted by hand is an ordinary edit. It is appended at the cursor, and nothing is
    // applied or reported.
    page.editor()->paste();
    EXPECT_EQ(page.editor()->toPlainText(), nec + "006D 0022");
    EXPECT_EQ(applied.size(), 3u);
    EXPECT_EQ(reported.size(), 1u);

    // With no function the page takes nothing.
    page.setFunction(nullptr);
    clipboard->setText(nec);
    EXPECT_TRUE(page.editor()->toPlainText().isEmpty());
    EXPECT_EQ(applied.size(), 3u);
}

}  // namespace
}  // namespace kv::codewell
