/*
 * Holds cmltool's own message texts and builds the tool's string table from them and the texts of
 * every module it carries. Each entry pairs an id from Messages.h with a kind and a printf-style
 * format whose %s, %d and %08X slots are filled from the Message arguments in order.
 * cmltoolMessages builds the combined table once, on first use, and the fail helpers in
 * LibraryAccess.cpp throw against it, so a message raised by a lower module can be printed, or
 * raised again with a cause, through the one table.
 */
#include "Messages.h"

#include "tools/Messages.h"

#include "capture/Messages.h"
#include "codewell/internet/InternetMessages.h"
#include "desktop/Messages.h"
#include "ircode/Messages.h"
#include "libaccess/Messages.h"

namespace kv::tools::cml {
namespace {

// Argument order in each format follows the comment beside its id in Messages.h; e.g.
// kMsgCaptureSize takes the file, its byte count, then the raw size and the dump size. The
// learning-pane entries are Information texts that the capture commands fetch with text() for
// display rather than throw.
constexpr MessageText kTexts[] = {
    {kMsgTargetExists, MessageKind::Error, "%s exists (use --force to replace it)"},
    {kMsgNoSuchRemote, MessageKind::Error, "no such remote: %s"},
    {kMsgRemoteUnreadable, MessageKind::Error, "remote cannot be read: %s"},
    {kMsgDeleteFailed, MessageKind::Error, "deleting the remote failed: %s"},
    {kMsgNoSuchFunction, MessageKind::Error, "no such function: %s"},
    {kMsgCompactFailed, MessageKind::Error, "compacting the library failed"},
    {kMsgNoSuchRemoteIn, MessageKind::Error, "no such remote in %s: %s"},
    {kMsgCopyUnreadable, MessageKind::Error, "the remote %s cannot be read from %s; %s is not created"},
    {kMsgWriteRemoteFailed, MessageKind::Error, "writing the remote failed: %s"},
    {kMsgWriteIndexFailed, MessageKind::Error, "writing the index of %s failed"},
    {kMsgShortHeader, MessageKind::Error, "%s is shorter than a library header (%d bytes)"},
    {kMsgCannotRead, MessageKind::Error, "cannot read %s"},
    {kMsgOneFault, MessageKind::Error, "1 fault in %s"},
    {kMsgFaults, MessageKind::Error, "%d faults in %s"},
    {kMsgNoFunctionIn, MessageKind::Error, "no function %s in %s"},
    {kMsgCodeNotTaken, MessageKind::Error, "the remote cannot take the code"},
    {kMsgCaptureUnopened, MessageKind::Error, "%s cannot be opened"},
    {kMsgCaptureSize, MessageKind::Error,
     "%s holds %d bytes; a raw capture has %d (or %d with the carrier period in front)"},
    {kMsgCannotRegister, MessageKind::Error, "cannot register in the process registry"},
    {kMsgCaptureAborted, MessageKind::Error, "the capture unit stopped answering or was unplugged"},
    {kMsgNothingLearned, MessageKind::Error, "no code was learned within %d seconds"},
    {kMsgCaptureResult, MessageKind::Error, "the capture component refused %s (result 0x%08X)"},
    {kMsgImportRemoteExists, MessageKind::Error, "the library has the remote %s already (use --replace to replace it)"},
    {kMsgImportOneRemote, MessageKind::Error, "--remote names one remote, but %s holds %d"},
    {kMsgCannotWriteFile, MessageKind::Error, "cannot write %s"},
    {kMsgInternetNoRemote, MessageKind::Error, "the Internet command library has no remote %s"},
    {kMsgCannotLoadCapture, MessageKind::Error, "Unable to load Capture component."},
    {kMsgConnectionNone, MessageKind::Information, "Connection: None"},
    {kMsgConnectionUsb, MessageKind::Information, "Connection: USB"},
    {kMsgConnectionSerial, MessageKind::Information, "Connection: Serial"},
    {kMsgFrequency, MessageKind::Information, "%3.1f KHz"},
    {kMsgNoSignal, MessageKind::Information, "(no signal)"},
};

}  // namespace

// A span over the static array, so it stays valid for the program's life.
std::span<const MessageText> cmltoolMessageTexts() { return kTexts; }

const StringTable& cmltoolMessages() {
    // A function-local static: built on the first call with the language's once-only
    // initialisation, and kept until exit, so the returned reference never dangles.
    static const StringTable table({cmltoolMessageTexts(), ircode::ircodeMessageTexts(), capture::captureMessageTexts(),
                                    libaccess::libaccessMessageTexts(), desktop::desktopMessageTexts(),
                                    codewell::internet::internetMessageTexts(),
                                    tools::toolMessageTexts(), baseMessageTexts()});
    return table;
}

}  // namespace kv::tools::cml
