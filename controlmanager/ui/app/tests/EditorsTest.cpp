// The editors the main window opens: the macro editor from a key of a
// device window (and the command library it holds against the other
// programs of the suite), the setup dialogs from the Device menu and the
// system configuration report from the File menu.
#include "ShellFixture.h"

#include "designer/app/DeviceWindow.h"
#include "designer/macroeditor/MacroEditorDialog.h"
#include "designer/reportsui/ConfigurationReportDialog.h"
#include "designer/setup/ZoneSetupDialog.h"
#include "desktop/Messages.h"
#include "ircode/Library.h"
#include "model/DeviceStream.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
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

namespace kv::designer::test {
namespace {

// The designer's side of the process registry: registered while the main
// window exists, answering "in use" for the library an open macro editor
// holds, and its editors leaving alone a library another program holds.
class LibraryInUseTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        lib = makeLibrary("remotes.cml");
        other = makeLibrary("other.cml");
        app.settings().WriteSettingString("Macro Editor", "Command Library", lib, false);
        ASSERT_TRUE(frame->openSystem(makeSystem("house.mza", {{model::kDeviceTypeMZA1, "Lounge"}})));
        window = frame->showDevice(0);
        ASSERT_NE(window, nullptr);
    }

    std::string makeLibrary(const std::string& name) {
        const std::string path = tmp.file(name);
        EXPECT_TRUE(ircode::Library::create(path, 0));
        ircode::Library l(path, ircode::kOpenReadWrite, true);
        EXPECT_TRUE(l.write(ircode::RemoteRecord{"Acme", "TV", "T100", {}}));
        return path;
    }

    // The number of the message another program gets when it asks for
    // `path` before opening it; 0 when it is free.
    int askAsAnotherProgram(const std::string& path) {
        desktop::ProcessRegistry another(registryNames.config());
        try {
            desktop::requireLibraryFree(path, another);
            return 0;
        } catch (const MessageError& e) {
            return e.id();
        }
    }

    bool registeredHere() {
        const auto table = desktop::ProcessRegistry::readTable(registryNames.config());
        const desktop::RegistrySlot mine{std::uint32_t(::getpid()), desktop::kDesignerServices};
        return table && std::find(table->begin(), table->end(), mine) != table->end();
    }

    // Opens the macro editor of a key and hands it to `inspect`, which
    // closes it. Message boxes that come up instead are closed and counted.
    void withEditor(const std::function<void(macroeditor::MacroEditorDialog&)>& inspect) {
        QTimer boxes;
        boxes.setInterval(10);
        QObject::connect(&boxes, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messageBoxes.push_back(box->text());
                box->reject();
            }
        });
        boxes.start();
        EXPECT_TRUE(withModal<macroeditor::MacroEditorDialog>([&] { Q_EMIT window->view()->macroEditRequested(5); },
                                                              inspect));
    }

    std::string lib, other;
    DeviceWindow* window = nullptr;
    std::vector<QString> messageBoxes;
};

TEST_F(LibraryInUseTest, AMacroEditorsLibraryIsInUseForOtherProgramsUntilTheEditorCloses) {
    EXPECT_TRUE(registeredHere());
    EXPECT_EQ(askAsAnotherProgram(lib), 0);

    withEditor([&](macroeditor::MacroEditorDialog& d) {
        EXPECT_TRUE(d.controller().hasLibrary());
        EXPECT_EQ(askAsAnotherProgram(lib), desktop::kMsgLibraryInUse);
        EXPECT_EQ(askAsAnotherProgram(other), 0);
        d.reject();
    });
    EXPECT_EQ(askAsAnotherProgram(lib), 0);
    EXPECT_TRUE(app.editorLibraries().paths().empty());

    // OK lets go of it as well.
    withEditor([&](macroeditor::MacroEditorDialog& d) {
        EXPECT_EQ(askAsAnotherProgram(lib), desktop::kMsgLibraryInUse);
        d.accept();
    });
    EXPECT_EQ(askAsAnotherProgram(lib), 0);
    EXPECT_TRUE(messageBoxes.empty());

    // The registration ends with the main window.
    frame.reset();
    EXPECT_FALSE(registeredHere());
}

TEST_F(LibraryInUseTest, ALibraryHeldByTheLibraryEditorIsLeftAloneWithoutAWord) {
    QProcess holder;  // inherits this test's registry names
    holder.start(KV_CMLTOOL, {"hold", QString::fromStdString(lib)});
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 20000));
    ASSERT_TRUE(holder.readLine().startsWith("holding ")) << holder.readAllStandardError().toStdString();

    withEditor([&](macroeditor::MacroEditorDialog& d) {
        EXPECT_FALSE(d.controller().hasLibrary());
        EXPECT_EQ(d.controller().remoteLabels()[0], "(none)");
        d.reject();
    });
    EXPECT_TRUE(messageBoxes.empty());

    holder.terminate();  // the holder leaves the registry on SIGTERM
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(holder.exitCode(), 0);
    withEditor([&](macroeditor::MacroEditorDialog& d) {
        EXPECT_TRUE(d.controller().hasLibrary());
        EXPECT_EQ(d.controller().remoteLabels()[0], "Acme");
        d.reject();
    });
}

}  // namespace
}  // namespace kv::designer::test
