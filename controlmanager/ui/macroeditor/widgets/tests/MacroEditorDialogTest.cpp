/*
 * Drives `MacroEditorDialog` and `StepListModel` against a controller built on a fresh device
 * document, with settings kept in a temporary directory. A `QuietAsker` records message ids
 * instead of showing them, so each test can assert exactly which errors came up. The tests cover
 * drops by raw payload, the type list and its panes, Cancel leaving the slot untouched and OK
 * writing the macro, the dialog size kept in settings, and the report button. Each test begins by
 * clearing the controller's remembered choices, so none depends on another's run order.
 */
#include "designer/macroeditor/MacroEditorDialog.h"
#include "designer/macroeditor/StepListModel.h"

#include "desktop/DialogSize.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "model/DeviceData.h"
#include "model/DeviceDocument.h"
#include "testsupport/Files.h"
#include "testsupport/TempDir.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>

#include <cstdio>

#include <gtest/gtest.h>

namespace kv::designer::macroeditor {
namespace {

// Never blocks: it counts beeps, records each shown message's id, answers a repeat conflict with
// Cancel and a close finding with KeepMacro.
class QuietAsker : public MacroEditorAsker {
public:
    std::vector<int> shown;
    int beeps = 0;
    void beep() override { ++beeps; }
    void show(const MessageError& m) override { shown.push_back(m.id()); }
    model::RepeatConflictAnswer askRepeatConflict(const std::string&) override {
        return model::RepeatConflictAnswer::Cancel;
    }
    model::CloseAnswer askCloseFinding(int, const std::string&) override { return model::CloseAnswer::KeepMacro; }
};

class DialogTest : public ::testing::Test {
protected:
    // Remembered choices outlive a controller (the second `open()` in TypeListPanesAndClosing
    // starts on Internal), so they are cleared here to keep tests independent.
    DialogTest() { MacroEditorController::forgetRememberedChoices(); }
    std::unique_ptr<MacroEditorController> open(bool engineering = false) {
        return std::make_unique<MacroEditorController>(doc, place, EditorEnvironment{&settings, nullptr, engineering, &asker});
    }
    // The caller owns the result; building raw payloads lets tests send malformed data such as
    // "pane:x".
    QMimeData* mime(const QByteArray& payload) {
        auto* m = new QMimeData;
        m->setData(kStepMimeType, payload);
        return m;
    }

    TempDir dir{"kvmacrodlg"};
    desktop::SettingsStore store{dir.file("settings.txt")};
    desktop::Settings settings{store, std::string(desktop::kDesignerProgramKey)};
    QuietAsker asker;
    model::DeviceDocument doc{model::newDevice(model::kDeviceTypeMZA1)};
    model::SlotPlace place{model::kGroupPress, 254, 12};
};

TEST_F(DialogTest, DropsInsertMoveAndCopyThroughTheController) {
    auto c = open();
    StepListModel m(*c);
    c->repeatPane = {model::kRepeatCount, 2};
    // Payload numbers are `StepType` values, not type-list rows: Repeat is pane:6 and Delay
    // pane:1.
    std::unique_ptr<QMimeData> repeat(mime("pane:6")), delay(mime("pane:1")), row0(mime("row:0")), bad(mime("pane:x"));
    // Row -1 with no parent appends; Repeat adds its head and its End marker, giving two rows.
    ASSERT_TRUE(m.dropMimeData(repeat.get(), Qt::CopyAction, -1, 0, {}));   // onto the empty area: appended
    // Row 1 is just before the End marker, so the delay lands inside the block at level 1 with the
    // default 0.1 seconds.
    ASSERT_TRUE(m.dropMimeData(delay.get(), Qt::CopyAction, 1, 0, {}));     // before the end marker: inside
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.index(1).data(StepListModel::LevelRole).toInt(), 1);
    EXPECT_EQ(m.index(1).data(Qt::DisplayRole).toString(), "Pause for 0.1 seconds");
    EXPECT_EQ(m.index(0).data(Qt::DisplayRole).toString(), "Repeat 2 times");
    EXPECT_FALSE(m.flags(m.index(2)).testFlag(Qt::ItemIsDragEnabled));  // the end marker stays
    EXPECT_FALSE(m.index(0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // Copying the Repeat head to row 3 copies the whole three-row block, giving six rows but only
    // four stored steps, so the two End rows are not counted as stored steps.
    ASSERT_TRUE(m.dropMimeData(row0.get(), Qt::CopyAction, 3, 0, {}));  // the block copied after itself
    EXPECT_EQ(m.rowCount(), 6);
    EXPECT_EQ(c->storedSteps(), 4);
    std::unique_ptr<QMimeData> row4(mime("row:4"));
    // Row 4 is the copied block's delay; moved to the top, it leaves the block and drops to level
    // 0.
    ASSERT_TRUE(m.dropMimeData(row4.get(), Qt::MoveAction, 0, 0, {}));  // the copy's delay to the top
    EXPECT_EQ(m.index(0).data(StepListModel::LevelRole).toInt(), 0);
    EXPECT_EQ(m.index(0).data(Qt::DisplayRole).toString(), "Pause for 0.1 seconds");
    EXPECT_FALSE(m.dropMimeData(bad.get(), Qt::CopyAction, 0, 0, {}));
    std::unique_ptr<QMimeData> row(m.mimeData({m.index(2)}));
    EXPECT_EQ(row->data(kStepMimeType), "row:2");
}

TEST_F(DialogTest, TypeListPanesAndClosing) {
    doc.setSlotText(place, "Lights");
    auto c = open();
    {
        MacroEditorDialog d(*c);
        EXPECT_EQ(d.windowTitle(), "Macro Editor - [Lights]");
        // Eight rows, while RS-232 is row 4 but pane:5 below, so list rows and `StepType` values
        // differ.
        ASSERT_EQ(d.typeList()->count(), 8);
        EXPECT_EQ(d.typeList()->item(0)->text(), "Command from Library");
        EXPECT_EQ(d.typeList()->item(7)->text(), "Internal Command");
        EXPECT_EQ(d.typeList()->currentRow(), 0);

        d.typeList()->setCurrentRow(1);  // Time Delay
        EXPECT_EQ(c->chosenType(), StepType::Delay);
        EXPECT_EQ(d.panes()->currentIndex(), 1);
        auto* spin = d.panes()->currentWidget()->findChild<QDoubleSpinBox*>();
        ASSERT_NE(spin, nullptr);
        spin->setValue(2.5);
        // 2.5 seconds is kept as 25 tenths.
        EXPECT_EQ(c->delayPane.tenths, 25);

        // The internal command pane refills its lists when a function is chosen.
        d.typeList()->setCurrentRow(7);
        const auto boxes = d.panes()->currentWidget()->findChildren<QComboBox*>();
        ASSERT_EQ(boxes.size(), 4);
        boxes[0]->setCurrentIndex(2);  // Tuner Control
        // `setCurrentIndex` does not emit `activated`, so the signal is emitted by hand to make
        // the pane refill its other lists.
        Q_EMIT boxes[0]->activated(2);
        EXPECT_FALSE(boxes[2]->isEnabled());
        EXPECT_EQ(boxes[3]->itemText(0), "Preset 1");
        EXPECT_EQ(c->internalPane.values.size(), 31u);

        // A string that does not parse puts the caret at the bad escape.
        d.typeList()->setCurrentRow(4);  // RS-232 Command
        auto* text = d.panes()->currentWidget()->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        // In "PWR\q ON" the backslash is at index 3, so the caret is expected at 4, just after it,
        // once the drop fails.
        text->setText("PWR\\q ON");
        text->setCursorPosition(0);
        std::unique_ptr<QMimeData> rs232(mime("pane:5"));
        EXPECT_FALSE(d.stepModel()->dropMimeData(rs232.get(), Qt::CopyAction, -1, 0, {}));
        EXPECT_EQ(text->cursorPosition(), 4);
        EXPECT_EQ(asker.shown, std::vector<int>{21452});
        d.typeList()->setCurrentRow(7);

        std::unique_ptr<QMimeData> delay(mime("pane:1")), internal(mime("pane:8"));
        ASSERT_TRUE(d.stepModel()->dropMimeData(delay.get(), Qt::CopyAction, -1, 0, {}));
        ASSERT_TRUE(d.stepModel()->dropMimeData(internal.get(), Qt::CopyAction, -1, 0, {}));
        EXPECT_EQ(d.stepModel()->index(1).data().toString(), "[This Unit] Select tuner preset 1");
        d.reject();
    }
    // Reject wrote no macro, yet the chosen type below is still remembered.
    EXPECT_EQ(doc.slot(place)->macro, nullptr);  // Cancel wrote nothing

    auto again = open();
    EXPECT_EQ(again->chosenType(), StepType::Internal);  // the last choice
    MacroEditorDialog d(*again);
    EXPECT_EQ(d.typeList()->currentRow(), 7);
    std::unique_ptr<QMimeData> stop(mime("pane:4"));
    ASSERT_TRUE(d.stepModel()->dropMimeData(stop.get(), Qt::CopyAction, -1, 0, {}));
    EXPECT_TRUE(d.deleteRow(0));
    // Only one row exists after the Stop is dropped and row 0 deleted, so row 5 is out of range.
    EXPECT_FALSE(d.deleteRow(5));
    ASSERT_TRUE(d.stepModel()->dropMimeData(stop.get(), Qt::CopyAction, -1, 0, {}));
    d.accept();  // a Stop at the end is kept as it is
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_NE(doc.slot(place)->macro, nullptr);
    EXPECT_EQ(doc.slot(place)->macro->count, 1);
}

TEST_F(DialogTest, KeepsItsSizeBetweenOpenings) {
    auto c = open();
    {
        MacroEditorDialog d(*c);
        d.show();
        d.resize(700, 420);
        d.reject();
    }
    // On close, the width and height are packed into one integer under "Dialog Box Sizes".
    EXPECT_EQ(settings.ReadSettingInt("Dialog Box Sizes", "Macro Editor", 0, false), desktop::packDialogSize(700, 420));
    auto again = open();
    MacroEditorDialog d(*again);
    d.show();
    EXPECT_EQ(d.size(), QSize(700, 420));
    d.reject();
}

}  // namespace
}  // namespace kv::designer::macroeditor

namespace kv::designer::macroeditor {
namespace {

// The report opener is replaced so the URL is captured instead of launched; the page must reflect
// the steps inserted before the dialog opened.
TEST_F(DialogTest, ReportButtonOpensTheMacroReportOfTheStepsAsTheyStand) {
    doc.setSlotText(place, "Evening");
    auto c = open();
    c->delayPane.tenths = 15;
    ASSERT_TRUE(c->insertFromPane(StepType::Delay, 0));
    MacroEditorDialog d(*c);
    QUrl opened;
    d.setReportOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    auto* report = d.findChild<QPushButton*>(QStringLiteral("macroReport"));
    ASSERT_NE(report, nullptr);
    report->click();
    ASSERT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
    const std::string page = kv::test::readFile(opened.toLocalFile().toStdString());
    // The report is a real local file, so it is removed once read.
    std::remove(opened.toLocalFile().toLocal8Bit().constData());
    EXPECT_NE(page.find("Macro for button: <B>Evening</B>"), std::string::npos) << page;
    EXPECT_NE(page.find("Pause for 1.5 seconds"), std::string::npos) << page;
    EXPECT_TRUE(asker.shown.empty());
}

}  // namespace
}  // namespace kv::designer::macroeditor
