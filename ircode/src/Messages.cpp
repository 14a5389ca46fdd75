#include "ircode/Messages.h"

namespace kv::ircode {

std::string messageText(int id) {
    switch (id) {
    case kMsgZeroLengthTime: return "Invalid zero-length time detected";
    case kMsgUnknownCodeType: return "Unknown code type detected";
    case kMsgCarrierOutOfRange: return "Carrier frequency out of valid range";
    case kMsgBadTokenCount: return "Invalid total number of tokens detected";
    case kMsgTooManyTimeCounts: return "Too many time counts created";
    case kMsgNoFunctionName: return "No function name specified";
    case kMsgInvalidCharacter: return "Invalid character '%c' found while scanning tokens";
    default: return {};
    }
}

std::string invalidCharacterText(char c) {
    return "Invalid character '" + std::string(1, c) + "' found while scanning tokens";
}

}  // namespace kv::ircode
