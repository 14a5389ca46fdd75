// Shared pieces of the library editor's shell tests: a temporary folder with
// its own settings store and process registry, libraries made through the
// engine, and a LibraryUi whose answers the test sets beforehand and whose
// messages it reads afterwards.
#pragma once

#include "codewell/LibraryCommands.h"
#include "codewell/app/CodewellApplication.h"
#include "codewell/app/MainFrame.h"
#include "ircode/Library.h"
#include "testsupport/TempDir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kv::codewell::test {

class ScriptedLibraryUi : public LibraryUi {
public:
    std::vector<int> messages;
    std::optional<std::string> openFile;

    void showMessage(const kv::Message& message, MessageIcon) override { messages.push_back(message.id); }
    bool askYesNo(const std::string&, const kv::Message&, bool) override { return false; }
    std::optional<std::string> chooseSaveFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> chooseOpenFile(const std::string&) override { return openFile; }
    std::optional<std::string> chooseDirectory(const std::string&, const std::string&) override { return std::nullopt; }
    bool editRemote(RemoteDialogMode, const ircode::RemoteKey&,
                    const std::function<void(const ircode::RemoteKey&)>&) override {
        return false;
    }
    ImportConflictAnswer askImportConflict(const ircode::RemoteKey&) override { return ImportConflictAnswer::Cancel; }
    void showImportSuccess(const std::vector<ircode::RemoteKey>&) override {}
    std::vector<ircode::RemoteKey> selectRemotesToExport(const std::vector<ircode::RemoteKey>&) override {
        return {};
    }
};

// A process registry of the test's own, apart from every other run.
inline desktop::RegistryConfig testRegistry(const TempDir& tmp) {
    static std::atomic<int> counter{0};
    desktop::RegistryConfig config;
    config.prefix = "kvcwtest." + std::to_string(QCoreApplication::applicationPid()) + "." +
                    std::to_string(counter++) + ".";
    config.runtimeDir = tmp.file("run");
    config.patience = std::chrono::milliseconds(5000);
    return config;
}

// A function without a code.
inline ircode::FunctionBlock function(const std::string& name) {
    ircode::FunctionBlock f;
    f.name = name;
    return f;
}

class CodewellTest : public ::testing::Test {
protected:
    TempDir tmp{"codewell"};
    desktop::RegistryConfig registryConfig = testRegistry(tmp);
    std::unique_ptr<CodewellApplication> app =
        std::make_unique<CodewellApplication>(tmp.file("registry"), registryConfig);
    std::unique_ptr<CMainFrame> frame;
    ScriptedLibraryUi* ui = nullptr;

    void SetUp() override { makeFrame(); }
    void TearDown() override {
        frame.reset();
        app.reset();
        ::shm_unlink(registryConfig.sharedMemoryName().c_str());
    }

    void makeFrame() {
        frame.reset();
        frame = std::make_unique<CMainFrame>(*app);
        auto scripted = std::make_unique<ScriptedLibraryUi>();
        ui = scripted.get();
        frame->setLibraryUi(std::move(scripted));
        frame->resize(1024, 700);
    }

    // A library holding the given remotes, each with the given functions.
    QString makeLibrary(const std::string& name, const std::vector<ircode::RemoteRecord>& remotes = {}) {
        const std::string path = tmp.file(name);
        EXPECT_TRUE(ircode::Library::create(path, 2));
        {
            ircode::Library library(path, ircode::kOpenReadWrite, false);
            for (const auto& r : remotes) EXPECT_TRUE(library.write(r));
        }
        return QString::fromStdString(path);
    }
};

}  // namespace kv::codewell::test
