// The version of the suite the tools belong to: the text `--version` prints
// ("0.1") and the same as a program version that firmware files are checked
// against, major and minor, the minor counted in hundredths (0.1 is major 0,
// minor 10; 1.23 is major 1, minor 23).
//
// Threads: constant values; safe from any thread.
#pragma once

namespace kv::tools {

struct SuiteVersion {
    int major = 0;
    int minor = 0;  // tenths * 10 + hundredths
};

const char* suiteVersionText();
SuiteVersion suiteVersion();

// "M", "M.m" or "M.mm" as a SuiteVersion: digits past the hundredths and
// anything after them (a patch number) are ignored; a missing part is 0.
SuiteVersion parseSuiteVersion(const char* text);

}  // namespace kv::tools
