// The transfer workflows against the simulated units (korvane-sim as a real
// process, reached through the simulator HID backend and CUSBHIDManager).
// What a unit holds is read from its state folder.
#include "comms/DownloadStatus.h"
#include "comms/DeviceFamily.h"
#include "comms/Messages.h"
#include "comms/Transfers.h"
#include "comms/UsbUnitPort.h"

#include "compiler/DeviceImage.h"
#include "compiler/Messages.h"
#include "compiler/Transfer.h"
#include "model/DeviceStream.h"
#include "model/SampleDevices.h"
#include "model/SystemFile.h"
#include "testsupport/Files.h"
#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <random>

namespace kv::comms {
namespace {

// Two steps, a delay of the given seconds and a fixed internal step, so these macros differ only
// by their delay.
model::Macro delayMacro(std::uint8_t seconds) {
    model::Macro m;
    m.append(model::MacroStep(model::kStepDelay, {seconds, 0}));
    m.append(model::MacroStep(model::kStepInternal, {1, 0, 2, 3}));
    return m;
}

class TransfersTest : public ::testing::Test {
protected:
    // Every test starts from one saved MZA1 device named Den, with macros on keys 1, 2 and 77
    // (delays 1, 2 and 5 seconds from key % 9). The device is closed, so sends read it from the
    // file.
    void SetUp() override {
        system_ = std::make_unique<model::SystemDocument>(model::SystemFile::create(dir_.file("house.mza")));
        slot_ = system_->addNewDevice(model::kDeviceTypeMZA1, "Den", dir_.path());
        auto& doc = system_->openDevice(slot_);
        for (std::uint32_t key : {1u, 2u, 77u}) doc.setMacro({"Press", model::kButtonGroupKey, key}, delayMacro(std::uint8_t(key % 9)));
        system_->saveDevice(slot_);
        system_->closeDevice(slot_);
    }

    // Tears down the port, the backend and the simulator in that order, since the port refers to
    // the backend, which talks to the simulator. The state folder outlives each simulator, which
    // is how the tests unplug and plug in again.
    void startUnits(std::vector<std::string> extra = {}) {
        port_.reset();
        backend_.reset();
        sim_.reset();
        std::vector<std::string> args{"--hid-socket", dir_.file("hid.sock"), "--state", dir_.file("state")};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<test::SimProcess>(KV_SIM, args);
        backend_ = platform::makeSimulatorHidBackend(sim_->hidSocket(), std::chrono::seconds(5));
        port_ = std::make_unique<UsbUnitPort>(*backend_);
    }

    Bytes held(const std::string& unit, int region) const {
        char name[32];
        // Regions are named with two upper-case hex digits, so general data is region-80.bin and
        // bank 1 is region-01.bin.
        std::snprintf(name, sizeof name, "state/%s/region-%02X.bin", unit.c_str(), region);
        return test::readFileBytes(dir_.file(name));
    }
    // Writes a region file, which takes effect only when the next startUnits launches a simulator
    // on it.
    void hold(const std::string& unit, int region, const Bytes& bytes) const {
        char name[32];
        std::snprintf(name, sizeof name, "state/%s/region-%02X.bin", unit.c_str(), region);
        std::filesystem::create_directories(dir_.file("state/" + unit));
        std::ofstream(dir_.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    TempDir dir_{"transfers"};
    std::unique_ptr<model::SystemDocument> system_;
    int slot_ = -1;
    std::unique_ptr<test::SimProcess> sim_;
    std::unique_ptr<platform::HidBackend> backend_;
    std::unique_ptr<UsbUnitPort> port_;
    TransferPrompts prompts_;
};

TEST_F(TransfersTest, ASendPutsTheTransferSetIntoTheUnitAndMakesItUpToDate) {
    startUnits();
    CommunicationsProgress progress;
    ASSERT_TRUE(SendToDevice(*system_, slot_, *port_, progress, prompts_));

    const model::DeviceData device = system_->file().openDevice(slot_);
    const compiler::TransferSet set = compiler::PrepareTransfer(device, "Den");
    // General data lands in region 0x80 and bank b in region b; banks the transfer set leaves
    // empty are not compared.
    EXPECT_EQ(held("100B", 0x80), set.generalData);
    for (int b = 0; b < compiler::kBankCount; ++b) {
        if (set.banks[std::size_t(b)].empty()) continue;
        EXPECT_EQ(held("100B", b), set.banks[std::size_t(b)]) << "bank " << b;
    }
    // The last operation the progress shows is the system info.
    EXPECT_EQ(progress.state().operation, "Sending system info...");
    EXPECT_EQ(progress.state().percent, 100);
    // The send records the digest of the device as saved and a download time, and closes the
    // device again.
    EXPECT_EQ(system_->file().record(slot_).digest, compiler::ComputeImageDigest(device));
    EXPECT_NE(system_->file().record(slot_).lastDownloaded, 0);
    EXPECT_EQ(system_->openedDevice(slot_), nullptr);

    // The same program sent again stays up to date, renamed too; one edited
    // step does not.
    ASSERT_TRUE(SendToDevice(*system_, slot_, *port_, progress, prompts_));
    DownloadStatusList status(*system_);
    EXPECT_EQ(status.row(slot_)->status, DeviceStatus::UpToDate);
    system_->renameDevice(slot_, "Lounge");
    status.refresh();
    EXPECT_EQ(status.row(slot_)->status, DeviceStatus::UpToDate);
    system_->openDevice(slot_).setMacro({"Press", model::kButtonGroupKey, 2}, delayMacro(5));
    status.refresh();
    EXPECT_EQ(status.row(slot_)->status, DeviceStatus::NeedsUpdating);

    // And it comes back as it was sent.
    const ReceivedProgram back = ReceiveFromDevice(model::kDeviceTypeMZA1, *port_, progress, prompts_);
    // Not rebuilt means the design came back as sent, name included.
    EXPECT_FALSE(back.rebuilt);
    EXPECT_EQ(back.designName, "Den");  // the name it was sent under
    // Comparing serialized streams checks every part of the device at once.
    EXPECT_EQ(model::writeDeviceStream(back.device), model::writeDeviceStream(device));
    EXPECT_EQ(progress.state().operation, "Receiving Bank 1...");
}

TEST_F(TransfersTest, ADesignWhoseArchiveDidNotFitComesBackRebuiltToTheSameImage) {
    // Macros of random command bytes compress badly: enough of them leave no
    // room for the archive while the image itself still fits.
    std::mt19937 rng(7);
    auto& doc = system_->openDevice(slot_);
    model::DeviceData device = doc.device();
    std::uint32_t next = 100;
    // Keeps adding 20 keys of 64 random seven-byte direct steps until PrepareTransfer no longer
    // stores the archive.
    while (compiler::PrepareTransfer(device, "Den").archiveStored) {
        for (int k = 0; k < 20; ++k, ++next) {
            model::Macro m;
            for (int step = 0; step < 64; ++step) {
                model::MacroStep st(model::kStepDirect, {0, 0, 0, 0, 0, 0, 0});
                for (int i = 0; i < 7; ++i) st.data[std::size_t(i)] = std::uint8_t(rng());
                m.append(std::move(st));
            }
            // The new keys start at 100, clear of the fixture's keys 1, 2 and 77.
            device.groups[0].find(model::kButtonGroupKey, next)->macro = std::make_unique<model::Macro>(std::move(m));
        }
    }
    // The grown design replaces the open device and is saved, so the send reads it from the file.
    doc.replaceDevice(std::move(device));
    system_->saveDevice(slot_);

    startUnits();
    CommunicationsProgress progress;
    std::vector<int> notices;
    prompts_.notify = [&](const Message& m) { notices.push_back(m.id); };
    ASSERT_TRUE(SendToDevice(*system_, slot_, *port_, progress, prompts_));
    // The send still succeeds and raises only the notice that the archive does not fit.
    EXPECT_EQ(notices, std::vector<int>{compiler::kMsgArchiveDoesNotFit});

    const ReceivedProgram back = ReceiveFromDevice(model::kDeviceTypeMZA1, *port_, progress, prompts_);
    // With no archive on the unit, the receive rebuilds the design from the image and adds a
    // no-title notice, leaving the name empty.
    EXPECT_EQ(notices, (std::vector<int>{compiler::kMsgArchiveDoesNotFit, kMsgNoTitleInformation}));
    EXPECT_TRUE(back.rebuilt);
    EXPECT_EQ(back.designName, "");
    const model::DeviceData sent = system_->file().openDevice(slot_);
    const compiler::DeviceImage a = compiler::BuildImage(sent), b = compiler::BuildImage(back.device);
    // The rebuilt design must match the sent one in every bank's used bytes and in the general
    // data, not in its exact structure.
    for (int k = 0; k < compiler::kBankCount; ++k) {
        const ByteSpan x = a.usedBytes(k), y = b.usedBytes(k);
        EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << "bank " << k;
    }
    EXPECT_EQ(compiler::MakeGeneralData(back.device), compiler::MakeGeneralData(sent));
    // Sent again, the rebuilt design leaves the unit as it was.
    EXPECT_EQ(compiler::ComputeImageDigest(back.device), system_->file().record(slot_).digest);
}

TEST_F(TransfersTest, AnUnpluggedSendLeavesZeroedGeneralDataAndNoRecordThenASecondSendWorks) {
    startUnits({"--unplug-after", "12"});
    CommunicationsProgress progress;
    try {
        SendToDevice(*system_, slot_, *port_, progress, prompts_);
        FAIL() << "the send went through";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.message().id, kMsgCommsFailed);
    }
    // After the failure the unit's general data is all zero, and the file records neither a
    // download time nor a digest.
    EXPECT_EQ(held("100B", 0x80), Bytes(compiler::kGeneralDataSize, 0));
    EXPECT_EQ(system_->file().record(slot_).lastDownloaded, 0);
    EXPECT_EQ(system_->file().record(slot_).digest, (std::array<std::uint8_t, 20>{}));

    startUnits();  // plugged in again
    ASSERT_TRUE(SendToDevice(*system_, slot_, *port_, progress, prompts_));
    // A fresh simulator on the same state folder takes the whole send and fills the general data
    // again.
    EXPECT_NE(held("100B", 0x80), Bytes(compiler::kGeneralDataSize, 0));
}

TEST_F(TransfersTest, NoUnitAsksForTheCableAndCancelSendsNothing) {
    // With no MZA1 unit present, the send asks waitForUnit for the product ids to connect, and
    // returning false ends it.
    startUnits({"--no-controller"});
    CommunicationsProgress progress;
    std::vector<std::uint16_t> asked;
    prompts_.waitForUnit = [&](const std::vector<std::uint16_t>& ids, const std::string& model) {
        asked = ids;
        EXPECT_EQ(model, "MZA1");
        return false;
    };
    EXPECT_FALSE(SendToDevice(*system_, slot_, *port_, progress, prompts_));
    EXPECT_EQ(asked, std::vector<std::uint16_t>{kUsbProductMza1});
    // Nothing was written, since the unit's state folder was never created.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("state/100B")));

    // Receiving: the keypad present decides the type; 26502 when none is.
    EXPECT_EQ(presentDeviceType(*port_, prompts_), model::kDeviceTypeK2210);
    startUnits({"--no-controller", "--no-keypad"});
    int questions = 0;
    prompts_.confirm = [&](const Message& m) { EXPECT_EQ(m.id, kMsgConnectDevice); ++questions; return true; };
    // With neither unit answering, the user is asked once to connect a device, and even after
    // confirming, no type comes back.
    EXPECT_EQ(presentDeviceType(*port_, prompts_), std::nullopt);
    EXPECT_EQ(questions, 1);
}

TEST_F(TransfersTest, ReceivingEmptyOrGarbageGivesItsMessage) {
    startUnits();
    CommunicationsProgress progress;
    auto messageOf = [&] {
        try {
            ReceiveFromDevice(model::kDeviceTypeMZA1, *port_, progress, prompts_);
        } catch (const MessageError& e) {
            return e.message().id;
        }
        return 0;
    };
    EXPECT_EQ(messageOf(), compiler::kMsgAllPagesEmpty);  // a unit never written

    Bytes general(compiler::kGeneralDataSize, 0x5A);
    // A used length of 0x9000 (36864) is more than a bank holds, so the receive fails as a
    // communications failure.
    putBE16(&general[compiler::kUsedLengthOffset], 0x9000);  // longer than a bank
    hold("100B", 0x80, general);
    startUnits();
    EXPECT_EQ(messageOf(), kMsgCommsFailed);

    // Bank 0 claims 3000 bytes and banks 1 to 5 claim none, with 3000 bytes of 0xA7 behind them:
    // well-formed lengths over garbage.
    putBE16(&general[compiler::kUsedLengthOffset], 3000);
    for (int b = 1; b < 6; ++b) putBE16(&general[compiler::kUsedLengthOffset + 2 * b], 0);
    hold("100B", 0x80, general);
    hold("100B", 0, Bytes(3000, 0xA7));
    startUnits();
    bool noticed = false;
    prompts_.notify = [&](const Message&) { noticed = true; };
    // The garbage must be refused with some message and without the rebuilt-design notice.
    EXPECT_NE(messageOf(), 0);
    EXPECT_FALSE(noticed) << "no rebuilt design is announced when none comes";
}

TEST_F(TransfersTest, FirmwareGoesBankByBankThenTheStartCodeAndTheEndAndTheUnitLoadsIt) {
    startUnits({"--no-keypad"});
    CommunicationsProgress progress;
    ASSERT_TRUE(SendToDevice(*system_, slot_, *port_, progress, prompts_));  // a program the update erases

    Bytes bank(4000);
    for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = std::uint8_t(i * 13);
    bank[0] = 2, bank[1] = 7;  // the image's version
    // Product 19, requiring program version 0.01, with only bank 1 present, which makes mask 0x02.
    const Bytes file = packFirmware(19, 0, 1, {std::nullopt, bank, std::nullopt});
    std::vector<int> messages;
    prompts_.confirm = [&](const Message& m) { messages.push_back(m.id); return true; };
    prompts_.notify = [&](const Message& m) { messages.push_back(m.id); };
    ASSERT_TRUE(UpdateFirmware(file, {1, 0}, "MZAMan", *port_, progress, prompts_));
    // The erase warning is confirmed before anything goes out, and the unplug notice follows.
    EXPECT_EQ(messages, (std::vector<int>{kMsgFirmwareWillErase, kMsgUnplugForFirmware}));
    EXPECT_EQ(progress.state().operation, "Sending New Firmware Bank 5...");

    // Zeroed general data, region 1 (4000 bytes), region 5 with the start
    // code and mask 0x02, then the end.
    const std::string log = test::readFile(dir_.file("state/100B/reports.log"));
    // Each search starts where the one before it matched, beginning at the last update, so the
    // steps must appear in this order.
    const std::size_t update = log.rfind("W 00 02 80 01 1F");
    const std::size_t bank1 = log.find("W 00 02 01 0F A0", update);
    const std::size_t region5 = log.find("W 00 02 05 00 09", bank1);
    const std::size_t start = log.find("W 00 00 4B 56 46 57 53 54 52 54 02 CC", region5);
    const std::size_t end = log.find("end 1", start);
    EXPECT_NE(update, std::string::npos);
    // On failure, the log from the update onward is printed.
    EXPECT_NE(end, std::string::npos) << log.substr(update == std::string::npos ? 0 : update);
    EXPECT_EQ(log.find("W 00 02 00 ", update), std::string::npos) << "a bank the file does not hold was written";
    // The unit reports loading from mask 02, the mask of the single bank packed.
    EXPECT_NE(log.find("firmware 2.07 loaded from mask 02; program erased", end), std::string::npos);

    // The unit runs the new firmware, its program is gone, and it stays so
    // when it is started again.
    for (int run = 0; run < 2; ++run) {
        // The 2 and 7 written at the bank's start read back as version 2.07.
        const auto id = CheckFirmwareVersion(kUsbProductMza1, *port_, progress, "MZAMan");
        ASSERT_TRUE(id);
        EXPECT_EQ(id->version, "2.07");
        for (const char* region : {"00", "01", "05", "80"})
            EXPECT_FALSE(std::filesystem::exists(dir_.file(std::string("state/100B/region-") + region + ".bin"))) << region;
        try {
            ReceiveFromDevice(model::kDeviceTypeMZA1, *port_, progress, prompts_);
            ADD_FAILURE() << "a program came back";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.message().id, compiler::kMsgAllPagesEmpty);
        }
        startUnits({"--no-keypad"});
    }

    // Declined, meant for the keypad, or wanting a newer program: nothing goes out.
    const auto before = test::readFile(dir_.file("state/100B/reports.log"));
    prompts_.confirm = [](const Message&) { return false; };
    EXPECT_FALSE(UpdateFirmware(file, {1, 0}, "MZAMan", *port_, progress, prompts_));
    prompts_.confirm = [](const Message&) { return true; };
    // Product type 20 belongs to the K2210, so the update is refused here.
    EXPECT_THROW(UpdateFirmware(packFirmware(20, 0, 1, {bank, std::nullopt, std::nullopt}), {1, 0}, "MZAMan", *port_,
                                progress, prompts_),
                 MessageError);
    // A minimum of 2.0 is above the program's 1.0.
    EXPECT_THROW(UpdateFirmware(packFirmware(19, 2, 0, {bank, std::nullopt, std::nullopt}), {1, 0}, "MZAMan", *port_,
                                progress, prompts_),
                 MessageError);
    EXPECT_EQ(test::readFile(dir_.file("state/100B/reports.log")), before);
}

}  // namespace
}  // namespace kv::comms

namespace kv::comms {
namespace {

TEST_F(TransfersTest, TheFirmwareVersionIsReadFromTheIdentificationBlock) {
    startUnits({"--maker", "Korvane Audio", "--firmware", "2.07"});
    CommunicationsProgress progress;
    // Asking by the K2210 product id reads the keypad's identification, with the --maker string
    // coming back whole, space included.
    const auto keypad = CheckFirmwareVersion(kUsbProductK2210, *port_, progress, "MZAMan");
    ASSERT_TRUE(keypad);
    EXPECT_EQ(keypad->maker, "Korvane Audio");
    EXPECT_EQ(keypad->product, "K2210");
    EXPECT_EQ(keypad->version, "2.07");
    EXPECT_EQ(keypad->deviceType, 20);
    EXPECT_EQ(progress.state().operation, "Checking version...");
}

}  // namespace
}  // namespace kv::comms
