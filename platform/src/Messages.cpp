/*
 * Maps each storage message id to an error kind and a printf-style pattern whose %s and %c slots
 * take the Message's arguments; kMsgDamagedStream, for one, takes two strings, the file and then
 * the stream. platformMessages joins these texts with the serial-port and HID lists into one
 * StringTable, and the serial-port and HID errors in this document are built against that table.
 * Every entry here is an error, so a failed storage step always carries the same kind, whichever
 * step it was.
 */
#include "platform/Messages.h"

namespace kv::platform {
namespace {

// Every failure of the storage stops what was being done: all show the stop
// icon.
constexpr MessageText kTexts[] = {
    {kMsgCannotExamine, MessageKind::Error, "cannot examine %s"},
    {kMsgCannotRead, MessageKind::Error, "cannot read %s"},
    {kMsgCannotWrite, MessageKind::Error, "cannot write %s"},
    {kMsgCannotOpenFolder, MessageKind::Error, "cannot open folder %s"},
    {kMsgCannotSyncFolder, MessageKind::Error, "cannot sync folder %s"},
    {kMsgCannotCreateIn, MessageKind::Error, "cannot create a file in %s"},
    {kMsgCannotOpen, MessageKind::Error, "cannot open %s"},
    {kMsgCannotLock, MessageKind::Error, "cannot lock %s"},
    {kMsgCannotSetMode, MessageKind::Error, "cannot set mode of %s"},
    {kMsgCannotSync, MessageKind::Error, "cannot sync %s"},
    {kMsgCannotReplace, MessageKind::Error, "cannot replace %s"},
    {kMsgNameCharacter, MessageKind::Error, "a stream name may not hold '%c'"},
    {kMsgNameLength, MessageKind::Error, "a stream name holds 1 to 31 characters: \"%s\""},
    {kMsgNotAFile, MessageKind::Error, "%s is not a file"},
    {kMsgNotCompoundFile, MessageKind::Error, "%s is not a compound file"},
    {kMsgNotCompoundFileWhy, MessageKind::Error, "%s is not a compound file (%s)"},
    {kMsgNestedTooDeep, MessageKind::Error, "%s is damaged (storages nested too deep)"},
    {kMsgUnreadableEntry, MessageKind::Error, "%s is damaged (unreadable directory entry)"},
    {kMsgDamagedStream, MessageKind::Error, "%s is damaged (stream \"%s\")"},
    {kMsgUnreadableStream, MessageKind::Error, "%s is damaged (stream \"%s\" cannot be read)"},
    {kMsgDuplicateElement, MessageKind::Error, "%s is damaged (two elements named \"%s\")"},
    {kMsgCannotAddElement, MessageKind::Error, "cannot add \"%s\" to the compound file"},
    {kMsgCannotWriteStream, MessageKind::Error, "cannot write stream \"%s\""},
    {kMsgCannotCloseElement, MessageKind::Error, "cannot close \"%s\""},
    {kMsgCannotStartFile, MessageKind::Error, "cannot start a compound file"},
    {kMsgCannotFinishFile, MessageKind::Error, "cannot finish the compound file"},
    {kMsgNoTemporaryFile, MessageKind::Error, "cannot create a temporary file in %s"},
    {kMsgOpenElsewhere, MessageKind::Error, "%s is open in another program"},
    {kMsgKeepsChanging, MessageKind::Error, "%s keeps changing; it is open in another program"},
    {kMsgNoStreamHandle, MessageKind::Error, "no stream"},
    {kMsgStreamDeleted, MessageKind::Error, "stream \"%s\" was deleted"},
    {kMsgHandleReadOnly, MessageKind::Error, "the file is open read-only"},
    {kMsgStreamTooLarge, MessageKind::Error, "stream too large"},
    {kMsgFileClosed, MessageKind::Error, "the compound file is closed"},
    {kMsgNoSuchStream, MessageKind::Error, "no stream \"%s\" in %s"},
    {kMsgFileReadOnly, MessageKind::Error, "%s is open read-only"},
    {kMsgElementExists, MessageKind::Error, "\"%s\" already exists in %s"},
    {kMsgChangedOutside, MessageKind::Error, "%s was changed by another program while it was open"},
};

}  // namespace

// The array has static storage, so the span returned here stays valid for the whole run of the
// program.
std::span<const MessageText> platformMessageTexts() { return kTexts; }

// Built on the first call and kept for the program's life; C++ runs that first initialization once
// even when threads race to it. The three lists are joined in the order given: storage texts, then
// serial port, then HID.
const StringTable& platformMessages() {
    static const StringTable table({platformMessageTexts(), serialPortMessageTexts(), hidMessageTexts()});
    return table;
}

}  // namespace kv::platform
