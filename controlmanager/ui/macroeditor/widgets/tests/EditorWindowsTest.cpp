// The macro editor's windows driven as a user drives them: a pane's icon
// dropped onto the step list, the edit dialogs opened by double-clicking a
// step, and "Select Remote from Library" over a real command library.
//
// A drag cannot be run offscreen (QDrag::exec waits for a real pointer), so
// the drops are delivered as the platform delivers them: drag-enter, drag-
// move and drop events on the list's viewport, carrying the data the pane's
// icon (or the function list) puts in its drag.
#include "../../core/tests/EditorFixture.h"

#include "designer/macroeditor/MacroEditorDialog.h"
#include "designer/macroeditor/MacroEditorMessages.h"
#include "designer/macroeditor/StepListModel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace kv::designer::macroeditor::test {
namespace {

// Delivers a drop of `mime` at `at` (viewport coordinates) to the view's
// viewport; true when the view took it.
bool dropOnto(QAbstractItemView& view, const QMimeData& mime, QPoint at) {
    QWidget* vp = view.viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    return drop.isAccepted();
}

// Runs `trigger`, which opens a modal dialog, and hands the dialog to
// `inspect` once it is up; `inspect` closes it. False when none came up.
bool withModal(const std::function<void()>& trigger, const std::function<void(QDialog&)>& inspect) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            poll.stop();
            seen = true;
            inspect(*d);
        }
    });
    poll.start();
    trigger();
    poll.stop();
    return seen;
}

void press(QDialog& d, QDialogButtonBox::StandardButton which) {
    auto* buttons = d.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(which), Qt::LeftButton);
}

class EditorWindowsTest : public EditorTest {
protected:
    std::unique_ptr<MacroEditorController> c = open();
    std::unique_ptr<MacroEditorDialog> d;

    void showDialog() {
        d = std::make_unique<MacroEditorDialog>(*c);
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    }
    QString text(int row) const { return d->stepModel()->index(row).data().toString(); }
    QRect rowRect(int row) const { return d->stepView()->visualRect(d->stepModel()->index(row)); }
    // As the platform delivers a double click: the first press, then the
    // second as a double-click event.
    void doubleClick(QPoint at) {
        QTest::mouseClick(d->stepView()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(d->stepView()->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(EditorWindowsTest, APanesIconDroppedOnTheListInsertsItsStepWhereItFalls) {
    c->delayPane.tenths = 5;
    ASSERT_TRUE(c->insertFromPane(StepType::Delay, 0));
    ASSERT_TRUE(c->insertFromPane(StepType::Stop, 1));
    showDialog();

    // Onto the upper half of the Stop: before it, the toggle with its end.
    std::unique_ptr<QMimeData> toggle(StepListModel::paneMimeData(StepType::Toggle));
    const QRect stop = rowRect(1);
    ASSERT_TRUE(dropOnto(*d->stepView(), *toggle, QPoint(stop.center().x(), stop.top() + 2)));
    ASSERT_EQ(d->stepModel()->rowCount(), 4);
    EXPECT_EQ(text(1), "Toggle between the following two codes");
    EXPECT_EQ(text(2), "End");
    EXPECT_EQ(text(3), "Stop running the macro at this point");

    // Onto the lower half of the toggle's head: inside the block.
    std::unique_ptr<QMimeData> delay(StepListModel::paneMimeData(StepType::Delay));
    d->typeList()->setCurrentRow(1);
    d->panes()->currentWidget()->findChild<QDoubleSpinBox*>()->setValue(1.5);
    const QRect head = rowRect(1);
    ASSERT_TRUE(dropOnto(*d->stepView(), *delay, QPoint(head.center().x(), head.bottom() - 2)));
    EXPECT_EQ(text(2), "Pause for 1.5 seconds");
    EXPECT_EQ(d->stepModel()->index(2).data(StepListModel::LevelRole).toInt(), 1);

    // Onto the empty area below the rows: at the end.
    const int below = rowRect(d->stepModel()->rowCount() - 1).bottom() + 20;
    ASSERT_LT(below, d->stepView()->viewport()->height());
    ASSERT_TRUE(dropOnto(*d->stepView(), *delay, QPoint(10, below)));
    EXPECT_EQ(text(d->stepModel()->rowCount() - 1), "Pause for 1.5 seconds");
    EXPECT_EQ(d->stepModel()->rowCount(), 6);

    // Data from anywhere else is refused.
    QMimeData foreign;
    foreign.setText("pane:1");
    EXPECT_FALSE(dropOnto(*d->stepView(), foreign, QPoint(10, below)));
    EXPECT_EQ(d->stepModel()->rowCount(), 6);
    EXPECT_TRUE(asker.shown.empty());
    d->reject();
}

TEST_F(EditorWindowsTest, EditDialogsChangeTheStepOnOkAndLeaveItOnCancel) {
    c = open(10, /*engineering=*/true);  // for the direct command bytes
    c->delayPane.tenths = 15;
    ASSERT_TRUE(c->insertFromPane(StepType::Delay, 0));
    c->directPane.fields = {"01", "02", "03", "04", "05", "06", "07"};
    ASSERT_TRUE(c->insertFromPane(StepType::Direct, 1));
    c->repeatPane = {model::kRepeatCount, 2};
    ASSERT_TRUE(c->insertFromPane(StepType::Repeat, 2));  // rows 2 and 3 (its end)
    showDialog();

    struct Case {
        int row;
        const char* title;
        std::function<void(QDialog&)> change;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {0, "Edit Delay Time", [](QDialog& e) { e.findChild<QDoubleSpinBox*>()->setValue(12.3); },
         "Pause for 1.5 seconds", "Pause for 12.3 seconds"},
        {1, "Edit Direct Command Bytes", [](QDialog& e) { e.findChildren<QLineEdit*>().at(6)->setText("fe"); },
         "Command Bytes: 01 02 03 04 05 06 07", "Command Bytes: 01 02 03 04 05 06 FE"},
        {2, "Edit Repeat", [](QDialog& e) { e.findChild<QSpinBox*>()->setValue(9); }, "Repeat 2 times",
         "Repeat 9 times"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        const QPoint at = rowRect(k.row).center();
        for (auto button : {QDialogButtonBox::Cancel, QDialogButtonBox::Ok}) {
            QString title;
            EXPECT_TRUE(withModal([&] { doubleClick(at); },
                                  [&](QDialog& e) {
                                      title = e.windowTitle();
                                      k.change(e);
                                      press(e, button);
                                  }));
            EXPECT_EQ(title, k.title);
            EXPECT_EQ(text(k.row), button == QDialogButtonBox::Ok ? k.after : k.before);
        }
    }
    // A value the step cannot hold keeps the dialog open with its message.
    EXPECT_TRUE(withModal([&] { d->editRow(1); },
                          [&](QDialog& e) {
                              e.findChildren<QLineEdit*>().at(0)->setText("g1");
                              press(e, QDialogButtonBox::Ok);
                              EXPECT_TRUE(e.isVisible());
                              press(e, QDialogButtonBox::Cancel);
                          }));
    EXPECT_EQ(asker.shown, std::vector<int>{kMsgDirectByte});
    EXPECT_EQ(text(1), "Command Bytes: 01 02 03 04 05 06 FE");
    d->reject();
}

TEST_F(EditorWindowsTest, SelectRemoteListsTheLibraryAndTheChoiceIsTakenAndRemembered) {
    const std::string path = makeLibrary("remotes.cml");
    {
        // A remote whose names use letters beyond ASCII, as stored (1252).
        ircode::Library lib(path, ircode::kOpenReadWrite, true);
        ircode::FunctionBlock f = ircode::readHexText(kPowerHex);
        f.name = "Entr\xE9" "e";
        ASSERT_TRUE(lib.write(ircode::RemoteRecord{"Caf\xE9", "Amp", "A2", {f}}));
    }
    settings.WriteSettingString("Macro Editor", "Command Library", path, false);
    c = open();
    ASSERT_TRUE(c->hasLibrary());
    showDialog();
    d->typeList()->setCurrentRow(0);
    QWidget* pane = d->panes()->currentWidget();
    auto* select = [&]() -> QPushButton* {
        for (auto* b : pane->findChildren<QPushButton*>())
            if (b->text() == "Select New Remote...") return b;
        return nullptr;
    }();
    ASSERT_NE(select, nullptr);

    QStringList listed;
    EXPECT_TRUE(withModal([&] { QTest::mouseClick(select, Qt::LeftButton); },
                          [&](QDialog& s) {
                              EXPECT_EQ(s.windowTitle(), "Select Remote from Library");
                              bool named = false;
                              for (auto* l : s.findChildren<QLabel*>()) named |= l->text() == QString::fromStdString(path);
                              EXPECT_TRUE(named);
                              auto* list = s.findChild<QTreeWidget*>();
                              ASSERT_NE(list, nullptr);
                              EXPECT_EQ(list->headerItem()->text(1), "Manufacturer");
                              EXPECT_EQ(list->headerItem()->text(3), "Model");
                              for (int i = 0; i < list->topLevelItemCount(); ++i) {
                                  const QTreeWidgetItem* it = list->topLevelItem(i);
                                  listed << it->text(1) + "/" + it->text(2) + "/" + it->text(3);
                                  if (it->text(1) == QString::fromUtf8("Caf\u00e9")) list->setCurrentItem(list->topLevelItem(i));
                              }
                              press(s, QDialogButtonBox::Ok);
                          }));
    listed.sort();
    EXPECT_EQ(listed, QStringList({"Acme/TV/T100", QString::fromUtf8("Caf\u00e9/Amp/A2"), "Zeta/Amp/A1"}));

    // The pane shows the remote and its functions; the settings keep it.
    QStringList labels;
    for (auto* l : pane->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QString::fromUtf8("Caf\u00e9"))) << labels.join(",").toStdString();
    EXPECT_EQ(settings.ReadSettingString("Macro Editor", "Manufacturer", "", 21, false), "Caf\xE9");
    EXPECT_EQ(settings.ReadSettingString("Macro Editor", "Model", "", 21, false), "A2");
    auto* functions = pane->findChild<QListWidget*>();
    ASSERT_EQ(functions->count(), 1);
    EXPECT_EQ(functions->item(0)->text(), QString::fromUtf8("Entr\u00e9e"));

    // Its function dragged onto the list becomes a library step.
    std::unique_ptr<QMimeData> dragged(functions->model()->mimeData({functions->model()->index(0, 0)}));
    ASSERT_NE(dragged, nullptr);
    ASSERT_TRUE(dropOnto(*d->stepView(), *dragged, QPoint(10, 10)));
    EXPECT_EQ(text(0), QString::fromUtf8("Port 1: Caf\u00e9 / Amp / A2\nEntr\u00e9e"));
    EXPECT_TRUE(asker.shown.empty());
    d->reject();

    // The next editor starts on the remembered remote.
    EXPECT_EQ(open()->remoteLabels(), (std::array<std::string, 3>{"Caf\xE9", "Amp", "A2"}));
}

}  // namespace
}  // namespace kv::designer::macroeditor::test
