// Message texts raised by the macro editing rules and the RS-232 text parser.
//
// The numbers are those of the program's string table; the texts are kept
// byte for byte as the program shows them (two spaces after full stops, the
// odd spellings included). Texts with placeholders carry printf-style
// markers (%s, %d, %c); `fillMacroMessage` substitutes them in order.
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/MessageError.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kv::model {

// Numbers of the messages of this table.
enum MacroMessage : int {
    kMsgMacroFull = 21255,
    kMsgNotEnoughFreeSteps = 21256,
    kMsgRepeatPropertyTaken = 21259,
    kMsgToggleNested = 21260,
    kMsgToggleNeedsTwoCodes = 21261,
    kMsgToggleOnlyIrCodes = 21262,
    kMsgStopFollowedByCommands = 21265,
    kMsgStopAtEnd = 21266,
    kMsgRs232BadHexEscape = 21450,
    kMsgRs232BadDecimalEscape = 21451,
    kMsgRs232UnknownEscape = 21452,
    kMsgRs232TooLong = 21453,
    kMsgRs232DecimalTooLarge = 21454,
    kMsgIrCodeUnknownFormat = 21550,
    kMsgIrCodeCorrupted = 21551,
};

// The texts of this table, and the table itself (base/Message.h).
std::span<const MessageText> macroMessageTexts();
const StringTable& macroMessages();

// The raw text of message `id` with its markers; empty for a number this
// table does not hold.
std::string macroMessageText(int id);

// The text of `id` with each %s, %d or %c replaced by the next argument, in
// order ("%%" stands for one percent sign). Missing arguments leave the
// marker as it is.
std::string fillMacroMessage(int id, std::initializer_list<std::string_view> args = {});

MessageError macroMessageError(int id, std::initializer_list<std::string_view> args = {});

}  // namespace kv::model
