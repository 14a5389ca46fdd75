#include "tools/Json.h"

#include <gtest/gtest.h>

namespace kv::tools {
namespace {

TEST(Json, StringsAreEscapedIntoValidLiterals) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "\"\""},
        {"C:\\Libraries\\\"A\"", "\"C:\\\\Libraries\\\\\\\"A\\\"\""},
        {"a\tb\nc\r\x01\x7f", "\"a\\tb\\nc\\r\\u0001\\u007f\""},
        {"Acm\xC3\xA9 \xE2\x82\xAC", "\"Acm\xC3\xA9 \xE2\x82\xAC\""},   // text beyond ASCII stays as it is
        {"\xC2\x81", "\"\\u0081\""},                                      // a C1 control is escaped
        {"x\xE9y", "\"x\\ufffdy\""},                                      // a Latin-1 byte is not UTF-8
        {"\xC0\xAF\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},  // overlong, surrogate
        {"\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},
        {"\xE2\x82", "\"\\ufffd\\ufffd\""},                              // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(jsonString(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kv::tools
