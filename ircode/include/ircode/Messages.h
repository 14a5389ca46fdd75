// Message texts the IR code model raises, by their string-table number
// (base/Message.h; 60400-60499 are this module's own).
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

// The texts of this table, and the table itself.
std::span<const MessageText> ircodeMessageTexts();
const StringTable& ircodeMessages();

// The table's text for `id` (with its printf placeholders unfilled); empty
// for a number this module does not own.
std::string messageText(int id);

// 30006 with the character that stopped the number filled in.
std::string invalidCharacterText(char c);

// The error of message `id` of this table, filled with `args`.
MessageError ircodeError(int id, std::vector<MessageArg> args = {}, std::string cause = {});

}  // namespace kv::ircode
