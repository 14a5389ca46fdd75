/*
 * Tests the HTML macro report. The page must match a stored file, and its lines must carry the
 * right icons, indentation and escaped text. The helpers must escape HTML and build file URLs, and
 * each written report must land as a new .htm file or fail with the report's create-file message.
 */
#include "ReportFixture.h"
#include "reports/MacroReport.h"
#include "reports/ReportMessages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace kv::reports {
namespace {

namespace fs = std::filesystem;
using test::sampleSteps;

// Icon folder given to the report; only the URLs built from it are checked, not the files
// themselves.
const char* const kIcons = "/opt/korvane/share/korvane/reports";

// Round-trips the steps through a macro so the report sees them in the form they come back from a
// device.
model::EditList canonical(const model::EditList& list) {
    return model::editListFromMacro(model::macroFromEditList(list));
}

TEST(MacroReport, PageMatchesExpectedFile) {
    // The title mixes markup characters with a Windows-1252 byte so the title escaping is covered
    // too.
    const std::string html = macroReportHtml(canonical(sampleSteps()), "Movie <Night> & \"Caf\xE9\"", kIcons);
    EXPECT_EQ(html, test::expectedFile("macro-report.htm", html));
}

TEST(MacroReport, LinesIndentIconsAndEscapes) {
    // A trailing slash on the folder must not double the slash in the image URLs, as the expected
    // prefix shows.
    const std::string html = macroReportHtml(canonical(sampleSteps()), "", kIcons + std::string("/"));
    const std::string img = "<IMG SRC=\"file:///opt/korvane/share/korvane/reports/";
    // Each nesting level indents by five spaces, so the level 2 Input 1 step gets ten. An empty
    // title shows as gray Unknown, and a code that repeats while pressed gets the irepeat icon.
    for (const std::string& line : std::vector<std::string>{
             "<FONT SIZE=\"+2\">Macro for button: <B><FONT COLOR=\"gray\">Unknown</FONT></B></FONT><BR><PRE>\n",
             "\n" + img + "ircode.gif\" HEIGHT=15 WIDTH=16 ALT=\"\" ALIGN=CENTER> Port 2: Acme / TV / X-100 <B>Power</B>\n",
             "\n" + img + "irepeat.gif\" HEIGHT=15 WIDTH=16 ALT=\"\" ALIGN=CENTER> Port 2: Acme / TV / X-100 "
                          "<B>Vol &lt;Up&gt; &amp; &quot;more&quot;</B>\n",
             "\n" + img + "rs232.gif\"",
             "\n          " + img + "ircode.gif\" HEIGHT=15 WIDTH=16 ALT=\"\" ALIGN=CENTER> Port 2: Acme / TV / X-100 "
                                    "<B>Input 1</B>\n",
             "\n        <B>ELSE</B>\n",  // a nested Else: one full unit and three blanks
             "\n   <B>ELSE</B>\n",     // the outer Else
             "\n     " + img + "internal.gif\"",
             "\n<FONT COLOR=\"gray\">&lt;done&gt;</FONT>\n</PRE></BODY></HTML>\n",
         })
        EXPECT_NE(html.find(line), std::string::npos) << line;
    EXPECT_EQ(html.find("End"), std::string::npos) << "end markers are not listed";
    // rfind at position 0 checks that the page starts with this header.
    EXPECT_EQ(html.rfind("<HTML>\n<HEAD><TITLE>Aurelle Zadidad Uzadoda Macro Report</TITLE></HEAD>\n", 0), 0u);
}

TEST(MacroReport, HtmlTextAndUrls) {
    // Bytes above 7 bits become numeric references by their Windows-1252 meaning, so 0xE9 gives
    // &#233; and 0x80 gives &#8364;.
    EXPECT_EQ(htmlText("a<b>&\"c\" Caf\xE9 \x80"), "a&lt;b&gt;&amp;&quot;c&quot; Caf&#233; &#8364;");
    // Spaces and ampersands in the path are percent-encoded.
    EXPECT_EQ(fileUrl("/a b/r&d/x.gif"), "file:///a%20b/r%26d/x.gif");
}

class MacroReportFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kv-macrorep-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // One test leaves the folder read-only, so write access is restored first to let it be
        // removed.
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(MacroReportFile, WritesAFreshHtmFileEachTime) {
    const auto list = canonical(sampleSteps());
    const std::string a = writeMacroReport(list, "Power", kIcons, dir.string());
    const std::string b = writeMacroReport(list, "Power", kIcons, dir.string());
    // Two reports of the same macro still get distinct file names.
    EXPECT_NE(a, b);
    for (const auto& p : {a, b}) {
        EXPECT_EQ(fs::path(p).parent_path(), dir);
        EXPECT_EQ(fs::path(p).extension(), ".htm");
        EXPECT_EQ(test::readFile(p), macroReportHtml(list, "Power", kIcons));
    }
}

TEST_F(MacroReportFile, EmptyMacroWritesNothing) {
    // An empty list returns an empty path and creates no file.
    EXPECT_EQ(writeMacroReport({}, "Power", kIcons, dir.string()), "");
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(MacroReportFile, FolderThatCannotTakeTheFileGives21263) {
    // Tries a folder that does not exist, then the test folder made read-only.
    for (const std::string& folder : {(dir / "missing").string(), dir.string()}) {
        if (folder == dir.string()) {
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
            if (::access(dir.c_str(), W_OK) == 0) continue;  // root writes anyway
        }
        try {
            writeMacroReport(canonical(sampleSteps()), "Power", kIcons, folder);
            ADD_FAILURE() << folder;
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), kMsgUnableToCreateReport);
            // The message text must begin what(), whatever may follow it.
            EXPECT_EQ(std::string(e.what()).rfind("Unable to create report file.", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace kv::reports
