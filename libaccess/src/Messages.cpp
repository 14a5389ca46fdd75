/*
 * Holds the library-access messages as a constant table of id, kind and printf-style format text,
 * and hands them out both as a span and as one StringTable built from that span.
 */
#include "libaccess/Messages.h"

namespace kv::libaccess {
namespace {

constexpr MessageText kTexts[] = {
    {kMsgCannotOpenFile, MessageKind::Error, "cannot open %s: %s"},
    {kMsgCannotCreateFile, MessageKind::Error, "cannot create %s: %s"},
    {kMsgCannotWriteFolder, MessageKind::Error, "cannot write in the folder %s of %s: %s"},
    {kMsgCannotWriteFile, MessageKind::Error, "cannot write %s: %s"},
    {kMsgHeldElsewhere, MessageKind::Error, "%s is open in another program"},
    {kMsgHeldByProcess, MessageKind::Error, "%s is open in another program (process %d)"},
};

}  // namespace

std::span<const MessageText> libaccessMessageTexts() { return kTexts; }

const StringTable& libaccessMessages() {
    // A function-local static is built once, on the first call, and every later call returns that
    // same table.
    static const StringTable table({libaccessMessageTexts()});
    return table;
}

}  // namespace kv::libaccess
