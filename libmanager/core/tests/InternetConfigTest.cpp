// The Internet library's configuration file: which files count as complete,
// how values are read, and what the protocol versions decide.
#include "codewell/internet/InternetConfig.h"

#include "codewell/Messages.h"
#include "codewell/internet/InternetMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::codewell::internet {
namespace {

// Builds a well-formed configuration: the section header, then the seven keys in a fixed order,
// each ending in CR LF. When skipKey names one of the seven keys, only that line is left out, so a
// test can drop exactly one key and leave the rest valid.
std::string configText(const std::string& minVer = "1", const std::string& curVer = "1",
                       const std::string& skipKey = "") {
    const std::pair<std::string, std::string> keys[] = {
        {"MOTDFile", "http://lib.example/motd.rtf"}, {"LibIndex", "http://lib.example/index.txt"},
        {"LibFilePrefix", "http://lib.example/files/"}, {"SubmitScript", "/cgi-bin/submit"},
        {"SubmitHost", "lib.example"}, {"MinProtoVer", minVer}, {"CurProtoVer", curVer}};
    std::string text = "[Internet Library]\r\n";
    for (const auto& [key, value] : keys)
        if (key != skipKey) text += key + "=" + value + "\r\n";
    return text;
}

// The minimum and current versions are given different values, 1 and 2, so a parser that swapped
// the two fields would fail here.
TEST(InternetConfigTest, ReadsTheSevenKeys) {
    const InternetConfig c = InternetConfig::parse(configText("1", "2"));
    EXPECT_EQ(c.motdFile, "http://lib.example/motd.rtf");
    EXPECT_EQ(c.libIndex, "http://lib.example/index.txt");
    EXPECT_EQ(c.libFilePrefix, "http://lib.example/files/");
    EXPECT_EQ(c.submitScript, "/cgi-bin/submit");
    EXPECT_EQ(c.submitHost, "lib.example");
    EXPECT_EQ(c.minProtoVer, 1);
    EXPECT_EQ(c.curProtoVer, 2);
    EXPECT_TRUE(c.complete());
}

TEST(InternetConfigTest, AnyMissingKeyLeavesItIncomplete) {
    // Each pass drops a different one of the seven keys, so complete() must need every key on its
    // own and not just most of them.
    for (const char* key :
         {"MOTDFile", "LibIndex", "LibFilePrefix", "SubmitScript", "SubmitHost", "MinProtoVer", "CurProtoVer"}) {
        const InternetConfig c = InternetConfig::parse(configText("1", "1", key));
        EXPECT_FALSE(c.complete()) << key;
    }
    // A missing version key is read as -1, not as 0.
    EXPECT_EQ(InternetConfig::parse(configText("1", "1", "MinProtoVer")).minProtoVer, -1);
    // Empty text has no section at all, so nothing is read and the result is incomplete.
    EXPECT_FALSE(InternetConfig::parse("").complete());
    // The first value of a key counts.
    EXPECT_TRUE(InternetConfig::parse(configText() + "SubmitHost=\r\n").complete());
    // An empty string is as good as a missing one.
    std::string emptyHost = configText("1", "1", "SubmitHost") + "SubmitHost=\r\n";
    // SubmitHost appears only as an empty value after the other six keys, so the empty value is
    // the one that is read, and complete() must still report false.
    EXPECT_FALSE(InternetConfig::parse(emptyHost).complete());
}

TEST(InternetConfigTest, FileRules) {
    // Case-free names, comments, blanks, quotes, other sections and a second
    // copy of our section that does not count.
    const std::string text =
        "; served by the library host\n"
        "[Other]\nSubmitHost=wrong.example\n\n"
        "[internet library]\n"
        "  motdfile =  \"http://h/m.rtf\"  \n"
        "LIBINDEX=http://h/i.txt\n"
        "LibFilePrefix=http://h/f/\n"
        "SubmitScript=/s\n"
        "SubmitHost=h\n"
        "MinProtoVer=  0x2 trailing\n"
        "CurProtoVer=+3\n"
        "[Internet Library]\nSubmitHost=late.example\n";
    // The expected values show the rules at work. The [Other] section's SubmitHost is ignored. The
    // section name matches without regard to case. Spaces around the key and value, and the
    // surrounding quotes, are stripped. The later copy of the section does not replace "h".
    const InternetConfig c = InternetConfig::parse(text);
    EXPECT_EQ(c.motdFile, "http://h/m.rtf");
    EXPECT_EQ(c.libIndex, "http://h/i.txt");
    EXPECT_EQ(c.submitHost, "h");
    EXPECT_EQ(c.minProtoVer, 0);  // digits at the start only
    // A leading '+' is accepted as part of the number, so "+3" gives 3.
    EXPECT_EQ(c.curProtoVer, 3);
    EXPECT_TRUE(c.complete());
}

TEST(InternetConfigTest, ValuesTooWideForTheirBufferCountAsMissing) {
    const std::string host127(127, 'h');
    const std::string url511 = "http://" + std::string(504, 'u');
    InternetConfig c = InternetConfig::parse("[Internet Library]\nSubmitHost=" + host127 + "\nLibIndex=" + url511 + "\n");
    EXPECT_EQ(c.submitHost, host127);
    EXPECT_EQ(c.libIndex, url511);
    c = InternetConfig::parse("[Internet Library]\nSubmitHost=" + host127 + "h\nLibIndex=" + url511 + "u\n");
    EXPECT_EQ(c.submitHost, "");
    EXPECT_EQ(c.libIndex, "");
}

TEST(InternetConfigTest, ProtocolVersions) {
    struct Case {
        const char* minVer;
        const char* curVer;
        ProtocolCheck check;
        int message;
    };
    // As the rows show, a minimum above 1 forces MustUpdate whatever the current version is. A
    // current version above 1 with a minimum of 1 or less gives NewerAvailable. Message 0 means no
    // message is shown.
    const Case cases[] = {
        {"1", "1", ProtocolCheck::Current, 0},
        {"0", "1", ProtocolCheck::Current, 0},
        {"1", "2", ProtocolCheck::NewerAvailable, kMsgInternetNewVersion},
        {"2", "2", ProtocolCheck::MustUpdate, kMsgInternetMustUpdate},
        {"2", "1", ProtocolCheck::MustUpdate, kMsgInternetMustUpdate},
    };
    for (const Case& k : cases) {
        const InternetConfig c = InternetConfig::parse(configText(k.minVer, k.curVer));
        EXPECT_EQ(c.protocolCheck(), k.check) << k.minVer << "/" << k.curVer;
        EXPECT_EQ(protocolMessage(c.protocolCheck()), k.message) << k.minVer << "/" << k.curVer;
        // Only MustUpdate makes the configuration unusable; a newer version being available does
        // not.
        EXPECT_EQ(c.usable(), k.check != ProtocolCheck::MustUpdate);
    }
}

TEST(InternetConfigTest, MessagesCarriedByTheProgramsTable) {
    // The texts are compared word for word. The error message puts its argument after the blank
    // line, so any change to the table's wording or its argument layout shows up here.
    EXPECT_EQ(codewellText(kMsgInternetUnavailable),
              "The Internet Command Library is currently unavailable.  Please try again later.");
    EXPECT_EQ(codewellText(kMsgInternetError, {"The server name could not be resolved"}),
              "The following error occured while accessing the Internet:\n\nThe server name could not be resolved");
    EXPECT_EQ(codewellMessages().kind(kMsgInternetError), MessageKind::Warning);
    EXPECT_EQ(codewellMessages().kind(kMsgInternetThanks), MessageKind::Information);
}

}  // namespace
}  // namespace kv::codewell::internet
