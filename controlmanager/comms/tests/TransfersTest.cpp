// The transfer workflows against the simulated units (korvane-sim as a real
// process, reached through the simulator HID backend and CUSBHIDManager).
// What a unit holds is read from its state folder.
#include "comms/DownloadStatus.h"
#include "comms/DeviceFamily.h"
#include "comms/Messages.h"
#include "comms/Transfers.h"
#include "comms/UsbUnitPort.h"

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
#include <fstream>

namespace kv::comms {
namespace {

model::Macro delayMacro(std::uint8_t seconds) {
    model::Macro m;
    m.append(model::MacroStep(model::kStepDelay, {seconds, 0}));
    m.append(model::MacroStep(model::kStepInternal, {1, 0, 2, 3}));
    return m;
}

class TransfersTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_ = std::make_unique<model::SystemDocument>(model::SystemFile::create(dir_.file("house.mza")));
        slot_ = system_->addNewDevice(model::kDeviceTypeMZA1, "Den", dir_.path());
        auto& doc = system_->openDevice(slot_);
        for (std::uint32_t key : {1u, 2u, 77u}) doc.setMacro({"Press", model::kButtonGroupKey, key}, delayMacro(std::uint8_t(key % 9)));
        system_->saveDevice(slot_);
        system_->closeDevice(slot_);
    }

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
        std::snprintf(name, sizeof name, "state/%s/region-%02X.bin", unit.c_str(), region);
        return test::readFileBytes(dir_.file(name));
    }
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
    EXPECT_EQ(held("100B", 0x80), set.generalData);
    for (int b = 0; b < compiler::kBankCount; ++b) {
        if (set.banks[std::size_t(b)].empty()) continue;
        EXPECT_EQ(held("100B", b), set.banks[std::size_t(b)]) << "bank " << b;
    }
    EXPECT_EQ(progress.state().operation, "Sending system info...");
    EXPECT_EQ(progress.state().percent, 100);
    EXPECT_EQ(system_->file().record(slot_).digest, compiler::ComputeImageDigest(device));
    EXPECT_NE(system_->file().record(slot_).lastDownloaded, 0);
    EXPECT_EQ(system_->openedDevice(slot_), nullptr);

    // The same program sent again stays up to date; one edited step does not.
    ASSERT_TRUE(SendToDevice(*system_, slot_, *port_, progress, prompts_));
    DownloadStatusList status(*system_);
    EXPECT_EQ(status.row(slot_)->status, DeviceStatus::UpToDate);
    system_->openDevice(slot_).setMacro({"Press", model::kButtonGroupKey, 2}, delayMacro(5));
    status.refresh();
    EXPECT_EQ(status.row(slot_)->status, DeviceStatus::NeedsUpdating);

    // And it comes back as it was sent.
    const ReceivedProgram back = ReceiveFromDevice(model::kDeviceTypeMZA1, *port_, progress, prompts_);
    EXPECT_FALSE(back.rebuilt);
    EXPECT_EQ(back.designName, "Den");
    EXPECT_EQ(model::writeDeviceStream(back.device), model::writeDeviceStream(device));
    EXPECT_EQ(progress.state().operation, "Receiving Bank 1...");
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
    EXPECT_EQ(held("100B", 0x80), Bytes(compiler::kGeneralDataSize, 0));
    EXPECT_EQ(system_->file().record(slot_).lastDownloaded, 0);
    EXPECT_EQ(system_->file().record(slot_).digest, (std::array<std::uint8_t, 20>{}));

    startUnits();  // plugged in again
    ASSERT_TRUE(SendToDevice(*system_, slot_, *port_, progress, prompts_));
    EXPECT_NE(held("100B", 0x80), Bytes(compiler::kGeneralDataSize, 0));
}

TEST_F(TransfersTest, NoUnitAsksForTheCableAndCancelSendsNothing) {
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
    EXPECT_FALSE(std::filesystem::exists(dir_.file("state/100B")));

    // Receiving: the keypad present decides the type; 26502 when none is.
    EXPECT_EQ(presentDeviceType(*port_, prompts_), model::kDeviceTypeK2210);
    startUnits({"--no-controller", "--no-keypad"});
    int questions = 0;
    prompts_.confirm = [&](const Message& m) { EXPECT_EQ(m.id, kMsgConnectDevice); ++questions; return true; };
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
    putBE16(&general[compiler::kUsedLengthOffset], 0x9000);  // longer than a bank
    hold("100B", 0x80, general);
    startUnits();
    EXPECT_EQ(messageOf(), kMsgCommsFailed);

    putBE16(&general[compiler::kUsedLengthOffset], 3000);
    for (int b = 1; b < 6; ++b) putBE16(&general[compiler::kUsedLengthOffset + 2 * b], 0);
    hold("100B", 0x80, general);
    hold("100B", 0, Bytes(3000, 0xA7));
    startUnits();
    bool noticed = false;
    prompts_.notify = [&](const Message&) { noticed = true; };
    EXPECT_NE(messageOf(), 0);
    EXPECT_FALSE(noticed) << "no rebuilt design is announced when none comes";
}

TEST_F(TransfersTest, FirmwareGoesBankByBankThenTheStartCodeAndTheEnd) {
    startUnits({"--no-keypad"});
    Bytes bank(4000);
    for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = std::uint8_t(i * 13);
    const Bytes file = packFirmware(19, 0, 1, {std::nullopt, bank, std::nullopt});
    CommunicationsProgress progress;
    std::vector<int> messages;
    prompts_.confirm = [&](const Message& m) { messages.push_back(m.id); return true; };
    prompts_.notify = [&](const Message& m) { messages.push_back(m.id); };
    ASSERT_TRUE(UpdateFirmware(file, {1, 0}, "MZAMan", *port_, progress, prompts_));
    EXPECT_EQ(messages, (std::vector<int>{kMsgFirmwareWillErase, kMsgUnplugForFirmware}));
    EXPECT_EQ(held("100B", 0x80), Bytes(compiler::kGeneralDataSize, 0));
    EXPECT_EQ(held("100B", 1), bank);
    Bytes start(kFirmwareStartCode.begin(), kFirmwareStartCode.end());
    start.push_back(0x02);
    EXPECT_EQ(held("100B", 5), start);
    EXPECT_NE(test::readFile(dir_.file("state/100B/reports.log")).find("end 1"), std::string::npos);
    EXPECT_EQ(progress.state().operation, "Sending New Firmware Bank 5...");

    // Declined, meant for the keypad, or wanting a newer program: nothing goes out.
    const auto before = test::readFile(dir_.file("state/100B/reports.log"));
    prompts_.confirm = [](const Message&) { return false; };
    EXPECT_FALSE(UpdateFirmware(file, {1, 0}, "MZAMan", *port_, progress, prompts_));
    prompts_.confirm = [](const Message&) { return true; };
    EXPECT_THROW(UpdateFirmware(packFirmware(20, 0, 1, {bank, std::nullopt, std::nullopt}), {1, 0}, "MZAMan", *port_,
                                progress, prompts_),
                 MessageError);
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
