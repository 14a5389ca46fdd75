/*
 * Builds a system file with the tool, sets a nested if/else macro on the controller's press 5, and
 * checks the HTML macro report and the RTF configuration report the tool makes from it. The macro
 * report is written once with -o and once without, in which case the tool puts it under TMPDIR and
 * prints its path, and both copies must match. The failure cases check that a missing macro, an
 * unwritable report path and a missing system each exit 1 with their code.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kv::tools::test {
namespace {

// A system with a controller whose press button 5 holds a nested macro, and
// a keypad.
std::string reportSystem(const TempDir& dir) {
    const std::string sys = dir.file("house.mza");
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"new", sys},
             {"add", sys, "--type", "MZA1", "--name", "Lounge <Main>"},
             {"add", sys, "--type", "K2210", "--name", "Hall Keypad"},
         }) {
        // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function
        // that returns a value.
        const auto r = mzatool(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    // The script arrives on standard input: indentation puts rs232 under if and delay/stop under
    // else, and the last delay is at top level. The backslash-r is two literal characters in the
    // script.
    const auto r = mzatool({"macro", "set", sys, "0", "press", "5"},
                           "if 10 zone=2\n  rs232 \"PWR ON\\r\"\nelse\n  delay 1.5\n  stop\nend\ndelay 0.2\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return sys;
}

TEST(ReportTool, MacroReportToAFileAndToTheTemporaryFolder) {
    TempDir dir;
    const std::string sys = reportSystem(dir);
    const std::string out = dir.file("m.html");
    auto r = mzatool({"report", "macro", sys, "0", "press", "5", "-o", out, "--icons", "/icons"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string html = readFile(out);
    // Nesting shows as indentation: five spaces for lines inside if or else, three for ELSE, none
    // for the top-level delay. The literal backslash-r is printed as it is, and the macro closes
    // with an escaped <done>.
    for (const std::string& line : std::vector<std::string>{
             "<IMG SRC=\"file:///icons/ptest.gif\" HEIGHT=15 WIDTH=16 ALT=\"\" ALIGN=CENTER> If ",
             "\n     <IMG SRC=\"file:///icons/rs232.gif\" HEIGHT=15 WIDTH=16 ALT=\"\" ALIGN=CENTER> Serial Port "
             "(9600 8N1): <B>PWR ON\\r</B>\n",
             "\n   <B>ELSE</B>\n",
             "\n     <IMG SRC=\"file:///icons/delay.gif\" HEIGHT=15 WIDTH=16 ALT=\"\" ALIGN=CENTER> Pause for 1.5 "
             "seconds\n",
             "\n     <IMG SRC=\"file:///icons/stop.gif\"",
             "\n<IMG SRC=\"file:///icons/delay.gif\" HEIGHT=15 WIDTH=16 ALT=\"\" ALIGN=CENTER> Pause for 0.2 seconds\n",
             "&lt;done&gt;",
         })
        EXPECT_NE(html.find(line), std::string::npos) << line << "\n" << html;

    // Without -o, TMPDIR decides where the report goes, and the first line of standard output is
    // its path.
    r = run(KV_MZATOOL, {"report", "macro", sys, "0", "press", "5", "--icons", "/icons"}, {},
            {"TMPDIR=" + dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string path = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(dir.path()));
    EXPECT_EQ(std::filesystem::path(path).extension(), ".htm");
    // The report made without -o must equal the one written with -o.
    EXPECT_EQ(readFile(path), html);
}

TEST(ReportTool, ConfigurationReport) {
    TempDir dir;
    const std::string sys = reportSystem(dir);
    const std::string out = dir.file("c.rtf");
    const auto r = mzatool({"report", "config", sys, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string rtf = readFile(out);
    // rfind at position 0 tests that the file starts with the RTF header.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
    // RTF doubles the backslash in PWR ON\r, while the < and > of the device name stay as they
    // are.
    for (const std::string& piece : {"Filename: " + sys, std::string("Device Name:\\tab \\plain\\f2\\fs20 Lounge <Main>"),
                                    std::string("Device Type:\\tab \\plain\\f2\\fs20 K2210"),
                                    std::string("Last Downloaded:\\tab \\plain\\f2\\fs20 Never"),
                                    std::string("Macros for Zone 1 Press"), std::string("PWR ON\\\\r")})
        EXPECT_NE(rtf.find(piece), std::string::npos) << piece;
    // The last 7 characters are a newline, \par, a space and the closing brace.
    EXPECT_EQ(rtf.substr(rtf.size() - 7), "\n\\par }");
}

TEST(ReportTool, Failures) {
    TempDir dir;
    const std::string sys = reportSystem(dir);
    // Each case pairs its arguments with a piece of the error text it must print.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"report", "macro", sys, "0", "press", "6", "-o", dir.file("x.htm")}, "[61110]"},
        {{"report", "macro", sys, "0", "press", "5", "-o", dir.file("no/x.htm")}, "[21263] Unable to create report file."},
        {{"report", "config", sys, "-o", dir.file("no/x.rtf")}, "[21263] Unable to create report file."},
        {{"report", "config", dir.file("missing.mza"), "-o", dir.file("x.rtf")}, "[21000]"},
    };
    for (const auto& c : cases) {
        const auto r = mzatool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    // The first case failed on a macro that does not exist, and it must not have left a file at
    // its -o path.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.htm")));
}

}  // namespace
}  // namespace kv::tools::test
