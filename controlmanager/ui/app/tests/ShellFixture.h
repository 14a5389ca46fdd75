// Shared pieces of the shell's tests: a temporary folder with its own
// settings store and process-registry names, system files made through the
// model, and an Asker whose answers the test sets beforehand and whose
// questions it reads afterwards.
#pragma once

#include "designer/app/Asker.h"
#include "designer/app/DesignerApplication.h"
#include "designer/app/MainFrame.h"
#include "desktop/ProcessRegistry.h"
#include "model/DeviceData.h"
#include "model/SystemFile.h"
#include "testsupport/TempDir.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace kv::designer::test {

class ScriptedAsker : public Asker {
public:
    std::deque<QMessageBox::StandardButton> answers;  // for questions, in order
    std::deque<std::optional<QString>> names;
    std::optional<int> deviceType;
    std::optional<QString> systemFile;
    std::optional<int> device;
    std::optional<model::JobInfo> jobInfo;

    std::vector<QString> questions;
    std::vector<int> errors;
    std::vector<QString> errorTexts;
    std::vector<std::pair<QString, bool>> memoryShown;  // device name, fits

    QMessageBox::StandardButton question(const QString&, const QString& text,
                                         QMessageBox::StandardButtons) override {
        questions.push_back(text);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return QMessageBox::Cancel;
        }
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void showError(const MessageError& e) override {
        errors.push_back(e.id());
        errorTexts.push_back(QString::fromStdString(e.what()));
    }
    void inform(const QString&, const QString&) override {}
    std::optional<QString> askName(const QString&, const QString&, const QString&, int) override {
        if (names.empty()) return std::nullopt;
        auto n = names.front();
        names.pop_front();
        return n;
    }
    std::optional<int> chooseDeviceType() override { return deviceType; }
    std::optional<QString> chooseSystemToOpen(const QString&, const QString&) override { return systemFile; }
    std::optional<QString> chooseSystemToCreate(const QString&, const QString&) override { return systemFile; }
    std::optional<int> chooseDevice(const QString&, const model::SystemFile&) override { return device; }
    std::optional<model::JobInfo> editJobInfo(const model::JobInfo&) override { return jobInfo; }
    void showMemoryUsage(const QString& name, const std::string&, const compiler::MemoryUsage& usage) override {
        memoryShown.emplace_back(name, usage.fits);
    }

    std::deque<PasteWarningReply> pasteReplies;  // for paste warnings, in order
    std::vector<QString> pasteWarnings;
    PasteWarningReply pasteWarning(const QString& text) override {
        pasteWarnings.push_back(text);
        if (pasteReplies.empty()) {
            ADD_FAILURE() << "unexpected paste warning";
            return {};
        }
        const auto r = pasteReplies.front();
        pasteReplies.pop_front();
        return r;
    }
};

// Runs the built program to its end with the event loop turning (a running
// program under test answers from this thread), on the offscreen platform
// with `settingsStore` and the extra variables; its exit code, -1 when it did
// not start, -2 when it did not end within a minute, -3 when it crashed.
inline int runProgram(const QStringList& args, const std::string& settingsStore,
                      const std::vector<std::pair<QString, QString>>& extra, QByteArray* err = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KORVANE_REGISTRY", QString::fromStdString(settingsStore));
    for (const auto& [name, value] : extra) env.insert(name, value);
    p.setProcessEnvironment(env);
    p.start(KV_MZAMAN, args);
    if (!p.waitForStarted(10000)) return -1;
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
        p.kill();
        p.waitForFinished();
        return -2;
    }
    if (err) *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

// The process-registry names of one test (KORVANE_SHM_PREFIX and
// KORVANE_RUNTIME_DIR), set while it lives so that the test's application,
// and the programs the test starts, never meet another test's or the user's
// programs. The shared table is removed at the end.
class ScopedRegistryNames {
public:
    explicit ScopedRegistryNames(const TempDir& tmp) {
        config_.prefix = "kvdesigner." + std::to_string(::getpid()) + "." +
                         std::filesystem::path(tmp.path()).filename().string() + ".";
        config_.runtimeDir = tmp.file("run");
        set("KORVANE_SHM_PREFIX", config_.prefix, oldPrefix_);
        set("KORVANE_RUNTIME_DIR", config_.runtimeDir.string(), oldDir_);
    }
    ~ScopedRegistryNames() {
        ::shm_unlink(config_.sharedMemoryName().c_str());
        restore("KORVANE_SHM_PREFIX", oldPrefix_);
        restore("KORVANE_RUNTIME_DIR", oldDir_);
    }
    ScopedRegistryNames(const ScopedRegistryNames&) = delete;
    ScopedRegistryNames& operator=(const ScopedRegistryNames&) = delete;

    const desktop::RegistryConfig& config() const { return config_; }

private:
    static void set(const char* name, const std::string& value, std::optional<std::string>& old) {
        if (const char* v = std::getenv(name)) old = v;
        ::setenv(name, value.c_str(), 1);
    }
    static void restore(const char* name, const std::optional<std::string>& old) {
        if (old) ::setenv(name, old->c_str(), 1);
        else ::unsetenv(name);
    }
    desktop::RegistryConfig config_;
    std::optional<std::string> oldPrefix_, oldDir_;
};

class ShellTest : public ::testing::Test {
protected:
    TempDir tmp{"designer"};
    ScopedRegistryNames registryNames{tmp};  // before the application reads them
    DesignerApplication app{tmp.file("registry")};
    std::unique_ptr<CMainFrame> frame;
    ScriptedAsker* asker = nullptr;

    void SetUp() override {
        frame = std::make_unique<CMainFrame>(app);
        auto a = std::make_unique<ScriptedAsker>();
        asker = a.get();
        frame->setAsker(std::move(a));
        frame->resize(1024, 700);
    }
    void TearDown() override { frame.reset(); }

    // A system file with the given devices (type, name), slots 0, 1, ...
    QString makeSystem(const std::string& name, const std::vector<std::pair<int, std::string>>& devices) {
        const std::string path = tmp.file(name);
        auto system = model::SystemFile::create(path);
        for (const auto& [type, deviceName] : devices) system.addDevice(model::newDevice(type), deviceName);
        return QString::fromStdString(path);
    }
};

}  // namespace kv::designer::test
