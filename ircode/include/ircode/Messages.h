// Message texts the IR code model raises, by their string-table number.
#pragma once

#include <string>

namespace kv::ircode {

// Hex text reader.
constexpr int kMsgZeroLengthTime = 30000;
constexpr int kMsgUnknownCodeType = 30001;
constexpr int kMsgCarrierOutOfRange = 30002;
constexpr int kMsgBadTokenCount = 30003;
constexpr int kMsgTooManyTimeCounts = 30004;
constexpr int kMsgNoFunctionName = 30005;
constexpr int kMsgInvalidCharacter = 30006;

// The table's text for `id` (with its printf placeholders unfilled); empty
// for a number this module does not own.
std::string messageText(int id);

// 30006 with the character that stopped the number filled in.
std::string invalidCharacterText(char c);

}  // namespace kv::ircode
