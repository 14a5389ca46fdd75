/*
 * Checks how a naming-aid text in INI form becomes preferred manufacturer and type lists and
 * per-type function titles, and how those lists merge with the names already in a library. Most
 * tests parse the shared text kAids. titles(type) resolves an alias, adds the titles of included
 * sections before the section's own, and falls back to the [$$$Unknown] section. The expectations
 * fix the rules: section and key names ignore case, numbered keys are read from 1 until the first
 * gap, names are cut to 20 characters, and a leading "!" marks a title as preselected.
 */
#include "codewell/NamingAids.h"
#include "codewell/RemoteNameLists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kv::codewell {
namespace {

namespace fs = std::filesystem;

// Each section exercises one rule: NAME3 is read despite its case, name5 and title5 sit past a
// gap, [Nested] is only reachable through an include of an include, and "No Such Section" and
// "Nowhere" name no section.
const char* const kAids = R"([Manufacturers]
name1=Aldenmoor
name2=A manufacturer name far too long for its field
NAME3=Brevantis
name5=never read: name4 is missing

[Preferred Type Names]
name1=TV
name2=VCR

[common]
title1=!POWER
title2=POWER OFF
include1=Nested

[Nested]
title1=NEVER OFFERED: INCLUDES ARE ONE LEVEL

[Digits]
Title1=!1
title2=2

[TV]
include1=Common
include2=Digits
include3=No Such Section
title1=!A TITLE LONGER THAN TWENTY CHARACTERS
title2=!
title3=MUTE
title5=never read

[Television]
alias=TV
title1=OWN TITLE OF AN ALIAS

[Monitor]
alias=Nothing Here

[Empty]
comment=neither titles nor includes

[OnlyIncludes]
include1=Nowhere

[$$$Unknown]
include1=Common
title1=PLAY
)";

// Appends " [!]" to preselected titles, so a single vector comparison checks both the text and the
// mark.
std::vector<std::string> texts(const std::vector<FunctionTitle>& titles) {
    std::vector<std::string> out;
    for (const FunctionTitle& t : titles) out.push_back(t.text + (t.preselected ? " [!]" : ""));
    return out;
}

TEST(NamingAidsTest, TitleListsFollowAliasIncludesAndTheUnknownFallback) {
    const NamingAids aids = NamingAids::parse(kAids);
    // The long title keeps its first 20 characters, "A TITLE LONGER THAN " with its trailing
    // space, which gives the double space before " [!]"; the bare "!" of title2 yields no entry.
    const std::vector<std::string> tv = {"POWER [!]", "POWER OFF", "1 [!]", "2", "A TITLE LONGER THAN  [!]", "MUTE"};
    // Common's titles and then PLAY; the include of Nested inside Common is not followed.
    const std::vector<std::string> unknown = {"POWER [!]", "POWER OFF", "PLAY"};
    struct Case {
        const char* type;
        std::vector<std::string> titles;
        bool suggestions;
    };
    // hasSuggestions is true in exactly the cases whose titles come from the type's own or aliased
    // section, not from the fallback.
    const Case cases[] = {
        {"TV", tv, true},
        {"tv", tv, true},                 // section names without regard to case
        {"Television", tv, true},         // the alias's section, not its own titles
        {"Monitor", unknown, false},      // alias to a missing section
        {"Empty", unknown, false},        // neither title1 nor include1
        {"OnlyIncludes", {}, false},      // include1 present: no fallback, but nothing to offer
        {"Blender", unknown, false},      // not in the file
        {"Digits", {"1 [!]", "2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(texts(aids.titles(c.type)), c.titles);
        EXPECT_EQ(aids.hasSuggestions(c.type), c.suggestions);
    }
}

TEST(NamingAidsTest, PreferredNamesStopAtTheFirstMissingKeyAndFitTheirField) {
    const NamingAids aids = NamingAids::parse(kAids);
    // NAME3 counts as name3, name4 is missing so name5 is never read, and the second name is cut
    // to 20 characters.
    EXPECT_EQ(aids.preferredManufacturers(),
              (std::vector<std::string>{"Aldenmoor", "A manufacturer name ", "Brevantis"}));
    EXPECT_EQ(aids.preferredTypes(), (std::vector<std::string>{"TV", "VCR"}));
    // A default NamingAids and a file that cannot be read both give empty lists rather than an
    // error.
    EXPECT_TRUE(NamingAids().preferredTypes().empty());
    EXPECT_TRUE(NamingAids::load("/nonexistent/rmtwiz.ini").titles("TV").empty());
}

TEST(NamingAidsTest, QuotesCarriageReturnsAndRepeatedSectionsReadAsTheFirstOccurrence) {
    // A UTF-8 byte-order mark, CRLF line ends, spaces around "=", quotes and a trailing space are
    // all stripped; a repeated key, a repeated section in other case and a ";" comment line add
    // nothing.
    const NamingAids aids = NamingAids::parse(
        "\xEF\xBB\xBF[TV]\r\ntitle1 = \"POWER\" \r\ntitle1=second key ignored\r\n"
        "[Tv]\r\ntitle2=second section ignored\r\n; title2=comment\r\n");
    EXPECT_EQ(texts(aids.titles("TV")), (std::vector<std::string>{"POWER"}));
}

TEST(NamingAidsTest, ShippedFileOffersTitlesForEveryPreferredType) {
    // KV_NAMING_AIDS_FILE is the path to the shipped file, given as a macro at build time.
    const NamingAids aids = NamingAids::load(KV_NAMING_AIDS_FILE);
    ASSERT_FALSE(aids.preferredManufacturers().empty());
    ASSERT_FALSE(aids.preferredTypes().empty());
    for (const std::string& type : aids.preferredTypes()) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(aids.hasSuggestions(type));
        const auto titles = aids.titles(type);
        ASSERT_FALSE(titles.empty());
        EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const FunctionTitle& t) { return t.preselected; }));
    }
    EXPECT_EQ(texts(aids.titles("Television")), texts(aids.titles("TV")));
    EXPECT_EQ(texts(aids.titles("Sat")), texts(aids.titles("Satellite")));
    // An unknown type still gets the fallback titles, yet reports no suggestions of its own.
    EXPECT_FALSE(aids.hasSuggestions("Toaster"));
    EXPECT_FALSE(aids.titles("Toaster").empty());
}

TEST(NamingAidsTest, DefaultPathHonoursTheEnvironmentThenFindsAFile) {
    ::setenv("KORVANE_NAMING_AIDS", "/some/where/aids.ini", 1);
    EXPECT_EQ(defaultNamingAidPath(), "/some/where/aids.ini");
    ::unsetenv("KORVANE_NAMING_AIDS");
    // Once unset, the search must end at an existing regular file.
    EXPECT_TRUE(fs::is_regular_file(defaultNamingAidPath())) << defaultNamingAidPath();
}

TEST(RemoteNameListsTest, LibraryNamesComeFirstAndPreferredNamesOnce) {
    char tmpl[] = "/tmp/namelists-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const std::string path = (dir / "names.cml").string();
    ASSERT_TRUE(ircode::Library::create(path, 0));
    {
        ircode::Library library(path, ircode::kOpenReadWrite, false);
        for (const ircode::RemoteKey& k : {ircode::RemoteKey{"Zenpath", "Tuner", "Z1"},
                                           ircode::RemoteKey{"Brevantis", "VCR", "B1"},
                                           ircode::RemoteKey{"Brevantis", "Jukebox", "B2"}}) {
            ircode::RemoteRecord r;
            r.manufacturer = k.manufacturer;
            r.type = k.type;
            r.model = k.model;
            ASSERT_TRUE(library.write(r));
        }
        const NamingAids aids = NamingAids::parse(kAids);
        // Library manufacturers come first; Brevantis from the preferred list is not repeated.
        EXPECT_EQ(manufacturerChoices(library, aids),
                  (std::vector<std::string>{"Zenpath", "Brevantis", "Aldenmoor", "A manufacturer name "}));
        // Only Brevantis's own types come from the library, so Zenpath's Tuner is absent, and the
        // preferred VCR is not added twice.
        EXPECT_EQ(typeChoices(library, aids, "Brevantis"), (std::vector<std::string>{"VCR", "Jukebox", "TV"}));
        // An empty manufacturer matches no library remote and leaves only the preferred types.
        EXPECT_EQ(typeChoices(library, aids, ""), (std::vector<std::string>{"TV", "VCR"}));
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kv::codewell
