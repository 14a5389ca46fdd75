// Every failure the module raises carries its number and kind from the
// module's table, and the values fill the text.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ircode/Decoders.h"
#include "ircode/Duration.h"
#include "ircode/Library.h"
#include "ircode/Messages.h"
#include "ircode/RemoteRecord.h"

namespace kv::ircode {
namespace {

// A timed function with one category, a 1000-tick duration, and one sequence entry that names
// category 1.
FunctionBlock timed(const std::string& name) {
    FunctionBlock f;
    f.name = name;
    f.codeKind = kCodeKindTimed;
    f.codeFormat = kCodeFormatTimed;
    f.categoryCount = 1;
    const auto d = encodeTicks(1000);
    f.code.assign(d.begin(), d.end());
    // This byte is the sequence entry; 1 names the only category.
    f.code.push_back(1);
    f.repeatStart = 1;
    return f;
}

TEST(IrcodeMessages, FailuresCarryTheirNumberKindAndValues) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        int id;
        const char* text;
    };
    // Each lambda must throw a MessageError. A null text means only the id and kind are checked,
    // as in the duration case, whose text is not fixed here.
    const Case cases[] = {
        {"name too long", [] { packRemote({std::string(21, 'M'), "T", "M", {}}); }, kMsgNameTooLong,
         "manufacturer name \"MMMMMMMMMMMMMMMMMMMMM\" does not fit a name field"},
        {"malformed code",
         [] {
             FunctionBlock f = timed("Power");
             // With categoryCount 1, an entry of 2 names a category the function lacks, so
             // tableTicks throws.
             f.code.back() = 2;
             (void)f.tableTicks();
         },
         kMsgMalformedCode, "function \"Power\" holds a malformed code"},
        {"record shorter than its header", [] { unpackRemote(Bytes(10, 0)); }, kMsgRecordShort,
         "remote record is shorter than its header"},
        {"remote too large",
         [] {
             FunctionBlock f = timed("Big");
             // Adding both header sizes to this code length gives exactly 65536 bytes, one more
             // than a record can hold.
             f.code.resize(65535 - kRemoteHeaderSize - kFunctionHeaderSize + 1, 1);
             // repeatStart is moved to the last duration-entry position within the enlarged code.
             f.repeatStart = std::uint16_t(f.code.size() - kDurationEntrySize);
             packRemote({"A", "B", "C", {f}});
         },
         kMsgRemoteTooLarge, "remote is too large for a record (65536 bytes)"},
        {"duration too long", [] { encodeTicks(kMaxDurationTicks + 1); }, kMsgDurationTooLong, nullptr},
        {"sequence names no category", [] { CodeTiming({500}, {1, 2}); }, kMsgSequenceNoCategory,
         "sequence entry 2 names no category"},
    };
    // SCOPED_TRACE tags each failure with the case's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.fail();
            ADD_FAILURE() << "no failure";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), c.id);
            EXPECT_EQ(e.kind(), MessageKind::Error);
            if (c.text) {
                EXPECT_EQ(std::string(e.what()), c.text);
            }
        }
    }
}

TEST(IrcodeMessages, OpenErrorsMapToTheEditorsTexts) {
    EXPECT_EQ(openErrorMessage(kOpenErrorWrongKind), kMsgOpenNotIr);
    EXPECT_EQ(openErrorMessage(kOpenErrorProtected), kMsgOpenReadOnly);
    // Every code without a text of its own, including the unknown 99, falls back to the generic
    // open failure.
    for (int code : {kOpenErrorCannotOpen, kOpenErrorNotSound, kOpenErrorNoMemory, 99})
        EXPECT_EQ(openErrorMessage(code), kMsgOpenFailed) << code;
    // The cause is appended in parentheses after the message text and also kept on its own in
    // message().cause.
    const LibraryOpenError e(kOpenErrorCannotOpen, "cannot open x.cml: No such file or directory");
    EXPECT_EQ(std::string(e.what()), "Error opening library. (cannot open x.cml: No such file or directory)");
    EXPECT_EQ(e.message().cause, "cannot open x.cml: No such file or directory");
}

}  // namespace
}  // namespace kv::ircode
