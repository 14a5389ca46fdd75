/*
 * Holds the ircode message texts as one constant table that pairs each message id with a kind
 * (warning or error) and a text. The table is reached in three ways: as a span, as a `StringTable`
 * built from it once, and through lookup by id. `messageText` and `ircodeError` both go through
 * the shared `StringTable` returned by `ircodeMessages`. Many texts carry `%s`, `%d` or `%c`
 * placeholders, so the arguments given with an id should match that entry's placeholders in number
 * and kind.
 */
#include "ircode/Messages.h"

namespace kv::ircode {
namespace {

// The hex text reader's messages show the exclamation icon, as do the remote
// dialog's checks; failures of files and records show the stop icon.
constexpr MessageText kTexts[] = {
    {kMsgZeroLengthTime, MessageKind::Warning, "Invalid zero-length time detected"},
    {kMsgUnknownCodeType, MessageKind::Warning, "Unknown code type detected"},
    {kMsgCarrierOutOfRange, MessageKind::Warning, "Carrier frequency out of valid range"},
    {kMsgBadTokenCount, MessageKind::Warning, "Invalid total number of tokens detected"},
    {kMsgTooManyTimeCounts, MessageKind::Warning, "Too many time counts created"},
    {kMsgNoFunctionName, MessageKind::Warning, "No function name specified"},
    {kMsgInvalidCharacter, MessageKind::Warning, "Invalid character '%c' found while scanning tokens"},
    {kMsgWordTooLarge, MessageKind::Warning, "Token %d (%s) is larger than FFFF: each word holds 16 bits"},

    {kMsgOpenFailed, MessageKind::Error, "Error opening library."},
    {kMsgOpenNotIr, MessageKind::Error, "Can't open a non-IR Command Library"},
    {kMsgOpenReadOnly, MessageKind::Error,
     "This library is read only.\n\nIf you need to edit the contents of this library, create a new library with a "
     "different name and use the Import command on the Remote menu to import this library into the new library, and "
     "then edit the codes in the new library."},
    {kMsgCreateFailed, MessageKind::Error, "Error creating library!"},

    {kMsgNameTooLong, MessageKind::Error, "%s name \"%s\" does not fit a name field"},
    {kMsgMalformedCode, MessageKind::Error, "function \"%s\" holds a malformed code"},
    {kMsgCodeTooLong, MessageKind::Error, "code of function \"%s\" is too long"},
    {kMsgFunctionEndsEarly, MessageKind::Error, "function block ends early"},
    {kMsgRemoteTooLarge, MessageKind::Error, "remote is too large for a record (%d bytes)"},
    {kMsgTooManyFunctions, MessageKind::Error, "remote has too many functions"},
    {kMsgRecordShort, MessageKind::Error, "remote record is shorter than its header"},
    {kMsgRecordSizeShort, MessageKind::Error, "remote record size field is smaller than its header"},
    {kMsgRemoteTooLargeStored, MessageKind::Error, "remote is too large for a library record (%d bytes)"},
    {kMsgDurationTooLong, MessageKind::Error, "a duration of %d ticks is too long for its 3-byte form"},
    {kMsgSequenceNoCategory, MessageKind::Error, "sequence entry %d names no category"},

    {kMsgCopyNoSuchRemote, MessageKind::Error, "The remote %s is not in %s."},
    {kMsgCopyTargetExists, MessageKind::Error, "%s exists."},
    {kMsgCopyCannotRead, MessageKind::Error, "The remote %s cannot be read from %s."},
    {kMsgCopyWriteRemote, MessageKind::Error, "Writing the remote %s failed."},
    {kMsgCopyWriteIndex, MessageKind::Error, "Writing the index of %s failed."},

    {kMsgNoManufacturer, MessageKind::Warning, "Please enter a manufacturer name."},
    {kMsgNoType, MessageKind::Warning, "Please enter a type name."},
    {kMsgNoModel, MessageKind::Warning, "Please enter a model name."},
    {kMsgRemoteExists, MessageKind::Warning,
     "Another remote already exists with the same model name.  Please choose a new model name."},
    {kMsgKeyTooLong, MessageKind::Warning, "\"%s\" is longer than %d characters."},
    {kMsgNoLibrary, MessageKind::Error, "A library document needs an open library."},
    {kMsgNoRemoteSelected, MessageKind::Error, "No remote is selected."},
    {kMsgWriteBackFailed, MessageKind::Error, "The remote%s could not be written back to the library."},
    {kMsgDocumentRemoteTooLarge, MessageKind::Error, "The remote%s is too large for a library."},
    {kMsgLibraryRefusedRemote, MessageKind::Error, "The library did not take the remote%s."},
    {kMsgRenameFailed, MessageKind::Error, "The remote%s could not be renamed."},
    {kMsgRemoteNotInLibrary, MessageKind::Error, "The remote%s is not in the library."},

    {kMsgExchangeUnknownFormat, MessageKind::Error, "unknown exchange format \"%s\" (pronto or lircd)"},
    {kMsgProntoNotWord, MessageKind::Error, "\"%s\" is not a 16-bit hex word"},
    {kMsgProntoNoName, MessageKind::Error, "hex words with no function name before them"},
    {kMsgProntoShort, MessageKind::Error, "the code of \"%s\" ends after %d of its %d words"},
    {kMsgProntoLong, MessageKind::Error, "the code of \"%s\" has more words than its pair counts give (%d)"},
    {kMsgProntoNoCode, MessageKind::Error, "function \"%s\" has no code"},
    {kMsgExchangeNoKeys, MessageKind::Error,
     "the codes belong to no remote: give its manufacturer, type and model"},
    {kMsgLircdUnexpected, MessageKind::Error, "\"%s\" is not expected here (%s)"},
    {kMsgLircdValues, MessageKind::Error, "%s takes %s"},
    {kMsgLircdNumber, MessageKind::Error, "\"%s\" is not a number"},
    {kMsgLircdUnclosed, MessageKind::Error, "the block opened here has no \"%s\""},
    {kMsgLircdRawNoName, MessageKind::Error, "durations with no \"name\" line before them"},
};

}  // namespace

// Spans the whole static array in declaration order; the array has static storage, so the span
// stays valid for the program's lifetime.
std::span<const MessageText> ircodeMessageTexts() { return kTexts; }

const StringTable& ircodeMessages() {
    // A function-local static is built on the first call, and the language makes that
    // initialization thread-safe; every later call returns the same table.
    static const StringTable table({ircodeMessageTexts()});
    return table;
}

std::string messageText(int id) {
    // Returns a null pointer when the id is not in the table.
    const MessageText* e = ircodeMessages().find(id);
    // An unknown id gives an empty string rather than an error, so a caller can test `empty()` to
    // learn whether the id is defined.
    return e ? std::string(e->text) : std::string();
}


// The arguments and the cause are moved into the `Message`; the error is returned rather than
// thrown, so callers write `throw ircodeError(...)`.
MessageError ircodeError(int id, std::vector<MessageArg> args, std::string cause) {
    return MessageError(ircodeMessages(), Message(id, std::move(args), std::move(cause)));
}

}  // namespace kv::ircode
