/*
 * Checks fillMessage's printf-style filling, StringTable's merging of message modules with text
 * lookup and cause joining, and MessageError's carrying of a message together with the kind the
 * table gives its number.
 */
#include "base/Message.h"
#include "base/MessageError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kv {
namespace {

TEST(Message, MarkersAreFilledInOrderEachByItsOwnSpec) {
    struct Case {
        const char* text;
        std::vector<MessageArg> args;
        const char* want;
    } cases[] = {
        {"%.02f in preset %d is not a valid FM frequency for %s.", {87.5, 3, "Lounge"},
         "87.50 in preset 3 is not a valid FM frequency for Lounge."},
        {"The invalid escape sequence \\%c was detected.", {'q'}, "The invalid escape sequence \\q was detected."},
        {"CRC %08lX, bank %02X, %u%% done", {0xDEADBEEFu, 10, 50}, "CRC DEADBEEF, bank 0A, 50% done"},
        {"%s / %s", {"Acme"}, "Acme / %s"},           // a marker with no value stays
        {"%d items", {"many"}, "many items"},          // a text where a number was expected
        {"%s", {42}, "42"},
        {"100% sure", {}, "100% sure"},                // not a marker at all
        {"%-6s|", {"ab"}, "ab    |"},
    };
    for (const auto& c : cases) EXPECT_EQ(fillMessage(c.text, c.args), c.want) << c.text;
}

constexpr MessageText kPartA[] = {
    {21000, MessageKind::Error, "Unable to read file"},
    {21162, MessageKind::Question, "This command will delete the entire device named:\n\n%s\n\nAre you sure?"},
};
constexpr MessageText kPartB[] = {
    {21000, MessageKind::Error, "Unable to read file"},  // the same module carried twice
    {30006, MessageKind::Warning, "Invalid character '%c'"},
};
constexpr MessageText kClash[] = {{21000, MessageKind::Error, "Something else"}};

TEST(Message, TablesJoinModulesAndRefuseTwoTextsForOneNumber) {
    // kPartA and kPartB both hold the identical 21000 entry, which counts once, so three numbers
    // remain.
    StringTable table({kPartA, kPartB});
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.kind(21162), MessageKind::Question);
    EXPECT_EQ(table.text({21162, {"Lounge"}}), "This command will delete the entire device named:\n\nLounge\n\nAre you sure?");
    // A cause is appended after a colon and a space.
    EXPECT_EQ(table.text({21000, {}, "cannot open x.mza: No such file or directory"}),
              "Unable to read file: cannot open x.mza: No such file or directory");
    // An unknown number gives a generic text with every argument listed, joined by commas.
    EXPECT_EQ(table.text({12345, {"a", 7}}), "Message 12345: a, 7");  // nothing is lost
    // After a text that ends a sentence the cause goes in brackets.
    EXPECT_EQ(table.text({30006, {'#'}, "why"}), "Invalid character '#': why");
    EXPECT_EQ(table.text({21162, {"Den"}, "slot 3"}),
              "This command will delete the entire device named:\n\nDen\n\nAre you sure? (slot 3)");
    // The same number with a different text throws std::logic_error when the table is built.
    EXPECT_THROW(StringTable({kPartA, kClash}), std::logic_error);
}

TEST(Message, AnErrorCarriesItsMessageAndTheTablesKind) {
    StringTable table({kPartB});
    try {
        throw MessageError(table, Message{30006, {'#'}});
    } catch (const MessageError& e) {
        EXPECT_EQ(e.id(), 30006);
        // The kind is not in the Message; it comes from the table's entry for 30006.
        EXPECT_EQ(e.kind(), MessageKind::Warning);
        EXPECT_STREQ(e.what(), "Invalid character '#'");
        ASSERT_EQ(e.message().args.size(), 1u);
        EXPECT_EQ(e.message().args[0].text(), "#");
    }
}

}  // namespace
}  // namespace kv
