/*
 * SystemFile keeps a system of up to 25 devices in a compound file. The file holds a directory
 * stream of a 38-byte header and one 430-byte record per slot, a job info stream, and one device
 * stream per slot in use, named by its four-digit index. Opening reads only the directory and the
 * job info; a device stream is read when its device is opened. A change is committed as a new file
 * renamed over the old one, so a failed, cancelled or killed change leaves the old content both on
 * disk and in memory. The tests also cover converting older directories, the system-controller
 * rule, templates for new devices, import and copy, and the texts of the messages that errors
 * carry.
 */
#include "model/SystemFile.h"

#include "ChunkBuilder.h"
#include "model/CompoundByteStream.h"
#include "model/DeviceStream.h"
#include "model/ModelMessages.h"
#include "model/SystemMessages.h"
#include "platform/CompoundFile.h"
#include "testsupport/Cancel.h"

#include <gtest/gtest.h>

#include "testsupport/Files.h"
#include "testsupport/TempDir.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace kv::model {
namespace {

namespace fs = std::filesystem;
using platform::CompoundFile;

using TempFolder = kv::TempDir;

// Reads the whole file at path into Bytes.
Bytes readFile(const std::string& path) { return kv::test::readFile<Bytes>(path); }

// The message number of the MessageError that f throws.
int messageOf(const std::function<void()>& f) {
    // An exception of any other type passes through.
    try {
        f();
    } catch (const MessageError& e) {
        return e.id();
    }
    ADD_FAILURE() << "no MessageError thrown";
    return -1;
}

// Equal programs: the identity is not stored, so a device read back has a
// new one.
bool sameProgram(const DeviceData& a, DeviceData b) {
    // b is taken by value so that its identity can be overwritten before comparing.
    b.identity = a.identity;
    return a == b;
}

// A small device with distinguishing content (no groups: quick to write
// many times).
DeviceData smallDevice(int type, const std::string& zone1) {
    DeviceData d = DeviceData::create(type);
    d.zoneNames[0] = zone1;
    return d;
}

// Answers yes to every question about converting an older file.
const ConfirmConversion kYes = [](const std::string&) { return true; };

std::string gsfList(const std::string& path) {
    std::string out;
    // The path goes in single quotes for the shell, and stderr joins stdout; the output is empty
    // when the command cannot be started.
    FILE* p = ::popen(("gsf list '" + path + "' 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

// command -v succeeds only when gsf is on PATH.
bool haveGsf() { return std::system("command -v gsf >/dev/null 2>&1") == 0; }

// CompoundByteStream adapts a compound-file stream to ByteStream; once the stream is removed from
// the file, every operation on the adapter fails instead of reaching it.
TEST(CompoundByteStream, CarriesDeviceStreamsAndReportsStorageFailures) {
    TempFolder dir;
    std::string path = dir.file("a.mza");
    DeviceData device = newDevice(kDeviceTypeK2210);
    {
        auto cf = CompoundFile::create(path);
        CompoundByteStream s(cf.createStream("S"));
        writeDeviceStream(device, s);
        // The stream holds exactly as many bytes as the in-memory serialization of the same
        // device.
        EXPECT_EQ(s.size(), writeDeviceStream(device).size());
        EXPECT_FALSE(s.seek(s.size() + 1)) << "no seeking past the end";
        ASSERT_TRUE(s.seek(0));
        EXPECT_TRUE(sameProgram(device, readDeviceStream(s)));
        cf.commit();

        cf.removeStream("S");
        std::uint8_t b = 0;
        EXPECT_EQ(s.read(&b, 1), 0u);
        EXPECT_FALSE(s.write(&b, 1));
        EXPECT_FALSE(s.seek(0));
        try {
            readDeviceStream(s);
            ADD_FAILURE() << "read from a deleted stream";
        } catch (const PersistError& e) {
            // Reading a removed stream ends as kReadFailed.
            EXPECT_EQ(e.code(), PersistError::kReadFailed);
        }
    }
    auto ro = CompoundFile::open(path, CompoundFile::Access::ReadOnly);
    CompoundByteStream s(ro.openStream("S"));
    EXPECT_TRUE(sameProgram(device, readDeviceStream(s)));
    ASSERT_TRUE(s.seek(0));
    try {
        writeDeviceStream(device, s);
        ADD_FAILURE() << "wrote into a file opened read-only";
    } catch (const PersistError& e) {
        // In a file opened read-only, writing surfaces as kWriteFailed.
        EXPECT_EQ(e.code(), PersistError::kWriteFailed);
    }
}

TEST(SystemFile, DirectoryRecordsHaveTheirFixedLayout) {
    DirectoryRecord r;
    r.inUse = true;
    r.deviceType = 19;
    r.directoryText = "dir";
    r.modelName = "MZA1";
    r.deviceName = std::string(130, 'n');  // longer than the field
    r.digest[0] = 0xAA;
    r.digest[19] = 0xBB;
    r.lastSaved = 0x0102030405060708;
    r.lastDownloaded = -2;
    r.reserved[127] = 0x77;
    Bytes b = encodeDirectory({DirectoryRecord{}, r});
    // 38 header bytes and two 430-byte records; the first record holds only defaults.
    ASSERT_EQ(b.size(), 38u + 2 * 430u);
    EXPECT_EQ(getLE32(&b[0]), 0xBEEFF00Du);
    // The header ends with the record count, a 16-bit value at 36.
    EXPECT_EQ(getLE16(&b[36]), 2u);
    // Offsets in the second record: the in-use byte at 0, the type at 1, a 32-bit field at 5 left
    // 0, the directory text at 9, the model name at 73, the device name at 137 and the 20-byte
    // digest at 265. Then come the 64-bit lastSaved and lastDownloaded at 285 and 293, each low
    // word first.
    const std::uint8_t* p = &b[38 + 430];
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(getLE32(p + 1), 19u);
    EXPECT_EQ(getLE32(p + 5), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 9)), "dir");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 73)), "MZA1");
    // The name field keeps at most 127 characters, so the 130-character name loses three.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 137)), std::string(127, 'n'));
    EXPECT_EQ(p[265], 0xAA);
    EXPECT_EQ(p[284], 0xBB);
    EXPECT_EQ(getLE32(p + 285), 0x05060708u);
    EXPECT_EQ(getLE32(p + 289), 0x01020304u);
    // -2 is stored in two's complement, so the low word reads FFFFFFFE.
    EXPECT_EQ(getLE32(p + 293), 0xFFFFFFFEu);
    EXPECT_EQ(p[301], 0);
    // reserved[127] lands on the record's last byte, 429.
    EXPECT_EQ(p[429], 0x77);

    auto back = decodeDirectory(b);
    ASSERT_EQ(back.size(), 2u);
    // The decoded name is the cut one, so r is cut the same way before comparing.
    r.deviceName.resize(127);
    EXPECT_EQ(back[1], r);
    EXPECT_EQ(back[0], DirectoryRecord{});

    // A changed magic value, a size one byte short of what the count promises, and a buffer
    // shorter than the header are each rejected with kMsgUnrecoverableInFile.
    Bytes badMagic = b;
    badMagic[0] ^= 1;
    Bytes shortRecords(b.begin(), b.end() - 1);
    for (const Bytes& bad : {badMagic, shortRecords, Bytes(b.begin(), b.begin() + 37)})
        EXPECT_EQ(messageOf([&] { decodeDirectory(bad); }), kMsgUnrecoverableInFile);
}

TEST(SystemFile, NewFileHoldsAnEmptyDirectoryAndJobInfoAndOpensAgain) {
    TempFolder dir;
    std::string path = dir.file("new.mza");
    { SystemFile::create(path); }
    {
        auto cf = CompoundFile::open(path, CompoundFile::Access::ReadOnly);
        // A new file holds only these two streams; device streams appear as devices are added.
        EXPECT_EQ(cf.streamNames(), (std::vector<std::string>{"Job Info", "KVO Data Directory V2"}));
        Bytes directory = cf.openStream(kDirectoryStreamV2).readAll();
        // The empty directory is the header alone: the magic value and a count of zero.
        Bytes expect(38, 0);
        putLE32(expect.data(), 0xBEEFF00D);
        EXPECT_EQ(directory, expect);
    }
    auto sys = SystemFile::open(path);
    EXPECT_EQ(sys.slotCount(), 0);
    EXPECT_EQ(sys.jobInfo(), JobInfo{});
}

TEST(SystemFile, DevicesSurviveReopenWithTheirDirectoryRecords) {
    TempFolder dir;
    std::string path = dir.file("s.mza");
    DeviceData controller = newDevice(kDeviceTypeMZA1);
    controller.directoryText = "Main rack";
    controller.zoneNames[2] = "Kitchen";
    DeviceData keypad = newDevice(kDeviceTypeK2210);
    // lastSaved comes from the clock, so it must lie between these two readings in seconds.
    auto before = std::time(nullptr);
    {
        auto sys = SystemFile::create(path);
        EXPECT_EQ(sys.addDevice(controller, "Controller"), 0);
        EXPECT_EQ(sys.addDevice(keypad, "Den keypad"), 1);
    }
    auto after = std::time(nullptr);
    std::int64_t keypadSaved = 0;
    {
        auto sys = SystemFile::open(path);
        ASSERT_EQ(sys.slotCount(), 2);
        const auto& r0 = sys.record(0);
        EXPECT_TRUE(r0.inUse);
        EXPECT_EQ(r0.deviceType, 19u);
        EXPECT_EQ(r0.modelName, "MZA1");
        EXPECT_EQ(r0.directoryText, "Main rack");
        EXPECT_EQ(r0.deviceName, "Controller");
        EXPECT_GE(r0.lastSaved, before);
        EXPECT_LE(r0.lastSaved, after);
        // A device not yet downloaded has lastDownloaded 0.
        EXPECT_EQ(r0.lastDownloaded, 0);
        EXPECT_EQ(sys.record(1).modelName, "K2210");
        keypadSaved = sys.record(1).lastSaved;
        EXPECT_TRUE(sameProgram(controller, sys.openDevice(0)));
        EXPECT_TRUE(sameProgram(keypad, sys.openDevice(1)));

        controller.zoneNames[2] = "Pantry";
        sys.saveDevice(0, controller);
        std::array<std::uint8_t, 20> digest{};
        digest[3] = 9;
        // recordDownload stores both the digest and the time it is given.
        sys.recordDownload(1, digest, 1700000000);
        sys.renameDevice(1, "Hall keypad");
    }
    auto sys = SystemFile::open(path);
    EXPECT_TRUE(sameProgram(controller, sys.openDevice(0)));
    EXPECT_EQ(sys.record(1).deviceName, "Hall keypad");
    EXPECT_EQ(sys.record(1).lastDownloaded, 1700000000);
    EXPECT_EQ(sys.record(1).digest[3], 9);
    EXPECT_EQ(sys.record(1).lastSaved, keypadSaved) << "only a save moves the last-saved time";

    // Operations on slots outside the system carry the model's own number.
    for (auto op : std::vector<std::function<void()>>{
             [&] { sys.openDevice(2); }, [&] { sys.saveDevice(-1, keypad); }, [&] { sys.deleteDevice(7); }}) {
        EXPECT_EQ(messageOf(op), kMsgSlotOutsideSystem);
    }
}

// Deleting removes a slot's stream but keeps its record, marked not in use, so later slots keep
// their index. The next add takes the lowest free slot before it appends.
TEST(SystemFile, FreedSlotsKeepTheirIndexAndAreReusedFirst) {
    TempFolder dir;
    std::string path = dir.file("reuse.mza");
    {
        auto sys = SystemFile::create(path);
        for (int i = 0; i < 4; ++i)
            sys.addDevice(smallDevice(19, "d" + std::to_string(i)), "Device " + std::to_string(i));
        sys.deleteDevice(2);
    }
    {
        auto cf = CompoundFile::open(path, CompoundFile::Access::ReadOnly);
        // Stream names carry the slot index in four digits.
        EXPECT_FALSE(cf.hasStream("Device Data Stream 0002"));
        EXPECT_TRUE(cf.hasStream("Device Data Stream 0003"));
    }
    auto sys = SystemFile::open(path);
    EXPECT_EQ(sys.slotCount(), 4);
    EXPECT_FALSE(sys.inUse(2));
    EXPECT_EQ(sys.record(2).deviceName, "Device 2") << "a freed record keeps its fields";
    EXPECT_EQ(sys.addDevice(smallDevice(20, "new"), "New"), 2);
    EXPECT_EQ(sys.slotCount(), 4);
    EXPECT_EQ(sys.record(2).deviceName, "New");
    EXPECT_EQ(sys.record(2).deviceType, 20u);
    EXPECT_TRUE(sameProgram(smallDevice(20, "new"), sys.openDevice(2)));
    EXPECT_TRUE(sameProgram(smallDevice(19, "d3"), sys.openDevice(3))) << "other slots do not move";
    EXPECT_EQ(sys.addDevice(smallDevice(19, "x"), "Fifth"), 4) << "with no free slot one is appended";
    EXPECT_EQ(deviceStreamName(2), "Device Data Stream 0002");
}

TEST(SystemFile, TheTwentySixthDeviceIsRefused) {
    TempFolder dir;
    auto sys = SystemFile::create(dir.file("full.mza"));
    for (int i = 0; i < 25; ++i) ASSERT_EQ(sys.addDevice(DeviceData::create(20), "k" + std::to_string(i)), i);
    Bytes onDisk = readFile(dir.file("full.mza"));
    // A full system is compatible with no further device. The refusal comes as nullopt from
    // addDevice and as kMsgCannotAddDevice from addCopyOf.
    EXPECT_FALSE(sys.isCompatible(19));
    EXPECT_EQ(sys.addDevice(DeviceData::create(19), "one too many"), std::nullopt);
    EXPECT_EQ(messageOf([&] { sys.addCopyOf(sys, 0); }), kMsgCannotAddDevice);
    EXPECT_EQ(systemMessageText(kMsgCannotAddDevice), "This device cannot be added to the current system.");
    EXPECT_EQ(sys.slotCount(), 25);
    EXPECT_EQ(readFile(dir.file("full.mza")), onDisk) << "a refusal writes nothing";
    sys.deleteDevice(24);
    // The freed last slot is reused, and an empty name means the source's name.
    EXPECT_EQ(sys.addCopyOf(sys, 3, ""), 24);
    EXPECT_EQ(sys.record(24).deviceName, "k3") << "a copy takes the source's name by default";
}

TEST(SystemFile, SystemControllerSlotAndCompatibility) {
    // Types 11, 21, 15 (in this order of preference) make a system
    // controller; while one is present no device of those types is added.
    struct Case {
        std::vector<int> types;  // devices in slots 0..n-1
        int deleteSlot;          // -1: none
        int controllerSlot;
        bool accepts11, accepts22, accepts19;
    };
    // For example {19, 15, 21}: both 15 and 21 are controllers and 21 ranks above 15, so slot 2 is
    // the controller. After slot 1 of {19, 11, 15} is deleted only 15 is left, at slot 2. Type 22
    // is no controller and never blocks one.
    const std::vector<Case> cases = {
        {{19, 20}, -1, -1, true, true, true},
        {{19, 15, 21}, -1, 2, false, true, true},
        {{15, 21, 11}, -1, 2, false, true, true},
        {{15, 19}, -1, 0, false, true, true},
        {{22, 19}, -1, -1, true, true, true},
        {{19, 11, 15}, 1, 2, false, true, true},
        {{11}, 0, -1, true, true, true},
    };
    TempFolder dir;
    int n = 0;
    for (const auto& c : cases) {
        // Devices of other programs' types reach a system only in files from
        // the field (this program refuses a second controller): write the
        // directory directly.
        std::string path = dir.file("c" + std::to_string(n++) + ".mza");
        {
            std::vector<DirectoryRecord> records;
            // Records only and no device streams, since opening reads nothing but the directory
            // and the job info.
            for (int t : c.types) {
                records.emplace_back();
                records.back().inUse = true;
                records.back().deviceType = std::uint32_t(t);
            }
            auto cf = CompoundFile::create(path);
            cf.createStream(kDirectoryStreamV2).replace(encodeDirectory(records));
            cf.createStream(kJobInfoStream).replace(writeJobInfoStream({}));
            cf.commit();
        }
        auto sys = SystemFile::open(path);
        if (c.deleteSlot >= 0) sys.deleteDevice(c.deleteSlot);
        SCOPED_TRACE(n);
        EXPECT_EQ(sys.systemControllerSlot(), c.controllerSlot);
        EXPECT_EQ(sys.isCompatible(11), c.accepts11);
        // The three controller types share one answer, so each is checked against accepts11.
        EXPECT_EQ(sys.isCompatible(21), c.accepts11);
        EXPECT_EQ(sys.isCompatible(15), c.accepts11);
        EXPECT_EQ(sys.isCompatible(22), c.accepts22);
        EXPECT_EQ(sys.isCompatible(19), c.accepts19);
        if (c.controllerSlot >= 0) {
            // While a controller is present a second one is refused, without an exception.
            EXPECT_EQ(sys.addDevice(DeviceData::create(11), "x"), std::nullopt);
        }
    }
}

// A system file of an older version: "KVO Data Directory V1" with one device.
void writeOlderFile(const std::string& path, const DeviceData& device) {
    DirectoryRecord r;
    r.inUse = true;
    r.deviceType = std::uint32_t(device.deviceType);
    r.modelName = device.modelName;
    r.deviceName = "Old one";
    auto cf = CompoundFile::create(path);
    // The older directory stream uses the same record encoding under its own name.
    cf.createStream(kDirectoryStreamV1).replace(encodeDirectory({r}));
    cf.createStream(kJobInfoStream).replace(writeJobInfoStream({}));
    cf.createStream(deviceStreamName(0)).replace(writeDeviceStream(device));
    cf.commit();
}

TEST(SystemFile, OlderFilesConvertOnlyWhenTheAnswerIsYes) {
    TempFolder dir;
    std::string path = dir.file("old.mza");
    DeviceData device = smallDevice(19, "old zone");
    writeOlderFile(path, device);
    Bytes original = readFile(path);

    std::string asked;
    auto no = [&](const std::string& q) {
        asked = q;
        return false;
    };
    // Refusing throws kMsgConvertOldFile after asking the question.
    EXPECT_EQ(messageOf([&] { SystemFile::open(path, no); }), kMsgConvertOldFile);
    EXPECT_EQ(asked,
              "This file was created in an older version of Aurelle Zadidad Uzadoda.  Would you like to convert it "
              "so it can be opened with this version?  Once the file is converted, you will no longer be able to "
              "open it with the older version.");
    EXPECT_EQ(messageOf([&] { SystemFile::open(path); }), kMsgConvertOldFile) << "no one to ask: no conversion";
    EXPECT_EQ(readFile(path), original) << "after No nothing changes";

    {
        // Reading does not need the conversion.
        auto reader = SystemFile::open(path, {}, SystemFile::Access::ReadOnly);
        EXPECT_TRUE(sameProgram(device, reader.openDevice(0)));
    }
    EXPECT_EQ(readFile(path), original);

    {
        auto sys = SystemFile::open(path, kYes);
        EXPECT_EQ(sys.record(0).deviceName, "Old one");
        EXPECT_TRUE(sameProgram(device, sys.openDevice(0)));
    }
    auto cf = CompoundFile::open(path, CompoundFile::Access::ReadOnly);
    // The conversion replaced the V1 directory with a V2 one.
    EXPECT_TRUE(cf.hasStream(kDirectoryStreamV2));
    EXPECT_FALSE(cf.hasStream(kDirectoryStreamV1));
}

TEST(SystemFile, FilesThatCannotBeOpenedGiveTheirMessages) {
    TempFolder dir;
    auto makeFile = [&](const std::string& name, const std::function<void(CompoundFile&)>& fill) {
        std::string path = dir.file(name);
        auto cf = CompoundFile::create(path);
        fill(cf);
        cf.commit();
        return path;
    };
    Bytes goodDirectory = encodeDirectory({});
    Bytes goodJobInfo = writeJobInfoStream({});
    auto put = [](CompoundFile& cf, const char* name, const Bytes& b) { cf.createStream(name).replace(b); };
    Bytes badMagic = goodDirectory;
    // Clears the top byte of the magic value.
    badMagic[3] = 0;
    Bytes countTooHigh = goodDirectory;
    countTooHigh[36] = 1;  // one record announced, none there
    Bytes brokenJobInfo = {0x01, 0xA0, 0x10, 0x00, 'a'};  // A001 of 16 bytes holding 1

    {
        std::ofstream(dir.file("text.mza")) << "not a compound file\n";
    }
    std::string locked = makeFile("locked.mza", [&](CompoundFile& cf) {
        put(cf, kDirectoryStreamV2, goodDirectory);
        put(cf, kJobInfoStream, goodJobInfo);
    });
    // holder keeps locked.mza open for the rest of the test, which makes the other opens of it
    // fail.
    auto holder = SystemFile::open(locked);

    struct Case {
        std::string path;
        int message;
    };
    const std::vector<Case> cases = {
        {dir.file("missing.mza"), kMsgUnableToRead},
        {dir.file("text.mza"), kMsgUnableToRead},
        {locked, kMsgUnableToRead},
        {makeFile("nodir.mza", [&](CompoundFile& cf) { put(cf, kJobInfoStream, goodJobInfo); }),
         kMsgUnrecoverableInFile},
        {makeFile("magic.mza",
                  [&](CompoundFile& cf) {
                      put(cf, kDirectoryStreamV2, badMagic);
                      put(cf, kJobInfoStream, goodJobInfo);
                  }),
         kMsgUnrecoverableInFile},
        {makeFile("count.mza",
                  [&](CompoundFile& cf) {
                      put(cf, kDirectoryStreamV2, countTooHigh);
                      put(cf, kJobInfoStream, goodJobInfo);
                  }),
         kMsgUnrecoverableInFile},
        {makeFile("nojob.mza", [&](CompoundFile& cf) { put(cf, kDirectoryStreamV2, goodDirectory); }),
         kMsgUnrecoverableInFile},
        {makeFile("badjob.mza",
                  [&](CompoundFile& cf) {
                      put(cf, kDirectoryStreamV2, goodDirectory);
                      put(cf, kJobInfoStream, brokenJobInfo);
                  }),
         kMsgUnrecoverableInFile},
    };
    for (const auto& c : cases) {
        // Each file fails the same way whether it is opened for writing with conversion allowed or
        // opened read-only.
        EXPECT_EQ(messageOf([&] { SystemFile::open(c.path, kYes); }), c.message) << c.path;
        EXPECT_EQ(messageOf([&] { SystemFile::open(c.path, {}, SystemFile::Access::ReadOnly); }), c.message) << c.path;
    }
    // The reason stays attached as the message's cause.
    try {
        SystemFile::open(locked);
        FAIL();
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), kMsgUnableToRead);
        // The cause names the file and why it could not be opened, and what() joins the message
        // text with the cause.
        EXPECT_EQ(e.message().cause, locked + " is open in another program");
        EXPECT_EQ(std::string(e.what()), "Unable to read file: " + locked + " is open in another program");
    }
}

TEST(SystemFile, UnreadableDeviceStreamsGiveFileCorrupted) {
    TempFolder dir;
    std::string path = dir.file("dev.mza");
    {
        auto sys = SystemFile::create(path);
        sys.addDevice(smallDevice(19, "a"), "A");
        sys.addDevice(smallDevice(19, "b"), "B");
        sys.addDevice(smallDevice(19, "c"), "C");
        sys.addDevice(DeviceData::create(21), "Other program's");
    }
    {
        auto cf = CompoundFile::open(path);
        Bytes cut = cf.openStream(deviceStreamName(0)).readAll();
        // With half of the serialized stream, the read runs out before the end tag.
        cut.resize(cut.size() / 2);
        cf.openStream(deviceStreamName(0)).replace(cut);
        cf.openStream(deviceStreamName(1)).replace(test::ChunkBuilder().value(0x2001, 19).bytes());  // no FFFF
        // Slot 2 stays in use in the directory but has no stream at all.
        cf.removeStream(deviceStreamName(2));
        cf.commit();
    }
    auto sys = SystemFile::open(path);
    EXPECT_EQ(messageOf([&] { sys.openDevice(0); }), kMsgFileCorrupted);
    EXPECT_EQ(messageOf([&] { sys.openDevice(1); }), kMsgFileCorrupted);
    EXPECT_EQ(messageOf([&] { sys.openDevice(2); }), kMsgFileCorrupted);
    EXPECT_EQ(messageOf([&] { sys.openDevice(3); }), kMsgDeviceTypeNotOpened) << "type 21 is not opened here";
    EXPECT_EQ(systemMessageText(kMsgFileCorrupted), "Unable to open because file is corrupted");
}

TEST(SystemFile, LegacyNumberedDevicesAreBroughtUpToDate) {
    TempFolder dir;
    std::string path = dir.file("legacy.mza");
    {
        auto sys = SystemFile::create(path);
        sys.addDevice(smallDevice(19, "x"), "Legacy");
        sys.addDevice(smallDevice(19, "x"), "Current");
    }
    // An older writer's stream: the 2006 mark and one group with one slot.
    auto stream = [](bool legacy) {
        test::ChunkBuilder b;
        b.value(0x2001, 19);
        if (legacy) b.value(0x2006, 1);
        b.begin(0xC001).str(0x8001, "Press", true);
        // The group chunk holds its name and one nested slot chunk with two four-byte values and a
        // text.
        b.begin(0xC001).value(0x6001, 254).value(0x6002, 3).str(0xA002, "Vol", false).end();
        b.end().endLevel();
        return b.bytes();
    };
    {
        auto cf = CompoundFile::open(path);
        cf.openStream(deviceStreamName(0)).replace(stream(true));
        cf.openStream(deviceStreamName(1)).replace(stream(false));
        cf.commit();
    }
    auto sys = SystemFile::open(path);
    DeviceData legacy = sys.openDevice(0);
    ASSERT_EQ(legacy.groups.size(), 2u);
    // The upgrade fills the press group out to 532 slots with the stored slot's text first. It
    // also adds an extra-commands group of 532 + 1200 slots whose added slots, such as (5, 199),
    // read untitled.
    EXPECT_EQ(legacy.groups[0].slots.size(), 532u);
    EXPECT_EQ(legacy.groups[0].slots.front().text, "Vol");
    const CommandGroup* extra = legacy.group(kGroupExtraCommands);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->slots.size(), 532u + 1200u);
    ASSERT_NE(extra->find(5, 199), nullptr);
    EXPECT_EQ(extra->find(5, 199)->text, "untitled");
    EXPECT_NE(extra->find(254, 532), nullptr);

    DeviceData current = sys.openDevice(1);
    EXPECT_EQ(current.groups.size(), 1u) << "only a marked stream is upgraded";
}

TEST(SystemFile, JobInfoIsStoredAsEighteenStringItems) {
    TempFolder dir;
    std::string path = dir.file("job.mza");
    JobInfo info;
    info[JobField::CompanyName] = "Sound Co";
    info[JobField::ClientEmail] = "a@b.example";
    info[JobField::ClientNotes] = "Gate code 1234\r\nDog friendly";
    {
        auto sys = SystemFile::create(path);
        sys.saveJobInfo(info);
        EXPECT_EQ(sys.jobInfo(), info);
    }
    {
        auto sys = SystemFile::open(path);
        EXPECT_EQ(sys.jobInfo(), info);
    }
    auto cf = CompoundFile::open(path, CompoundFile::Access::ReadOnly);
    Bytes stored = cf.openStream(kJobInfoStream).readAll();
    test::ChunkBuilder expect;
    // The stream is one string item per field, tags A001 upward in field order, each without its
    // NUL, followed by the end tag.
    for (int i = 0; i < kJobFieldCount; ++i) expect.str(std::uint16_t(0xA001 + i), info.fields[std::size_t(i)], false);
    expect.endLevel();
    EXPECT_EQ(stored, expect.bytes());

    // Unknown items are skipped, missing ones stay empty.
    test::ChunkBuilder other;
    // 2001 and A013 are not job fields, since A001 plus 17 is the last of the eighteen.
    other.str(0xA004, "J-17", false).value(0x2001, 5).str(0xA013, "future", false).endLevel();
    MemoryStream m(other.bytes());
    JobInfo read = readJobInfoStream(m);
    EXPECT_EQ(read[JobField::JobNumber], "J-17");
    EXPECT_EQ(read[JobField::CompanyName], "");

    EXPECT_EQ(jobFieldLabels()[13], std::string("Client E-Mail:"));
    // Labels match regardless of case and without their trailing colon.
    EXPECT_EQ(jobFieldByLabel("client e-mail"), JobField::ClientEmail);
    EXPECT_EQ(jobFieldByLabel("Interior Designer:"), JobField::InteriorDesigner);
    EXPECT_EQ(jobFieldByLabel("Nope"), std::nullopt);
}

// TZ is set to UTC so that times format the same on every machine, and it is restored afterwards.
TEST(SystemFile, TooltipShowsNamesAndTimes) {
    const char* oldTz = std::getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    DirectoryRecord r;
    r.deviceName = "Den";
    r.modelName = "K2210";
    // A time of 0 reads as Unknown for a save and as Never for a download.
    EXPECT_EQ(deviceTooltip(r), "Name: Den\nDevice: K2210\nLast Saved: Unknown\nLast Downloaded: Never");
    r.lastSaved = 1709629620;       // 2024-03-05 09:07 UTC
    r.lastDownloaded = 1704067500;  // 2024-01-01 00:05 UTC
    EXPECT_EQ(deviceTooltip(r),
              "Name: Den\nDevice: K2210\nLast Saved: 05-Mar-2024 9:07 AM\nLast Downloaded: 01-Jan-2024 12:05 AM");
    // Hours use the 12-hour clock without a leading zero; noon reads 12 PM and a time just after
    // midnight reads 12:05 AM.
    EXPECT_EQ(formatDeviceTime(1703002020), "19-Dec-2023 4:07 PM");
    EXPECT_EQ(formatDeviceTime(1702987200), "19-Dec-2023 12:00 PM");
    if (oldTz) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST(SystemFile, ImportAndDuplicateCopyDevices) {
    TempFolder dir;
    std::string other = dir.file("other.mza");
    DeviceData source = newDevice(kDeviceTypeK2210);
    source.zoneNames[0] = "Imported";
    {
        auto sys = SystemFile::create(other);
        sys.addDevice(smallDevice(19, "first"), "First");
        sys.addDevice(source, "Pool house");
    }
    auto sys = SystemFile::create(dir.file("main.mza"));
    // importDevice copies the source's slot 1 into the lowest free slot, here 0, with the source's
    // name unless another is given.
    EXPECT_EQ(sys.importDevice(other, 1), 0);
    EXPECT_EQ(sys.record(0).deviceName, "Pool house");
    EXPECT_TRUE(sameProgram(source, sys.openDevice(0)));
    EXPECT_EQ(sys.importDevice(other, 0, "Renamed"), 1);
    EXPECT_EQ(sys.record(1).deviceName, "Renamed");
    EXPECT_EQ(sys.addCopyOf(sys, 0, "Twin"), 2);
    EXPECT_TRUE(sameProgram(source, sys.openDevice(2)));
    EXPECT_EQ(sys.importDevice(dir.path() + "/./main.mza", 1), 3) << "a path to this file takes from here";
    EXPECT_EQ(sys.record(3).deviceName, "Renamed");

    EXPECT_EQ(messageOf([&] { sys.importDevice(other, 5); }), kMsgSlotOutsideSystem);
    EXPECT_EQ(messageOf([&] { sys.importDevice(dir.file("none.mza"), 0); }), kMsgUnableToRead);
    auto held = SystemFile::open(other);
    // A file held open by another SystemFile cannot be read for an import either.
    EXPECT_EQ(messageOf([&] { sys.importDevice(other, 0); }), kMsgUnableToRead);
}

TEST(SystemFile, AddDeviceTakesTheProgramsTemplate) {
    TempFolder dir;
    std::string folder = dir.file("program");
    fs::create_directory(folder);
    DeviceData tmplController = newDevice(kDeviceTypeMZA1);
    tmplController.sourceNames[1] = "DVD";
    DeviceData tmplKeypad = smallDevice(20, "pad zone");
    {
        // The template is itself a system file, named default.db1, in the program folder.
        auto t = SystemFile::create(folder + "/default.db1");
        t.addDevice(tmplController, "Template controller");
        t.addDevice(tmplKeypad, "Template keypad");
    }
    auto sys = SystemFile::create(dir.file("s.mza"));
    // The template device of the same type is copied, and an empty name takes the template
    // device's name too.
    int a = addNewDevice(sys, kDeviceTypeMZA1, "", folder);
    EXPECT_EQ(sys.record(a).deviceName, "Template controller");
    EXPECT_TRUE(sameProgram(tmplController, sys.openDevice(a)));
    int b = addNewDevice(sys, kDeviceTypeK2210, "My pad", folder);
    EXPECT_EQ(sys.record(b).deviceName, "My pad");
    EXPECT_TRUE(sameProgram(tmplKeypad, sys.openDevice(b)));

    // Without a usable template: the defaults, and a name is needed.
    std::string empty = dir.file("empty");
    fs::create_directory(empty);
    std::string notSystem = dir.file("broken");
    fs::create_directory(notSystem);
    std::ofstream(notSystem + "/default.db1") << "junk";
    // An empty folder, a folder whose default.db1 is not a system file, and no folder at all each
    // fall back to newDevice's defaults.
    for (const std::string& f : {empty, notSystem, std::string()}) {
        int s = addNewDevice(sys, kDeviceTypeK2210, "Plain", f);
        EXPECT_TRUE(sameProgram(newDevice(kDeviceTypeK2210), sys.openDevice(s))) << f;
        // With no template name to fall back on, an empty name is refused.
        EXPECT_EQ(messageOf([&] { addNewDevice(sys, kDeviceTypeK2210, "", f); }), kMsgNewDeviceNeedsName) << f;
    }
    EXPECT_FALSE(programFolder().empty());
    EXPECT_TRUE(fs::exists(fs::path(programFolder())));
}

TEST(SystemFile, AFailedSaveReportsAndKeepsTheOldState) {
    TempFolder dir;
    std::string folder = dir.file("sub");
    fs::create_directory(folder);
    std::string path = folder + "/f.mza";
    DeviceData first = smallDevice(19, "first");
    auto sys = SystemFile::create(path);
    sys.addDevice(first, "Dev");
    auto saved = sys.record(0).lastSaved;
    Bytes onDisk = readFile(path);

    // With the folder gone the new file cannot be written beside the old.
    fs::rename(folder, dir.file("away"));
    // More than a second passes, so a failed save that kept its new time stamp would show a
    // different lastSaved.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Save, add and delete all fail the same way while the folder is gone.
    EXPECT_EQ(messageOf([&] { sys.saveDevice(0, smallDevice(19, "second")); }), kMsgErrorWriting);
    EXPECT_EQ(messageOf([&] { sys.addDevice(smallDevice(19, "third"), "New"); }), kMsgErrorWriting);
    EXPECT_EQ(messageOf([&] { sys.deleteDevice(0); }), kMsgErrorWriting);
    fs::rename(dir.file("away"), folder);

    // The stamp taken for the failed save was undone along with everything else.
    EXPECT_EQ(sys.record(0).lastSaved, saved);
    EXPECT_EQ(sys.slotCount(), 1);
    EXPECT_TRUE(sys.inUse(0));
    EXPECT_TRUE(sameProgram(first, sys.openDevice(0))) << "memory is back to what the file holds";
    EXPECT_EQ(readFile(path), onDisk);
    EXPECT_EQ(systemMessageText(kMsgErrorWriting),
              "Unrecoverable error while writing file.  The disk may be full or write-protected.");
    // And the system works on once the disk is back.
    sys.saveDevice(0, smallDevice(19, "second"));
    // The sleep makes the new stamp later than the old one.
    EXPECT_GT(sys.record(0).lastSaved, saved);
}

TEST(SystemFile, CreateFailureGivesUnableToCreate) {
    TempFolder dir;
    // Missing parent folders make creation fail.
    EXPECT_EQ(messageOf([&] { SystemFile::create(dir.file("no/such/folder/x.mza")); }), kMsgUnableToCreate);
    EXPECT_EQ(systemMessageText(kMsgUnableToCreate), "Unable to create file.  The disk may be full or write-protected.");
    // systemMessage puts its argument into the message text.
    EXPECT_EQ(systemMessage(kMsgConfirmDeleteDevice, "Den"),
              "This command will delete the entire device named:\n\nDen\n\nAre you sure?");
}

TEST(SystemFile, IndependentReaderListsTheSystemsStreams) {
    // The listing comes from a separate reader of compound files, so it checks the format as other
    // programs read it.
    if (!haveGsf()) GTEST_SKIP() << "gsf (libgsf-bin) not installed";
    TempFolder dir;
    std::string path = dir.file("listed.mza");
    {
        auto sys = SystemFile::create(path);
        sys.addDevice(newDevice(19), "A");
        sys.addDevice(newDevice(20), "B");
        sys.addDevice(newDevice(20), "C");
        // Slot 1 is freed but its record stays, so the directory still holds three records.
        sys.deleteDevice(1);
        JobInfo info;
        info[JobField::Client] = "Someone";
        sys.saveJobInfo(info);
    }
    std::string out = gsfList(path);
    for (const char* name : {"KVO Data Directory V2", "Job Info", "Device Data Stream 0000", "Device Data Stream 0002"})
        EXPECT_NE(out.find(name), std::string::npos) << name << " missing in:\n" << out;
    EXPECT_EQ(out.find("Device Data Stream 0001"), std::string::npos) << out;
    // 38 + 3 × 430 = 1328, the size the listing shows for the directory stream.
    std::string dirSize = std::to_string(38 + 3 * 430);
    EXPECT_NE(out.find(dirSize), std::string::npos) << "directory of three records:\n" << out;
}

// How many times a file named `name` was renamed into the watched folder
// since the last call (the events of an inotify descriptor).
int renamesOnto(int watch, const std::string& name) {
    int count = 0;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        // The descriptor is non-blocking, so read returns -1 once no events are queued and the
        // count so far is returned.
        const ssize_t n = ::read(watch, buf, sizeof buf);
        if (n <= 0) return count;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if ((e->mask & IN_MOVED_TO) && e->len && name == e->name) ++count;
            // Each event is the fixed header followed by a name field of len bytes.
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}

// Moves the second sector of the named stream's chain to a sector past the
// end of the file: the compound file's tables stay consistent, but the
// stream's content can no longer be read. `image` is a whole file as written.
void cutStreamChain(Bytes& b, const std::string& stream) {
    auto le32 = [&](std::size_t at) { return std::uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    // Header: sector size 1 << (u16 at 0x1E), FAT sector count at 0x2C, first
    // directory sector at 0x30, the first 109 FAT sector numbers from 0x4C.
    const std::size_t sectorSize = std::size_t(1) << (b[0x1E] | b[0x1F] << 8);
    const std::uint32_t perSector = std::uint32_t(sectorSize / 4);
    // Sector n begins after the 512-byte header.
    auto sector = [&](std::uint32_t n) { return 512 + std::size_t(n) * sectorSize; };
    // The FAT entry for sector n sits in FAT sector n / perSector, whose number comes from the
    // header's list, at position n % perSector.
    auto fatEntry = [&](std::uint32_t n) { return sector(le32(0x4C + 4 * (n / perSector))) + 4 * (n % perSector); };
    // Directory entries of 128 bytes: UTF-16 name, its byte length at 64,
    // first sector at 116.
    std::size_t entry = 0;
    // Follows the directory's own sector chain through the FAT until a special value at or above
    // 0xFFFFFFF0 ends it.
    for (std::uint32_t d = le32(0x30); d < 0xFFFFFFF0u && !entry; d = le32(fatEntry(d))) {
        for (std::size_t e = sector(d); e < sector(d) + sectorSize; e += 128) {
            std::string name;
            // Only the low byte of each UTF-16 unit is kept, and the length counts the two-byte
            // terminator, so ASCII names compare as plain strings.
            for (std::size_t i = 0; i + 2 < std::size_t(b[e + 64]); i += 2) name += char(b[e + i]);
            if (name == stream) entry = e;
        }
    }
    ASSERT_NE(entry, 0u) << stream;
    const std::uint32_t first = le32(entry + 116), second = le32(fatEntry(first));
    ASSERT_LT(second, 0xFFFFFFF0u) << "the stream spans more than one sector";
    // The last entry of the last FAT sector is free and names no sector of the file.
    const std::uint32_t beyond = le32(0x2C) * perSector - 1;
    ASSERT_GT(sector(beyond), b.size());
    ASSERT_EQ(le32(fatEntry(beyond)), 0xFFFFFFFFu);
    // The chain now runs first, beyond, then whatever followed second, and second itself is marked
    // free. The tables stay consistent while the stream's second sector lies outside the file.
    put32(fatEntry(beyond), le32(fatEntry(second)));
    put32(fatEntry(first), beyond);
    put32(fatEntry(second), 0xFFFFFFFFu);
}

// Opening reads the directory and the job info; a device stream is read when
// its device is opened. A file with one unreadable device stream lists, opens
// its other devices and changes, and says so only for that device.
TEST(SystemFile, DeviceStreamsAreReadOnlyWhenTheirDeviceIsOpened) {
    TempFolder dir;
    const std::string path = dir.file("lazy.mza");
    DeviceData big = DeviceData::create(kDeviceTypeMZA1);
    big.groups.emplace_back(kGroupPress);
    big.groups.back().addMissingButtonSlots();
    ASSERT_GT(writeDeviceStream(big).size(), 8192u) << "the stream must lie in the file's large sectors";
    const DeviceData good = big;
    {
        auto sys = SystemFile::create(path);
        sys.addDevice(big, "Good");
        big.zoneNames[0] = "damaged";
        sys.addDevice(big, "Damaged");
    }
    Bytes image = readFile(path);
    // Only slot 1's stream is cut, and the changed image is written back over the file.
    cutStreamChain(image, deviceStreamName(1));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));

    auto sys = SystemFile::open(path);
    // Both devices still count, since opening reads only the directory and the job info.
    EXPECT_EQ(sys.devicesInUse(), 2);
    EXPECT_EQ(sys.record(1).deviceName, "Damaged");
    EXPECT_TRUE(sameProgram(good, sys.openDevice(0)));
    try {
        sys.openDevice(1);
        ADD_FAILURE() << "the damaged device opened";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), kMsgFileCorrupted);
        // The cause names the damaged stream.
        EXPECT_NE(e.message().cause.find("Device Data Stream 0001"), std::string::npos) << e.message().cause;
    }
    EXPECT_EQ(messageOf([&] { sys.deviceStreamBytes(1); }), kMsgFileCorrupted);
    // A change that copies the damaged stream into a new file fails and
    // leaves the file as it was; deleting that device goes through.
    EXPECT_EQ(messageOf([&] { sys.renameDevice(0, "Renamed"); }), kMsgErrorWriting);
    EXPECT_EQ(readFile(path), image);
    // Once the damaged device is deleted its stream is no longer copied, so the next change goes
    // through.
    sys.deleteDevice(1);
    sys.renameDevice(0, "Renamed");
    EXPECT_TRUE(sameProgram(good, sys.openDevice(0))) << "read from the file just written";
    EXPECT_EQ(sys.record(0).deviceName, "Renamed");
}

// Saving several devices is one commit: they are all in the new file with
// one last-saved time, or, when the commit fails, none is and the records
// are as they were.
TEST(SystemFile, SavingSeveralDevicesIsOneCommit) {
    TempFolder dir;
    const std::string folder = dir.file("sub");
    fs::create_directory(folder);
    const std::string path = folder + "/s.mza";
    auto sys = SystemFile::create(path);
    for (const char* name : {"A", "B", "C"}) sys.addDevice(smallDevice(19, name), name);
    const auto records = sys.records();
    const Bytes before = readFile(path);
    const DeviceData a2 = smallDevice(19, "a2"), c2 = smallDevice(19, "c2");

    fs::rename(folder, dir.file("away"));
    // Both saves fail together, leaving the records, the file and the devices as they were.
    EXPECT_EQ(messageOf([&] { sys.saveDevices({{0, &a2}, {2, &c2}}); }), kMsgErrorWriting);
    fs::rename(dir.file("away"), folder);
    EXPECT_EQ(sys.records(), records);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(sys.openDevice(0).zoneNames[0], "A");
    // A slot outside the system is refused before anything is written.
    EXPECT_EQ(messageOf([&] { sys.saveDevices({{0, &a2}, {5, &c2}}); }), kMsgSlotOutsideSystem);
    EXPECT_EQ(readFile(path), before);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Watching the folder for renames counts how many new files replaced s.mza.
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO), 0);
    sys.saveDevices({{0, &a2}, {2, &c2}});
    // One rename onto the file shows both devices went in a single commit.
    EXPECT_EQ(renamesOnto(watch, "s.mza"), 1);
    ::close(watch);
    const SystemFile& back = sys;  // its devices are read from the file
    EXPECT_EQ(back.openDevice(0).zoneNames[0], "a2");
    EXPECT_EQ(back.openDevice(1).zoneNames[0], "B");
    EXPECT_EQ(back.openDevice(2).zoneNames[0], "c2");
    // Both saved devices got the same stamp.
    EXPECT_EQ(back.record(0).lastSaved, back.record(2).lastSaved);
    EXPECT_GE(back.record(0).lastSaved, records[0].lastSaved);
}

// A process that saves devices over and over is killed at random moments;
// whatever it leaves must open, with every device either before or after
// one of its saves. `save` makes one save of the open system (from what it
// holds now); `onRun` gets, for each run, which slots hold the changed
// variant.
void killWhileSaving(const std::string& test, const std::function<void(SystemFile&, const std::array<DeviceData, 2>&)>& save,
                     const std::function<void(const std::vector<bool>&)>& onRun) {
    TempFolder dir;
    std::string path = dir.file("crash.mza");
    constexpr int kDevices = 3;
    DeviceData base = DeviceData::create(kDeviceTypeMZA1);
    base.groups.emplace_back(kGroupPress);
    base.groups.back().addMissingButtonSlots();
    std::array<DeviceData, 2> variants = {base, base};
    variants[1].zoneNames[0] = "after";
    variants[1].groups[0].slots[7].text = "changed";
    // The clock starts before the file is created, so the time measured covers the creation and
    // three adds, and is then divided by four.
    auto started = std::chrono::steady_clock::now();
    {
        auto sys = SystemFile::create(path);
        for (int i = 0; i < kDevices; ++i) sys.addDevice(variants[0], "D" + std::to_string(i));
    }
    // The kill lands anywhere in the first few saves of the child: delays
    // scale with what a save costs on this machine and build.
    auto perSave = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started) /
                   (kDevices + 1);
    // A fixed seed makes the kill delays the same on every run of the test.
    std::mt19937 rng(12345);
    // Up to six saves plus a millisecond.
    std::uniform_int_distribution<long> delayUs(0, 6 * perSave.count() + 1000);
    const int runs = 60;
    int cutMidCommit = 0;  // runs that left a half-written new file beside the old
    for (int run = 0; run < runs; ++run) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child opens the system and saves without end. Any exception ends it with status 3,
        // which the parent reports as stopping by itself.
        if (pid == 0) {
            try {
                auto sys = SystemFile::open(path);
                for (;;) save(sys, variants);
            } catch (...) {
                ::_exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself, status " << status;

        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "crash.mza") ++cutMidCommit;
        // Any file besides crash.mza counted just before was left by a commit the kill cut short.
        // Reopening must succeed with all three slots whatever moment the kill hit.
        auto sys = SystemFile::open(path);
        ASSERT_EQ(sys.slotCount(), kDevices);
        std::vector<bool> after;
        for (int slot = 0; slot < kDevices; ++slot) {
            DeviceData d = sys.openDevice(slot);
            bool asBefore = sameProgram(variants[0], d), asAfter = sameProgram(variants[1], d);
            ASSERT_TRUE(asBefore || asAfter) << "run " << run << " slot " << slot;
            after.push_back(asAfter);
        }
        onRun(after);
        // The open removed what the killed commit left behind.
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename(), "crash.mza") << "left behind: " << e.path();
    }
    std::printf("%s: %d runs, %d killed mid-commit\n", test.c_str(), runs, cutMidCommit);
}

// The flipped variant of what the slot holds now.
const DeviceData& flipped(SystemFile& sys, int slot, const std::array<DeviceData, 2>& variants) {
    // Reads the slot from the file, so each save flips relative to what the last completed save
    // left.
    return variants[sys.openDevice(slot).zoneNames[0] == "after" ? 0 : 1];
}

TEST(SystemFile, KilledWhileSavingLeavesTheOldOrTheNewContent) {
    int step = 0, changed = 0;
    killWhileSaving(
        "single saves",
        [&](SystemFile& sys, const std::array<DeviceData, 2>& variants) {
            // Each save flips one device to the other variant.
            const int slot = step++ % sys.slotCount();
            sys.saveDevice(slot, flipped(sys, slot, variants));
        },
        [&](const std::vector<bool>& after) { changed += int(std::count(after.begin(), after.end(), true)); });
    EXPECT_GT(changed, 0) << "the saver never got a save through; the test proves nothing";
}

// Saving all devices at once is one commit: a kill leaves all of them as
// they were or all of them saved, never some.
TEST(SystemFile, KilledWhileSavingAllLeavesAllDevicesOldOrAllNew) {
    int allChanged = 0;
    killWhileSaving(
        "save all",
        [](SystemFile& sys, const std::array<DeviceData, 2>& variants) {
            std::vector<const DeviceData*> next;
            // All flips are chosen before the save, because flipped reads the devices from the
            // file.
            for (int slot = 0; slot < sys.slotCount(); ++slot) next.push_back(&flipped(sys, slot, variants));
            std::vector<SystemFile::SlotDevice> all;
            for (int slot = 0; slot < sys.slotCount(); ++slot) all.push_back({slot, next[std::size_t(slot)]});
            sys.saveDevices(all);
        },
        [&](const std::vector<bool>& after) {
            // All slots start alike and flip together, so after any kill they must all match slot
            // 0.
            EXPECT_TRUE(std::all_of(after.begin(), after.end(), [&](bool a) { return a == after[0]; }))
                << "some devices saved, others not";
            if (after[0]) ++allChanged;
        });
    EXPECT_GT(allChanged, 0) << "the saver never got a save through; the test proves nothing";
}

}  // namespace
}  // namespace kv::model

namespace kv::model {
namespace {

using kv::test::CancelAt;

TEST(SystemFile, ACancelledChangeLeavesTheFileAndTheDirectoryAsTheyWere) {
    TempFolder dir;
    const std::string path = dir.file("c.mza");
    DeviceData first = smallDevice(19, "first");
    auto sys = SystemFile::create(path);
    sys.addDevice(first, "Dev");
    JobInfo job;
    job.fields[0] = "Job";
    sys.saveJobInfo(job);
    const Bytes onDisk = readFile(path);
    const auto records = sys.records();

    struct Case {
        const char* what;
        std::function<void(kv::Progress&)> change;
    };
    const Case cases[] = {
        {"save", [&](kv::Progress& p) { sys.saveDevice(0, smallDevice(19, "second"), p); }},
        {"add", [&](kv::Progress& p) { sys.addDevice(smallDevice(19, "third"), "New", p); }},
        {"delete", [&](kv::Progress& p) { sys.deleteDevice(0, p); }},
        {"rename", [&](kv::Progress& p) { sys.renameDevice(0, "Other", p); }},
        {"download", [&](kv::Progress& p) { sys.recordDownload(0, {1, 2, 3}, 12345, p); }},
        {"job info", [&](kv::Progress& p) { sys.saveJobInfo(JobInfo{}, p); }},
    };
    for (const auto& c : cases) {
        // The first report comes from inside the commit, after the change
        // was made in memory.
        CancelAt cancel{1};
        // CancelAt{1} cancels at the first report, which each change makes from inside its commit,
        // so each change throws Cancelled.
        EXPECT_THROW(c.change(cancel.progress), kv::Cancelled) << c.what;
        EXPECT_EQ(cancel.reports, 1) << c.what;
        EXPECT_EQ(readFile(path), onDisk) << c.what;
        // The in-memory records, job info and device are rolled back along with the file.
        EXPECT_EQ(sys.records(), records) << c.what;
        EXPECT_EQ(sys.jobInfo().fields[0], "Job") << c.what;
        EXPECT_TRUE(sameProgram(first, sys.openDevice(0))) << c.what;
    }
    // The same change without a cancel goes through.
    sys.renameDevice(0, "Other");
    EXPECT_EQ(sys.record(0).deviceName, "Other");
    EXPECT_NE(readFile(path), onDisk);
}

TEST(SystemFile, ACancelledOpenDoesNotConvertAnOlderFile) {
    TempFolder dir;
    const std::string path = dir.file("old.mza");
    writeOlderFile(path, smallDevice(19, "old zone"));
    const Bytes original = readFile(path);
    int cancelled = 0;
    // Cancels at report 1, 2, 3 and so on until an open runs to the end without reaching its
    // cancel point; that open converts the file and ends the loop.
    for (int n = 1;; ++n) {
        CancelAt cancel{n};
        try {
            SystemFile::open(path, kYes, SystemFile::Access::ReadWrite, cancel.progress);
        } catch (const kv::Cancelled&) {
            ++cancelled;
            // Every cancelled open, whether reading or converting, leaves the older file
            // untouched.
            EXPECT_EQ(readFile(path), original) << "cancelled at report " << n;
            continue;
        }
        break;
    }
    EXPECT_GE(cancelled, 2) << "while reading and while converting";
    // The final open went through and converted the file.
    EXPECT_NE(readFile(path), original);
}

}  // namespace
}  // namespace kv::model
