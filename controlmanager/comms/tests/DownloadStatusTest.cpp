/*
 * Tests that the download status list compares each device's saved or open contents against the
 * digest recorded at its last send. A device never sent needs updating, and recording the current
 * digest makes it up to date. A rename keeps it up to date, while an unsaved edit in an open
 * document marks it as needing an update until markSent.
 */
#include "comms/DownloadStatus.h"

#include "compiler/Transfer.h"
#include "model/SystemFile.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

namespace kv::comms {
namespace {

using model::SlotPlace;

// Builds a one-step macro with the given delay, so changing the seconds is enough to change the
// device's contents.
model::Macro delayMacro(std::uint8_t seconds) {
    model::Macro m;
    m.append(model::MacroStep(model::kStepDelay, {seconds, 0}));
    return m;
}

TEST(DownloadStatus, FollowsSendsEditsAndNotNames) {
    TempDir dir;
    model::SystemDocument system(model::SystemFile::create(dir.file("house.mza")));
    const int slot = system.addNewDevice(model::kDeviceTypeMZA1, "Den", dir.path());
    const SlotPlace key{"Press", model::kButtonGroupKey, 5};
    system.openDevice(slot).setMacro(key, delayMacro(2));
    system.saveDevice(slot);
    system.closeDevice(slot);

    DownloadStatusList list(system);
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_STREQ(statusText(list.row(slot)->status), "Needs Updating");  // never sent
    EXPECT_EQ(system.openedDevice(slot), nullptr) << "a document opened only for the list stays closed";

    // The digest is computed from the device as saved in the file, which is the same content the
    // list compares against.
    system.recordDownload(slot, compiler::ComputeImageDigest(system.file().openDevice(slot)), 1700000000);
    list.refresh();
    EXPECT_STREQ(statusText(list.row(slot)->status), "Up To Date");

    system.renameDevice(slot, "Family Room");
    list.refresh();
    EXPECT_EQ(list.row(slot)->status, DeviceStatus::UpToDate);
    EXPECT_EQ(list.row(slot)->deviceName, "Family Room");

    // An unsaved edit in an open document counts, and the document stays open.
    system.openDevice(slot).setMacro(key, delayMacro(3));
    list.refresh();
    EXPECT_EQ(list.row(slot)->status, DeviceStatus::NeedsUpdating);
    ASSERT_NE(system.openedDevice(slot), nullptr);
    list.markSent(slot);
    EXPECT_EQ(list.row(slot)->status, DeviceStatus::UpToDate);
    // A slot holding no device has no row.
    EXPECT_EQ(list.row(slot + 1), nullptr);
}

}  // namespace
}  // namespace kv::comms
