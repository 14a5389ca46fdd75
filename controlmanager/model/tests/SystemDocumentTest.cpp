/*
 * SystemDocument wraps a SystemFile, hands out one DeviceDocument per open slot, and tells every
 * subscriber of each change as a SystemChangeEvent of a kind and a slot. A change that is refused,
 * or that changes nothing, announces nothing. The tests drive one document through a list of
 * steps, then check how open documents save back, duplicate and delete. They also check that Save
 * All writes all modified documents in one commit.
 */
#include "model/SystemDocument.h"

#include "base/MessageError.h"
#include "model/DeviceStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv::model {
namespace {

namespace fs = std::filesystem;

// Read back from the file as find(254, 5) in the press group.
const SlotPlace kKey5{kGroupPress, kButtonGroupKey, 5};

class SystemDocumentTest : public ::testing::Test {
protected:
    fs::path dir;
    std::string path;

    // mkdtemp gives each test its own folder; TearDown removes it together with every system file
    // written there.
    void SetUp() override {
        char tmpl[] = "/tmp/sysdoc-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = (dir / "house.mza").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A second system to import from: one keypad in slot 0.
    std::string otherSystem() {
        // f closes when it goes out of scope, and only then can an import open the file.
        const std::string other = (dir / "other.mza").string();
        SystemFile f = SystemFile::create(other);
        f.addDevice(newDevice(kDeviceTypeK2210), "Other Keypad");
        return other;
    }
};

struct Recorder {
    std::vector<SystemChangeEvent> events;
    explicit Recorder(SystemDocument& doc) {
        // The callback holds this, so a Recorder must stay where it was built for as long as the
        // document can announce.
        doc.subscribe([this](const SystemChangeEvent& e) { events.push_back(e); });
    }
};

struct SystemStep {
    const char* name;
    std::function<void(SystemDocument&)> change;
    std::optional<SystemChangeEvent> announced;  // nullopt: refused, nothing announced
};

TEST_F(SystemDocumentTest, EveryChangeIsAnnouncedWithItsSlotAndRefusalsAreNot) {
    const std::string other = otherSystem();
    DeviceData systemController = newDevice(kDeviceTypeMZA1);
    // Type 11 makes a system controller; type 21 is another controller type, so it is refused once
    // 11 is present.
    systemController.deviceType = 11;
    DeviceData refusedBesideIt = systemController;
    refusedBesideIt.deviceType = 21;
    JobInfo job;
    job[JobField::Client] = "Smith";

    // One system, changed step after step.
    const std::vector<SystemStep> steps = {
        {"add new", [](SystemDocument& s) { s.addNewDevice(kDeviceTypeMZA1, "Main", "/nonexistent"); },
         SystemChangeEvent{SystemChange::DeviceAdded, 0}},
        {"add", [](SystemDocument& s) { s.addDevice(newDevice(kDeviceTypeK2210), "Keypad"); },
         SystemChangeEvent{SystemChange::DeviceAdded, 1}},
        {"rename", [](SystemDocument& s) { s.renameDevice(1, "Hall"); },
         SystemChangeEvent{SystemChange::DeviceRenamed, 1}},
        {"rename to the same name", [](SystemDocument& s) { s.renameDevice(1, "Hall"); }, std::nullopt},
        {"open", [](SystemDocument& s) { s.openDevice(1); }, SystemChangeEvent{SystemChange::DeviceOpened, 1}},
        {"open again", [](SystemDocument& s) { s.openDevice(1); }, std::nullopt},
        {"save", [](SystemDocument& s) { s.saveDevice(1); }, SystemChangeEvent{SystemChange::DeviceSaved, 1}},
        {"save a device that is not open", [](SystemDocument& s) { s.saveDevice(0); }, std::nullopt},
        {"duplicate", [](SystemDocument& s) { s.duplicateDevice(1, "Hall 2"); },
         SystemChangeEvent{SystemChange::DeviceAdded, 2}},
        {"download", [](SystemDocument& s) { s.recordDownload(0, {1, 2, 3}, 1700000000); },
         SystemChangeEvent{SystemChange::DeviceDownloaded, 0}},
        {"job info", [&](SystemDocument& s) { s.saveJobInfo(job); },
         SystemChangeEvent{SystemChange::JobInfoChanged, -1}},
        {"close", [](SystemDocument& s) { s.closeDevice(1); }, SystemChangeEvent{SystemChange::DeviceClosed, 1}},
        {"delete", [](SystemDocument& s) { s.deleteDevice(2); }, SystemChangeEvent{SystemChange::DeviceDeleted, 2}},
        {"rename a free slot", [](SystemDocument& s) { s.renameDevice(2, "Gone"); }, std::nullopt},
        {"import into the freed slot", [&](SystemDocument& s) { s.importDevice(other, 0); },
         SystemChangeEvent{SystemChange::DeviceAdded, 2}},
        {"add a system controller", [&](SystemDocument& s) { s.addDevice(systemController, "Hub"); },
         SystemChangeEvent{SystemChange::DeviceAdded, 3}},
        {"add one the rule refuses", [&](SystemDocument& s) { EXPECT_FALSE(s.addDevice(refusedBesideIt, "No")); },
         std::nullopt},
    };

    // Two recorders check that every subscriber hears the same events in the same order.
    SystemDocument system(SystemFile::create(path));
    Recorder first(system), second(system);
    for (const SystemStep& step : steps) {
        SCOPED_TRACE(step.name);
        // The count before the step isolates the events of this step alone.
        const std::size_t heard = first.events.size();
        try {
            step.change(system);
        } catch (const MessageError&) {
            // A refused step may throw MessageError instead of returning, but either way it must
            // announce nothing.
            EXPECT_FALSE(step.announced) << "refused";
        }
        const std::vector<SystemChangeEvent> now(first.events.begin() + std::ptrdiff_t(heard), first.events.end());
        // Each accepted step announces exactly one event. For example, importing after the delete
        // announces DeviceAdded for slot 2, the lowest free slot, and job info announces slot -1.
        EXPECT_EQ(now, step.announced ? std::vector{*step.announced} : std::vector<SystemChangeEvent>{});
    }
    EXPECT_EQ(second.events, first.events);
    EXPECT_EQ(system.file().record(1).deviceName, "Hall");
    // An import keeps the source device's name.
    EXPECT_EQ(system.file().record(2).deviceName, "Other Keypad");
    EXPECT_EQ(system.file().jobInfo(), job);
}

TEST_F(SystemDocumentTest, DeviceDocumentsOpenFromTheirSlotsAndSaveBack) {
    {
        SystemDocument system(SystemFile::create(path));
        system.addNewDevice(kDeviceTypeMZA1, "Main", "/nonexistent");
        DeviceDocument& doc = system.openDevice(0);
        // Opening an already open slot returns the same document.
        EXPECT_EQ(&system.openDevice(0), &doc);
        doc.setSlotText(kKey5, "Saved");
        system.saveAllDevices();
        EXPECT_FALSE(doc.modified());
        // saveAllDevices wrote the edit into the file and cleared modified.
        EXPECT_EQ(system.file().openDevice(0).group(kGroupPress)->find(254, 5)->text, "Saved");

        // A duplicate takes the open document's program, unsaved edits too.
        doc.setSlotText(kKey5, "Unsaved");
        const int copy = system.duplicateDevice(0, "Copy");
        EXPECT_EQ(system.file().openDevice(copy).group(kGroupPress)->find(254, 5)->text, "Unsaved");

        // Deleting an open device: its listeners hear of it while the
        // document still exists, and may close the slot in answer.
        int closed = 0;
        system.subscribe([&](const SystemChangeEvent& e) {
            if (e.kind == SystemChange::DeviceClosed) ++closed;
            if (e.kind == SystemChange::DeviceDeleted) {
                EXPECT_EQ(system.openedDevice(e.slot), nullptr);
                EXPECT_EQ(doc.slot(kKey5)->text, "Unsaved");  // still alive
                system.closeDevice(e.slot);
            }
        });
        // Both slots are open when slot 0 is deleted.
        system.openDevice(copy);
        system.deleteDevice(0);
        // Closing the deleted slot from inside the listener finds nothing open, so no DeviceClosed
        // is announced.
        EXPECT_EQ(closed, 0);
        // Only the copy stays open.
        EXPECT_EQ(system.openSlots(), std::vector<int>{copy});
    }
    SystemFile reopened = SystemFile::open(path);
    // The copy took slot 1, and slot 0 stays free in the reopened file.
    EXPECT_EQ(reopened.record(1).deviceName, "Copy");
    EXPECT_FALSE(reopened.inUse(0));
}

}  // namespace
}  // namespace kv::model

namespace kv::model {
namespace {

// Save All writes every modified document in one commit: a listener of the
// first DeviceSaved already finds all of them saved in the file; a failed
// commit saves none and announces nothing.
TEST_F(SystemDocumentTest, SaveAllSavesEveryModifiedDocumentAtOnce) {
    SystemDocument system(SystemFile::create(path));
    for (const char* name : {"A", "B", "C"}) system.addNewDevice(kDeviceTypeMZA1, name, "/nonexistent");
    for (int slot : {0, 1, 2}) system.openDevice(slot);
    system.openDevice(0).setSlotText(kKey5, "zero");
    system.openDevice(2).setSlotText(kKey5, "two");
    const auto unsaved = system.file().record(1).lastSaved;

    // With the folder moved away the commit fails, because the new file cannot be written beside
    // the old one.
    const fs::path away = dir.parent_path() / (dir.filename().string() + "-away");
    fs::rename(dir, away);
    Recorder failed(system);
    EXPECT_THROW(system.saveAllDevices(), MessageError);
    fs::rename(away, dir);
    EXPECT_TRUE(failed.events.empty());
    // The failed commit leaves the edited documents modified.
    EXPECT_TRUE(system.openedDevice(0)->modified());
    EXPECT_TRUE(system.openedDevice(2)->modified());

    std::vector<SystemChangeEvent> heard;
    system.subscribe([&](const SystemChangeEvent& e) {
        heard.push_back(e);
        if (heard.size() != 1) return;
        // Devices are read from the file as it is now.
        const SystemFile& onDisk = system.file();
        EXPECT_EQ(onDisk.openDevice(0).group(kGroupPress)->find(254, 5)->text, "zero");
        EXPECT_EQ(onDisk.openDevice(2).group(kGroupPress)->find(254, 5)->text, "two");
        EXPECT_FALSE(system.openedDevice(2)->modified());
    });
    system.saveAllDevices();
    // Slot 1 was opened but not edited, so only slots 0 and 2 are saved and announced, here in
    // slot order.
    EXPECT_EQ(heard, (std::vector<SystemChangeEvent>{{SystemChange::DeviceSaved, 0}, {SystemChange::DeviceSaved, 2}}));
    EXPECT_EQ(system.file().record(1).lastSaved, unsaved) << "the unmodified document is not saved";
    system.saveAllDevices();
    EXPECT_EQ(heard.size(), 2u) << "nothing modified: nothing saved";
}

}  // namespace
}  // namespace kv::model
