// A macro editor over a new controller document, with settings in a
// temporary file, a process registry of the test's own and an asker that
// records what it is shown and answers from a script.
#pragma once

#include "designer/macroeditor/MacroEditorController.h"
#include "desktop/ProcessRegistry.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "ircode/HexText.h"
#include "ircode/Library.h"
#include "model/DeviceData.h"
#include "model/DeviceDocument.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace kv::designer::macroeditor::test {

// Counts beeps and records each message number and text shown. It answers questions from scripted
// queues and throws logic_error when a question arrives with no answer queued, so an unexpected
// prompt fails the test.
class RecordingAsker : public MacroEditorAsker {
public:
    int beeps = 0;
    std::vector<int> shown;             // message numbers, in order
    std::vector<std::string> texts;     // their texts
    std::deque<model::RepeatConflictAnswer> repeatAnswers;
    std::deque<model::CloseAnswer> closeAnswers;
    std::vector<int> asked;             // numbers of the questions asked

    void beep() override { ++beeps; }
    void show(const MessageError& m) override {
        shown.push_back(m.id());
        texts.push_back(m.what());
    }
    model::RepeatConflictAnswer askRepeatConflict(const std::string&) override {
        // The repeat-conflict call carries no number, so 21259 is recorded for it.
        asked.push_back(21259);
        if (repeatAnswers.empty()) throw std::logic_error("unexpected 21259");
        auto a = repeatAnswers.front();
        repeatAnswers.pop_front();
        return a;
    }
    model::CloseAnswer askCloseFinding(int id, const std::string&) override {
        asked.push_back(id);
        if (closeAnswers.empty()) throw std::logic_error("unexpected question " + std::to_string(id));
        auto a = closeAnswers.front();
        closeAnswers.pop_front();
        return a;
    }
};

// Hex text for the two library functions, read by readHexText in makeLibrary.
inline const char* const kPowerHex = "0000 006D 0000 0002 0156 00AB 0015 0040";
inline const char* const kMuteHex = "0000 0070 0000 0002 0150 00A0 0016 0041";

class EditorTest : public ::testing::Test {
protected:
    // dir is declared before store, so dir.file can be used in store's initializer.
    EditorTest() : store(dir.file("settings.txt")), settings(store, std::string(desktop::kDesignerProgramKey)) {
        // Choices are remembered per process, so each test forgets them first to stay independent
        // of test order.
        MacroEditorController::forgetRememberedChoices();
        // The pid in the prefix keeps registries of separate test processes apart.
        cfg.prefix = "kvmacroed." + std::to_string(::getpid()) + ".";
        cfg.runtimeDir = dir.file("run");
        cfg.patience = std::chrono::milliseconds(3000);
        std::filesystem::create_directory(cfg.runtimeDir);
        std::filesystem::permissions(cfg.runtimeDir, std::filesystem::perms::owner_all);
        registry = std::make_unique<desktop::ProcessRegistry>(cfg);
    }
    ~EditorTest() override {
        // The registry is destroyed before its shared memory name is unlinked.
        registry.reset();
        ::shm_unlink(cfg.sharedMemoryName().c_str());
    }

    EditorEnvironment env(bool engineering = false) { return {&settings, registry.get(), engineering, &asker}; }

    // Each editor is opened on the press group, index 254, at the given slot number.
    std::unique_ptr<MacroEditorController> open(std::uint32_t slotNumber = 10, bool engineering = false) {
        return std::make_unique<MacroEditorController>(doc, model::SlotPlace{model::kGroupPress, 254, slotNumber},
                                                       env(engineering));
    }

    // An infrared command library with "Acme / TV / T100" (Power, Mute) and
    // "Zeta / Amp / A1" (Power).
    std::string makeLibrary(const std::string& name, std::uint32_t creationFlags = 0) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(ircode::Library::create(path, creationFlags));
        ircode::Library lib(path, ircode::kOpenReadWrite, true);
        auto fn = [](const char* hex, const char* fname, int sustain) {
            ircode::FunctionBlock f = ircode::readHexText(hex);
            f.name = fname;
            // Only Acme's Power is given sustain 1; both Mute and Zeta's Power get 0.
            f.sustain = std::uint8_t(sustain);
            return f;
        };
        EXPECT_TRUE(lib.write(ircode::RemoteRecord{"Acme", "TV", "T100", {fn(kPowerHex, "Power", 1), fn(kMuteHex, "Mute", 0)}}));
        EXPECT_TRUE(lib.write(ircode::RemoteRecord{"Zeta", "Amp", "A1", {fn(kPowerHex, "Power", 0)}}));
        return path;
    }

    TempDir dir{"kvmacroed"};
    desktop::SettingsStore store;
    desktop::Settings settings;
    desktop::RegistryConfig cfg;
    std::unique_ptr<desktop::ProcessRegistry> registry;
    RecordingAsker asker;
    // A new device document of the MZA1 type, with no macros stored at the start.
    model::DeviceDocument doc{model::newDevice(model::kDeviceTypeMZA1)};
};

}  // namespace kv::designer::macroeditor::test
