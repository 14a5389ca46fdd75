#include "ircode/Messages.h"

namespace kv::ircode {
namespace {

// The hex text reader's messages show the exclamation icon.
constexpr MessageText kTexts[] = {
    {kMsgZeroLengthTime, MessageKind::Warning, "Invalid zero-length time detected"},
    {kMsgUnknownCodeType, MessageKind::Warning, "Unknown code type detected"},
    {kMsgCarrierOutOfRange, MessageKind::Warning, "Carrier frequency out of valid range"},
    {kMsgBadTokenCount, MessageKind::Warning, "Invalid total number of tokens detected"},
    {kMsgTooManyTimeCounts, MessageKind::Warning, "Too many time counts created"},
    {kMsgNoFunctionName, MessageKind::Warning, "No function name specified"},
    {kMsgInvalidCharacter, MessageKind::Warning, "Invalid character '%c' found while scanning tokens"},
    {kMsgWordTooLarge, MessageKind::Warning, "Token %d (%s) is larger than FFFF: each word holds 16 bits"},
};

}  // namespace

std::span<const MessageText> ircodeMessageTexts() { return kTexts; }

const StringTable& ircodeMessages() {
    static const StringTable table({ircodeMessageTexts()});
    return table;
}

std::string messageText(int id) {
    const MessageText* e = ircodeMessages().find(id);
    return e ? std::string(e->text) : std::string();
}

std::string invalidCharacterText(char c) { return fillMessage(messageText(kMsgInvalidCharacter), {c}); }

MessageError ircodeError(int id, std::vector<MessageArg> args, std::string cause) {
    return MessageError(ircodeMessages(), Message(id, std::move(args), std::move(cause)));
}

}  // namespace kv::ircode
