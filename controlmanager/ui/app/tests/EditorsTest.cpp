// The editors the main window opens: the macro editor from a key of a
// device window, the setup dialogs from the Device menu and the system
// configuration report from the File menu.
#include "ShellFixture.h"

#include "designer/app/DeviceWindow.h"
#include "designer/macroeditor/MacroEditorDialog.h"
#include "designer/reportsui/ConfigurationReportDialog.h"
#include "designer/setup/ZoneSetupDialog.h"
#include "model/DeviceStream.h"

#include <QApplication>
#include <QDialog>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace kv::designer::test {
namespace {

using model::kDeviceTypeMZA1;

// Runs `trigger`, which opens a modal dialog, and hands that dialog to
// `inspect` once it is up; `inspect` closes it.
template <class Dialog>
bool withModal(const std::function<void()>& trigger, const std::function<void(Dialog&)>& inspect) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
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

TEST_F(ShellTest, AKeysMacroIsEditedInTheMacroEditorAndCancelChangesNothing) {
    const QString path = makeSystem("house.mza", {{kDeviceTypeMZA1, "Lounge"}});
    ASSERT_TRUE(frame->openSystem(path));
    DeviceWindow* window = frame->showDevice(0);
    ASSERT_NE(window, nullptr);
    const auto before = model::writeDeviceStream(window->document().device());

    QString title;
    EXPECT_TRUE(withModal<macroeditor::MacroEditorDialog>([&] { Q_EMIT window->view()->macroEditRequested(5); },
                                                          [&](macroeditor::MacroEditorDialog& d) {
                                                              title = d.windowTitle();
                                                              d.reject();
                                                          }));
    EXPECT_TRUE(title.startsWith("Macro Editor")) << title.toStdString();
    EXPECT_EQ(model::writeDeviceStream(window->document().device()), before);
}

TEST_F(ShellTest, SetupDialogsAndTheReportOpenFromTheMenus) {
    const QString path = makeSystem("house.mza", {{kDeviceTypeMZA1, "Lounge"}});
    ASSERT_TRUE(frame->openSystem(path));
    ASSERT_NE(frame->showDevice(0), nullptr);
    frame->updateCommands();

    ASSERT_TRUE(frame->action(CommandId::DeviceZoneSetup)->isEnabled());
    EXPECT_TRUE(withModal<setup::ZoneSetupDialog>([&] { frame->action(CommandId::DeviceZoneSetup)->trigger(); },
                                                  [](setup::ZoneSetupDialog& d) { d.reject(); }));

    ASSERT_TRUE(frame->action(CommandId::FileConfigurationReport)->isEnabled());
    QString text;
    EXPECT_TRUE(withModal<reportsui::ConfigurationReportDialog>(
        [&] { frame->action(CommandId::FileConfigurationReport)->trigger(); },
        [&](reportsui::ConfigurationReportDialog& d) {
            if (auto* view = d.findChild<QTextEdit*>()) text = view->toPlainText();
            d.reject();
        }));
    EXPECT_TRUE(text.contains("Lounge")) << text.toStdString();
}

}  // namespace
}  // namespace kv::designer::test
