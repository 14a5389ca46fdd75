#include "tools/Messages.h"

#include "base/Cp1252.h"

namespace kv::tools {
namespace {

constexpr MessageText kTexts[] = {
    {kMsgUsage, MessageKind::Warning, "%s"},
    {kMsgUnknownCommand, MessageKind::Warning, "unknown command '%s' (try %s --help)"},
    {kMsgIncompleteCommand, MessageKind::Warning, "'%s' needs one of the commands below"},
    {kMsgOptionNeedsValue, MessageKind::Warning, "option %s needs a value"},
    {kMsgOptionNeedsValues, MessageKind::Warning, "option %s needs %d values"},
    {kMsgMissingArgument, MessageKind::Warning, "missing argument"},
    {kMsgUnknownOption, MessageKind::Warning, "unknown option %s"},
    {kMsgTooManyArguments, MessageKind::Warning, "too many arguments"},
    {kMsgNumberNeeded, MessageKind::Warning, "%s: a number is needed"},
    {kMsgNotANumber, MessageKind::Warning, "%s: '%s' is not a number"},
    {kMsgNumberOutside, MessageKind::Warning, "%s: %s is outside %lld-%lld"},
    {kMsgUnexpected, MessageKind::Error, "Unexpected failure: %s"},
};

}  // namespace

std::span<const MessageText> toolMessageTexts() { return kTexts; }

const StringTable& toolMessages() {
    static const StringTable table({toolMessageTexts()});
    return table;
}

// A stored name with letters beyond ASCII is almost never valid UTF-8 (its
// accented letters are single bytes of 0xC0 and above followed by plain
// letters), so the test tells the two apart in practice.
std::string displayText(const std::string& text) { return cp1252::isUtf8(text) ? text : cp1252::toUtf8(text); }

}  // namespace kv::tools
