// A library file in a temporary folder, opened read-write as a document,
// for the models' tests.
#pragma once

#include "ircode/LibraryDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kv::codewell::test {

class LibraryFixture : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string path;
    std::unique_ptr<ircode::LibraryDocument> doc;

    void SetUp() override {
        char tmpl[] = "/tmp/codewell-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = (dir / "codes.cml").string();
        ASSERT_TRUE(ircode::Library::create(path, 0));
    }
    void TearDown() override {
        doc.reset();
        std::filesystem::remove_all(dir);
    }

    // Writes the remotes, then opens the document over the library.
    void open(const std::vector<ircode::RemoteRecord>& remotes = {}) {
        auto library = std::make_unique<ircode::Library>(path, ircode::kOpenReadWrite, false);
        for (const ircode::RemoteRecord& r : remotes) ASSERT_TRUE(library->write(r));
        doc = std::make_unique<ircode::LibraryDocument>(std::move(library));
    }
};

inline ircode::RemoteRecord remote(const ircode::RemoteKey& k, std::vector<ircode::FunctionBlock> functions = {}) {
    return {k.manufacturer, k.type, k.model, std::move(functions)};
}

inline ircode::FunctionBlock named(const std::string& name) {
    ircode::FunctionBlock f;
    f.name = name;
    return f;
}

// A function with a small well-formed code: one duration, two entries.
inline ircode::FunctionBlock coded(const std::string& name, std::uint16_t period = 26315, std::uint8_t repeats = 0,
                                   std::uint8_t sustain = 0) {
    ircode::FunctionBlock f;
    f.codeKind = ircode::kCodeKindTimed;
    f.codeFormat = ircode::kCodeFormatTimed;
    f.period = period;
    f.categoryCount = 1;
    f.repeatStart = 2;
    f.minimumRepeats = repeats;
    f.sustain = sustain;
    f.dutyCycle = 50;
    f.name = name;
    f.code = {0xA0, 0xFB, 0x00, 0x01, 0x01};
    return f;
}

}  // namespace kv::codewell::test
