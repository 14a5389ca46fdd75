// Fixture of the in-process engine tests: a fresh library in a temporary
// directory, a recording prompt handler, and raw access to the file for
// tests that damage it on purpose.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RecordFixture.h"
#include "base/Bytes.h"
#include "base/Crc32.h"
#include "irstore/irstore.h"
#include "testsupport/Files.h"

namespace irtest {

inline Bytes readFile(const std::string& path) { return kv::test::readFile<Bytes>(path); }
// Opens with truncation so that a buffer shorter than the old file leaves no stale tail behind it.
inline void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Recomputes the check of a structure whose check field is at checkAt.
inline void reseal(Bytes& b, std::size_t at, std::size_t size, std::size_t checkAt) {
    // The check field is zeroed before the CRC is taken, so the stored value is the CRC of the
    // structure with its own check field read as zero. The second store then overwrites that zero.
    kv::putLE32(&b[at + checkAt], 0);
    kv::putLE32(&b[at + checkAt], kv::crc32(&b[at], size));
}
// The library header spans the first 1570 bytes, with its check at offset 4. Records start right
// after it.
inline void resealHeader(Bytes& b) { reseal(b, 0, 1570, 4); }

struct Prompted {
    IRPromptKind kind;
    std::string text;
};

class EngineTest : public ::testing::Test {
protected:
    // Each test gets a newly created library. The handler is registered with this fixture as its
    // context, so onPrompt can record every prompt the engine raises.
    void SetUp() override {
        path = dir.file("lib.cml");
        ASSERT_EQ(IRCreateLibrary(1, path.c_str(), 0), 1);
        IRSetPromptHandler(&EngineTest::onPrompt, this);
    }
    // Clears the handler so the engine holds no pointer to this fixture once it is destroyed.
    void TearDown() override { IRSetPromptHandler(nullptr, nullptr); }

    IRLibrary* open(std::uint32_t flags, int* error = nullptr, std::uint32_t permission = 0) {
        // Starts at -1, so a caller that passes error sees -1 if the open stored nothing.
        int e = -1;
        IRLibrary* lib = IROpenLibrary(1, nullptr, path.c_str(), flags, permission, &e);
        if (error) *error = e;
        return lib;
    }
    IRLibrary* openRw() {
        IRLibrary* lib = open(IR_OPEN_READ_WRITE);
        EXPECT_NE(lib, nullptr);
        return lib;
    }
    // True only when the engine answers exactly 1.
    static bool write(IRLibrary* lib, const Bytes& r) { return IRWriteRemoteRecordSized(lib, r.data(), r.size()) == 1; }

    IRLibraryHeaderInfo header() {
        IRLibraryHeaderInfo h{};
        EXPECT_EQ(IRReadLibraryHeader(path.c_str(), &h), 1);
        return h;
    }
    // Each fault becomes "offset: text". A negative result from the check becomes the single entry
    // "cannot check", so an empty vector means the check ran and found nothing.
    std::vector<std::string> faults() {
        std::vector<std::string> out;
        long n = IRCheckLibraryFile(path.c_str(), [](void* ctx, std::int64_t off, const char* text) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(std::to_string(off) + ": " + text);
        }, &out);
        if (n < 0) out.push_back("cannot check");
        return out;
    }
    // Takes ownership of list and frees it with the manufacturer freer, whichever level the list
    // came from.
    static std::vector<std::string> names(unsigned char* list) {
        std::vector<std::string> out;
        for (unsigned i = 0; i < IRNameListCount(list); ++i) {
            const char* name = IRNameListName(list, i);  // 21 characters have no NUL
            out.emplace_back(name, ::strnlen(name, 21));
        }
        IRFreeManufacturers(list);
        return out;
    }

    // Every prompt is expected to carry the title "Error". The value of answer is returned as the
    // user's reply.
    static int onPrompt(void* ctx, void*, IRPromptKind kind, IRPromptIcon, const char* title, const char* text) {
        auto* self = static_cast<EngineTest*>(ctx);
        EXPECT_STREQ(title, "Error");
        self->prompts.push_back({kind, text});
        return self->answer;
    }

    TempDir dir;
    std::string path;
    std::vector<Prompted> prompts;
    int answer = 1;
};

}  // namespace irtest
