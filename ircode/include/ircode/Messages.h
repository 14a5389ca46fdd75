// Message texts the IR code model raises, by their string-table number
// (base/Message.h; 30000-30006 are the hex text reader's, 60400-60499 this
// module's own).
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"

#include <span>
#include <string>
#include <vector>

namespace kv::ircode {

// Hex text reader.
constexpr int kMsgZeroLengthTime = 30000;
constexpr int kMsgUnknownCodeType = 30001;
constexpr int kMsgCarrierOutOfRange = 30002;
constexpr int kMsgBadTokenCount = 30003;
constexpr int kMsgTooManyTimeCounts = 30004;
constexpr int kMsgNoFunctionName = 30005;
constexpr int kMsgInvalidCharacter = 30006;
constexpr int kMsgWordTooLarge = 60400;  // token number, token

// The library editor's texts for opening and creating libraries.
constexpr int kMsgOpenFailed = 60401;
constexpr int kMsgOpenNotIr = 60402;
constexpr int kMsgOpenReadOnly = 60403;
constexpr int kMsgCreateFailed = 60404;

// Remote records and their codes that cannot be read or built.
constexpr int kMsgNameTooLong = 60410;         // what, name
constexpr int kMsgMalformedCode = 60411;       // function
constexpr int kMsgCodeTooLong = 60412;         // function
constexpr int kMsgFunctionEndsEarly = 60413;
constexpr int kMsgRemoteTooLarge = 60414;      // bytes
constexpr int kMsgTooManyFunctions = 60415;
constexpr int kMsgRecordShort = 60416;
constexpr int kMsgRecordSizeShort = 60417;
constexpr int kMsgRemoteTooLargeStored = 60418;  // bytes
constexpr int kMsgDurationTooLong = 60419;     // ticks
constexpr int kMsgSequenceNoCategory = 60420;  // category

// Copying remotes into a new library.
constexpr int kMsgCopyNoSuchRemote = 60430;    // remote, source
constexpr int kMsgCopyTargetExists = 60431;    // target
constexpr int kMsgCopyCannotRead = 60432;      // remote, source
constexpr int kMsgCopyWriteRemote = 60433;     // remote
constexpr int kMsgCopyWriteIndex = 60434;      // target

// The library document: the remote dialog's checks, then its own refusals.
constexpr int kMsgNoManufacturer = 60440;
constexpr int kMsgNoType = 60441;
constexpr int kMsgNoModel = 60442;
constexpr int kMsgRemoteExists = 60443;
constexpr int kMsgKeyTooLong = 60444;          // name, maximum
constexpr int kMsgNoLibrary = 60445;
constexpr int kMsgNoRemoteSelected = 60446;
constexpr int kMsgWriteBackFailed = 60447;     // remote
constexpr int kMsgDocumentRemoteTooLarge = 60448;  // remote
constexpr int kMsgLibraryRefusedRemote = 60449;    // remote
constexpr int kMsgRenameFailed = 60450;        // remote
constexpr int kMsgRemoteNotInLibrary = 60451;  // remote

// Pronto and lircd.conf exchange files (RemoteExchange.h); the line is the
// message's place.
constexpr int kMsgExchangeUnknownFormat = 60460;  // name
constexpr int kMsgProntoNotWord = 60461;          // token
constexpr int kMsgProntoNoName = 60462;
constexpr int kMsgProntoShort = 60463;            // function, words read, words wanted
constexpr int kMsgProntoLong = 60464;             // function, words wanted
constexpr int kMsgProntoNoCode = 60465;           // function
constexpr int kMsgExchangeNoKeys = 60466;
constexpr int kMsgLircdUnexpected = 60467;        // line text, what was expected
constexpr int kMsgLircdValues = 60468;            // field, what it takes
constexpr int kMsgLircdNumber = 60469;            // token
constexpr int kMsgLircdUnclosed = 60470;          // missing end line
constexpr int kMsgLircdRawNoName = 60471;

// The texts of this table, and the table itself.
std::span<const MessageText> ircodeMessageTexts();
const StringTable& ircodeMessages();

// The table's text for `id` (with its printf placeholders unfilled); empty
// for a number this module does not own.
std::string messageText(int id);

// The error of message `id` of this table, filled with `args`.
MessageError ircodeError(int id, std::vector<MessageArg> args = {}, std::string cause = {});

}  // namespace kv::ircode
