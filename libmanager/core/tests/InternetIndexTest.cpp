// The Internet library's index: which lines become entries, which are
// skipped and why, how '^' breaks and widths are handled, and the sorted tree
// the browser shows.
#include "codewell/internet/InternetIndex.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::codewell::internet {
namespace {

// Builds a ten-field index line joined by '#'. Every field but the manufacturer has a valid
// default, so a case changes only the field it tests.
std::string fields(std::string m, std::string t = "TV", std::string r = "X1", std::string file = "a.cml",
                   std::string size = "12", std::string date = "2004-06-01", std::string eq = "X1",
                   std::string rm = "RC-5", std::string up = "Ann", std::string comments = "ok") {
    return m + "#" + t + "#" + r + "#" + file + "#" + size + "#" + date + "#" + eq + "#" + rm + "#" + up + "#" +
           comments;
}

TEST(InternetIndexTest, LeafCarriesEveryFieldWithBreaks) {
    const InternetIndex index =
        InternetIndex::parse("Acme#TV#X1#acme/x1.cml#12#2004-06-01#X1#RC-5#Ann^Shop#Works^well\n");
    ASSERT_EQ(index.remoteCount(), 1u);
    ASSERT_EQ(index.manufacturers().size(), 1u);
    EXPECT_EQ(index.manufacturers()[0].name, "Acme");
    EXPECT_EQ(index.manufacturers()[0].types[0].name, "TV");
    // The path is {manufacturer, type, remote} by position. Any index that is out of range returns
    // nullptr, as the three checks below show.
    const IndexEntry* e = index.entry({0, 0, 0});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->model, "X1");
    EXPECT_EQ(e->fileName, "acme/x1.cml");
    EXPECT_EQ(e->sizeKb, "12");
    EXPECT_EQ(e->dateUploaded, "2004-06-01");
    EXPECT_EQ(e->equipmentModel, "X1");
    EXPECT_EQ(e->remoteModel, "RC-5");
    EXPECT_EQ(e->uploader, "Ann\r\nShop");
    EXPECT_EQ(e->comments, "Works\r\nwell");
    EXPECT_EQ(index.entry({0, 0, 1}), nullptr);
    EXPECT_EQ(index.entry({0, 1, 0}), nullptr);
    EXPECT_EQ(index.entry({1, 0, 0}), nullptr);
    EXPECT_TRUE(index.skipped().empty());
}

TEST(InternetIndexTest, AcceptedAndSkippedLines) {
    struct Case {
        std::string line;
        bool accepted;
        SkipReason reason;
        int field;
        std::string comments;  // of an accepted line
    };
    const std::string up510 = std::string(510, 'u');
    // The field value counts from 1 and names the offending field, for example 4 for the file
    // name. It is 0 for accepted lines and for TooFewFields. Extra '#' fields are ignored and a
    // trailing CR is stripped. The limits shown: a 32-character manufacturer passes and 33 fails,
    // a 257-character file name fails, a 65-character date fails and a 41-character equipment
    // model fails. Each '^' counts as two characters, so 510 plus one break is 512 and passes,
    // while 510 plus two breaks is 514 and fails.
    const Case cases[] = {
        {fields("Acme"), true, {}, 0, "ok"},
        {fields("Acme", "TV", "X1", "a", "1", "d", "e", "r", "u", ""), true, {}, 0, ""},  // empty tenth
        {fields("Acme") + "#rest is ignored", true, {}, 0, "ok"},
        {fields("Acme") + "\r", true, {}, 0, "ok"},  // CR LF line end
        {fields(std::string(32, 'M')), true, {}, 0, "ok"},
        {fields("Acme", "TV", "X1", "a", "1", "d", "e", "r", up510 + "^"), true, {}, 0, "ok"},  // 512 counted
        {"Acme#TV#X1#a#1#d#e#r#u", false, SkipReason::TooFewFields, 0, ""},  // nine fields
        {"Acme#TV#X1", false, SkipReason::TooFewFields, 0, ""},
        {fields(std::string(33, 'M')), false, SkipReason::FieldTooLong, 1, ""},
        {fields("Acme", std::string(33, 'T')), false, SkipReason::FieldTooLong, 2, ""},
        {fields("Acme", "TV", "X1", std::string(257, 'f')), false, SkipReason::FieldTooLong, 4, ""},
        {fields("Acme", "TV", "X1", "a", "1", std::string(65, 'd')), false, SkipReason::FieldTooLong, 6, ""},
        {fields("Acme", "TV", "X1", "a", "1", "d", std::string(41, 'e')), false, SkipReason::FieldTooLong, 7, ""},
        {fields("Acme", "TV", "X1", "a", "1", "d", "e", "r", up510 + "^^"), false, SkipReason::FieldTooLong, 9, ""},
        {fields(""), false, SkipReason::EmptyField, 1, ""},
        {fields("Acme", "TV", ""), false, SkipReason::EmptyField, 3, ""},
        {fields("Acme", "TV", "X1", "a", "1", "d", "e", ""), false, SkipReason::EmptyField, 8, ""},
        {fields("Acme", "TV", "X1", "a", "1", "d", "e", "r", ""), false, SkipReason::EmptyField, 9, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line.substr(0, 80));
        const InternetIndex index = InternetIndex::parse(k.line + "\n");
        if (k.accepted) {
            ASSERT_EQ(index.remoteCount(), 1u);
            EXPECT_EQ(index.entry({0, 0, 0})->comments, k.comments);
            EXPECT_TRUE(index.skipped().empty());
        } else {
            EXPECT_EQ(index.remoteCount(), 0u);
            ASSERT_EQ(index.skipped().size(), 1u);
            EXPECT_EQ(index.skipped()[0].line, 1);
            EXPECT_EQ(index.skipped()[0].reason, k.reason);
            EXPECT_EQ(index.skipped()[0].field, k.field);
        }
    }
}

TEST(InternetIndexTest, LongCommentsAreCutWithoutSplittingABreak) {
    // 511 characters and a break: the break would end past 512, so it goes.
    const InternetIndex a = InternetIndex::parse(fields("A", "T", "M", "f", "1", "d", "e", "r", "u", std::string(511, 'c') + "^x"));
    EXPECT_EQ(a.entry({0, 0, 0})->comments, std::string(511, 'c'));
    // Without any break, a 600-character comment is simply cut to its first 512 characters.
    const InternetIndex b = InternetIndex::parse(fields("A", "T", "M", "f", "1", "d", "e", "r", "u", std::string(600, 'c')));
    EXPECT_EQ(b.entry({0, 0, 0})->comments, std::string(512, 'c'));
}

TEST(InternetIndexTest, WideValuesKeptAtTheirWidths) {
    const std::string name32(32, 'N');
    const std::string file256 = std::string(252, 'f') + ".cml";
    // All of these fields are within their accepted limits (a 64-character date passes where 65
    // fails), yet they are stored shorter. Names are kept to 20 characters, and size and date to
    // 15.
    const InternetIndex index =
        InternetIndex::parse(fields(name32, name32, name32, file256, std::string(32, '9'), std::string(64, 'd')));
    const IndexEntry* e = index.entry({0, 0, 0});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->manufacturer, std::string(20, 'N'));
    EXPECT_EQ(e->type, std::string(20, 'N'));
    EXPECT_EQ(e->model, std::string(20, 'N'));
    EXPECT_EQ(e->sizeKb, std::string(15, '9'));
    EXPECT_EQ(e->dateUploaded, std::string(15, 'd'));
    EXPECT_EQ(e->fileName, file256);  // a cut name would fetch another file
}

TEST(InternetIndexTest, DuplicatesKeepTheFirstAndTheTreeIsSorted) {
    const std::string text = fields("zeta", "VCR", "b2", "first.cml") + "\n" +  //
                             fields("Acme", "TV", "X2") + "\n" +                  //
                             "\n" +                                               // blank: not listed
                             fields("ZETA", "vcr", "B2", "second.cml") + "\n" +   // duplicate in another case
                             fields("acme", "Amp", "A1") + "\n" +                 //
                             fields("Acme", "TV", "x1") + "\n" +                  //
                             fields("Bolt", "TV", "Q") + "\r\n" +                 //
                             fields("Zeta", "VCR", "a1");                         // no line feed at the end
    const InternetIndex index = InternetIndex::parse(text);
    // The eight lines hold seven entries and one blank line. The duplicate is skipped, which
    // leaves six.
    EXPECT_EQ(index.remoteCount(), 6u);
    ASSERT_EQ(index.skipped().size(), 1u);
    EXPECT_EQ(index.skipped()[0].line, 4);
    EXPECT_EQ(index.skipped()[0].reason, SkipReason::Duplicate);

    std::vector<std::string> leaves;
    for (const IndexManufacturer& m : index.manufacturers())
        for (const IndexType& t : m.types)
            for (const IndexEntry& e : t.remotes) leaves.push_back(m.name + "/" + t.name + "/" + e.model);
    // Sorting ignores case. "acme" joins "Acme" and "Zeta" joins "zeta", each under the spelling
    // seen first. Amp comes before TV and x1 before X2.
    const std::vector<std::string> expected = {"Acme/Amp/A1", "Acme/TV/x1", "Acme/TV/X2", "Bolt/TV/Q",
                                               "zeta/VCR/a1", "zeta/VCR/b2"};
    EXPECT_EQ(leaves, expected);
    // zeta is the third manufacturer, VCR its only type, and b2 its second remote after a1. The
    // first line's file is kept.
    EXPECT_EQ(index.entry({2, 0, 1})->fileName, "first.cml");
}

TEST(InternetIndexTest, TextEndsAtNul) {
    // Parsing stops at the NUL, so the line for B after it is never read.
    const std::string text = fields("A") + "\n" + std::string(1, '\0') + fields("B") + "\n";
    EXPECT_EQ(InternetIndex::parse(text).remoteCount(), 1u);
}

TEST(InternetIndexTest, EntryUrl) {
    struct Case {
        const char* prefix;
        const char* name;
        const char* url;
    };
    // The rows show how a URL is built. The prefix's last segment and its query are dropped. A
    // host-only prefix gets a '/'. A leading '/' starts from the host's root. A full URL is used
    // as it is. A name starting with "//" takes the prefix's scheme.
    const Case cases[] = {
        {"http://lib.example/files/", "acme/x1.cml", "http://lib.example/files/acme/x1.cml"},
        {"http://lib.example/files/index.php", "x1.cml", "http://lib.example/files/x1.cml"},
        {"http://lib.example/files/?q=1", "x1.cml", "http://lib.example/files/x1.cml"},
        {"http://lib.example", "x1.cml", "http://lib.example/x1.cml"},
        {"http://lib.example/files/", "/other/x1.cml", "http://lib.example/other/x1.cml"},
        {"http://lib.example/files/", "http://mirror.example/x1.cml", "http://mirror.example/x1.cml"},
        {"http://lib.example/files/", "//mirror.example/x1.cml", "http://mirror.example/x1.cml"},
    };
    for (const Case& k : cases) EXPECT_EQ(entryUrl(k.prefix, k.name), k.url) << k.prefix << " + " << k.name;
}

}  // namespace
}  // namespace kv::codewell::internet
