// The built program: its registration in the process registry, a second
// start handing its file to the running one, and the screenshot run.
#include "ShellFixture.h"

#include "desktop/qt/InstanceServer.h"

#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <filesystem>

namespace kv::designer::test {
namespace {

// The instance name joins the test's process id with the temporary folder's name, so separate runs
// listen on different names.
class ProgramTest : public ShellTest {
protected:
    QString instance = QStringLiteral("kv-designer-test-%1").arg(QCoreApplication::applicationPid()) +
                       QString::fromStdString(std::filesystem::path(tmp.path()).filename().string());

    // Starts the built program with its own registry file and this instance name and returns its
    // exit code; err, when given, receives its error output.
    int run(const QStringList& args, QByteArray* err = nullptr) {
        return runProgram(args, tmp.file("program-registry"), {{"KORVANE_DESIGNER_INSTANCE", instance}}, err);
    }
};

TEST_F(ProgramTest, ASecondStartHandsItsFileOverUnlessAModalDialogIsUp) {
    std::vector<bool> answers;
    // The test listens on the instance name itself, so the started program finds a server and
    // hands its path over; the callback passes it to handleOpenRequest and records the answer.
    desktop::InstanceServer server([&](const QString& path) {
        const bool taken = frame->handleOpenRequest(path);
        answers.push_back(taken);
        return taken;
    });
    ASSERT_TRUE(server.listen(instance));
    const QString first = makeSystem("first.mza", {{model::kDeviceTypeMZA1, "Lounge"}});
    const QString second = makeSystem("second.mza", {{model::kDeviceTypeK2210, "Hall"}});

    // While a modal dialog is up the request is answered and dropped.
    {
        QDialog modal(frame.get());
        modal.setModal(true);
        modal.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &modal);
        // The program still ends with 0 although the frame answered false.
        EXPECT_EQ(run({first}), 0);
        ASSERT_EQ(answers, std::vector<bool>{false});
        // Processing pending events shows that no open was queued for the dropped request.
        QTest::qWait(0);
        EXPECT_EQ(frame->system(), nullptr);
    }

    EXPECT_EQ(run({second}), 0);
    ASSERT_EQ(answers, (std::vector<bool>{false, true}));
    // The accepted open runs in the background, so the test waits until a system is set and
    // opening is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->system() != nullptr && !frame->isOpening(); }, 10000));
    EXPECT_EQ(frame->systemPath(), QFileInfo(second).absoluteFilePath());
}

TEST_F(ProgramTest, TheRunningProgramIsRegisteredToAnswerLibraryQuestions) {
    // Without this window, only the started program can put its process id in the table.
    frame.reset();  // this test's own window leaves the table to the program
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // the test's registry names
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KORVANE_REGISTRY", QString::fromStdString(tmp.file("program-registry")));
    env.insert("KORVANE_DESIGNER_INSTANCE", instance);
    program.setProcessEnvironment(env);
    program.start(KV_MZAMAN, {"--no-splash"});
    ASSERT_TRUE(program.waitForStarted(10000));
    const desktop::RegistrySlot expected{std::uint32_t(program.processId()), desktop::kDesignerServices};
    const bool registered = QTest::qWaitFor(
        [&] {
            const auto table = desktop::ProcessRegistry::readTable(registryNames.config());
            return program.state() == QProcess::NotRunning ||
                   (table && std::find(table->begin(), table->end(), expected) != table->end());
        },
        30000);
    // Checking the state before kill separates a program that registered and kept running from one
    // that exited early.
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(registered && running) << program.readAllStandardError().toStdString();
}

TEST_F(ProgramTest, ScreenshotWritesTheMainWindowAsAPicture) {
    const QString system = makeSystem("house.mza", {{model::kDeviceTypeMZA1, "Lounge"}, {model::kDeviceTypeK2210, "Hall"}});
    const QString picture = QString::fromStdString(tmp.file("shot.png"));
    ASSERT_EQ(run({"--screenshot", picture, system, "1"}), 0);
    const QImage image(picture);
    // The picture must come out at 1280 by 800.
    EXPECT_EQ(image.size(), QSize(1280, 800));

    // Failures say why and end with 1.
    QByteArray err;
    EXPECT_EQ(run({"--screenshot", picture, QString::fromStdString(tmp.file("missing.mza"))}, &err), 1);
    EXPECT_TRUE(err.contains("[21000]")) << err.toStdString();
    EXPECT_EQ(run({"--screenshot", picture, system, "7"}, &err), 1);
    EXPECT_TRUE(err.contains("slot 7")) << err.toStdString();
}

}  // namespace
}  // namespace kv::designer::test
