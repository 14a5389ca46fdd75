/*
 * Reads the KV_VERSION text as a major number and a minor in hundredths.
 */
#include "tools/Version.h"

#include <cctype>

namespace kv::tools {

const char* suiteVersionText() { return KV_VERSION; }

SuiteVersion suiteVersion() { return parseSuiteVersion(KV_VERSION); }

SuiteVersion parseSuiteVersion(const char* text) {
    SuiteVersion v;
    const char* p = text;
    // Reading stops once major reaches 1000; the next character is then a digit, not a point, so
    // the minor stays zero.
    for (; std::isdigit(static_cast<unsigned char>(*p)) && v.major < 1000; ++p) v.major = v.major * 10 + (*p - '0');
    if (*p != '.') return v;
    int digits = 0;
    // Only the first two minor digits count, so 1.234 gives 23.
    for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++digits)
        if (digits < 2) v.minor = v.minor * 10 + (*p - '0');
    // One digit after the point is tenths: 0.1 reads as 0.10.
    if (digits == 1) v.minor *= 10;
    return v;
}

}  // namespace kv::tools
