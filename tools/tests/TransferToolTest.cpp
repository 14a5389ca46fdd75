#include "ToolRunner.h"

#include "comms/FirmwareFile.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kv::tools::test {
namespace {

void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(TransferTool, StatusListsEveryDeviceAsNeverSent) {
    TempDir dir;
    const std::string sys = dir.file("house.mza");
    ASSERT_EQ(mzatool({"new", sys}).exitCode, 0);
    ASSERT_EQ(mzatool({"add", sys, "--type", "MZA1", "--name", "Den"}).exitCode, 0);
    ASSERT_EQ(mzatool({"add", sys, "--type", "K2210", "--name", "Hall"}).exitCode, 0);
    const RunResult r = mzatool({"status", sys});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0\tDen\tNeeds Updating\n1\tHall\tNeeds Updating\n");
}

TEST(TransferTool, FirmwarePackWritesWhatTheReaderAccepts) {
    TempDir dir;
    Bytes bank(5000);
    for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = std::uint8_t(i * 31 + (i >> 7));
    writeBytes(dir.file("b1.bin"), bank);
    const std::string kfw = dir.file("fw.kfw");
    const RunResult r =
        mzatool({"firmware", "pack", "-o", kfw, "--product", "20", "--min-version", "1.05", "-", dir.file("b1.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string file = readFile(kfw);
    const comms::FirmwareImage image = comms::readFirmwareImage(ByteSpan(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    EXPECT_EQ(image.header.productType, 20);
    EXPECT_EQ(image.header.minMajor, 1);
    EXPECT_EQ(image.header.minMinor, 5);
    EXPECT_EQ(image.bankMask, 0x02);
    EXPECT_EQ(*image.banks[1], bank);

    // Refusals leave no file behind.
    writeBytes(dir.file("big.bin"), Bytes(32769, 1));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--product", "21", "--min-version", "1.05", dir.file("b1.bin")},
             {"--product", "19", "--min-version", "1.5", dir.file("b1.bin")},
             {"--product", "19", "--min-version", "1.05", dir.file("big.bin")},
         }) {
        std::vector<std::string> full{"firmware", "pack", "-o", dir.file("bad.kfw")};
        full.insert(full.end(), args.begin(), args.end());
        const RunResult bad = mzatool(full);
        EXPECT_EQ(bad.exitCode, 2) << bad.err;
        EXPECT_FALSE(std::ifstream(dir.file("bad.kfw")).good());
    }
}

}  // namespace
}  // namespace kv::tools::test
