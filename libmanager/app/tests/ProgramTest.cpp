// The built program: the screenshot run, and a second start handing its
// library to the running one.
#include "ShellFixture.h"

#include "desktop/qt/InstanceServer.h"

#include <QFileInfo>
#include <QImage>

#include <filesystem>

namespace kv::codewell::test {
namespace {

// Runs the built program as a child with its own registry file, instance name, shared-memory
// prefix and runtime folder, so it does not meet other runs or the test's own state.
class CodewellProgramTest : public CodewellTest {
protected:
    // Made from this process's id and the temporary folder's name, so each test gets its own
    // instance name, shared by the child and the InstanceServer.
    QString instance = QStringLiteral("kv-codewell-test-%1-").arg(QCoreApplication::applicationPid()) +
                       QString::fromStdString(std::filesystem::path(tmp.path()).filename().string());

    // Runs the program to its end with the event loop turning; its exit
    // code, -1 when it did not start, -2 when it did not end within a
    // minute, -3 when it crashed.
    int run(const QStringList& args, QByteArray* err = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child draw and take its screenshot with no display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KORVANE_REGISTRY", QString::fromStdString(tmp.file("program-registry")));
        env.insert("KORVANE_CODEWELL_INSTANCE", instance);
        env.insert("KORVANE_SHM_PREFIX", QString::fromStdString(registryConfig.prefix));
        env.insert("KORVANE_RUNTIME_DIR", QString::fromStdString(registryConfig.runtimeDir.string()));
        p.setProcessEnvironment(env);
        p.start(KV_CODEWELL, args);
        if (!p.waitForStarted(10000)) return -1;
        // Waits with the event loop turning, so this process can still answer the child, as the
        // instance server does in the second test.
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
            p.kill();
            p.waitForFinished();
            return -2;
        }
        if (err) *err = p.readAllStandardError();
        // A crash gives -3 in place of the exit code QProcess reports.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
    }
};

TEST_F(CodewellProgramTest, ScreenshotWritesTheMainWindowAsAPicture) {
    const QString lib = makeLibrary("codes.cml", {{"Acme", "TV", "T1", {function("Power")}},
                                                  {"Acme", "TV", "T2", {function("Mute")}}});
    const QString picture = QString::fromStdString(tmp.file("shot.png"));
    // The library and the three key parts name what to show; without --size the picture is 1280 by
    // 800.
    ASSERT_EQ(run({"--screenshot", picture, lib, "Acme", "TV", "T2"}), 0);
    EXPECT_EQ(QImage(picture).size(), QSize(1280, 800));
    std::filesystem::remove(picture.toStdString());
    ASSERT_EQ(run({"--screenshot", picture, "--size", "800x600"}), 0);
    EXPECT_EQ(QImage(picture).size(), QSize(800, 600));

    // Failures say why and end with 1.
    QByteArray err;
    // A missing remote, a missing library and a picture path in a missing folder each end with 1
    // and a bracketed message id on standard error.
    EXPECT_EQ(run({"--screenshot", picture, lib, "Acme", "TV", "T9"}, &err), 1);
    EXPECT_TRUE(err.contains("[62504] There is no remote Acme / TV / T9")) << err.toStdString();
    EXPECT_EQ(run({"--screenshot", picture, QString::fromStdString(tmp.file("missing.cml"))}, &err), 1);
    EXPECT_TRUE(err.contains("codewell: [")) << err.toStdString();
    EXPECT_EQ(run({"--screenshot", QString::fromStdString(tmp.file("no/such/folder/shot.png"))}, &err), 1);
    EXPECT_TRUE(err.contains("[62503]")) << err.toStdString();
}

TEST_F(CodewellProgramTest, ASecondStartHandsItsLibraryOver) {
    std::vector<QString> requests;
    // Listens under the instance name the child is given, so the child finds a running instance
    // and sends its path here instead of opening its own window.
    desktop::InstanceServer server([&](const QString& path) {
        requests.push_back(path);
        return frame->handleOpenRequest(path);
    });
    ASSERT_TRUE(server.listen(instance));
    const QString lib = makeLibrary("codes.cml");
    EXPECT_EQ(run({lib}), 0);
    ASSERT_EQ(requests, std::vector<QString>{lib});
    // The window may appear only after the event loop turns, so its arrival is awaited for up to
    // ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->activeLibraryWindow() != nullptr; }, 10000));
}

}  // namespace
}  // namespace kv::codewell::test
