#include "model/MacroMessages.h"

namespace kv::model {

std::string macroMessageText(int id) {
    switch (id) {
    case kMsgMacroFull:
        return "The macro is full.";
    case kMsgNotEnoughFreeSteps:
        return "There are not enough free steps available to complete the copy.";
    case kMsgRepeatPropertyTaken:
        return "Only one command per macro can have its \"Repeat while button is pressed\" property set.  "
               "The command \"%s / %s\" in this macro is already set to repeat.  Do you wish to remove the repeat "
               "property from that code and assign it to this one?";
    case kMsgToggleNested:
        return "Toggle code steps should not be nested together.\n\nClick OK to return to the Macro Editor and fix "
               "this problem.\nClick CANCEL to leave the macro as it is.";
    case kMsgToggleNeedsTwoCodes:
        return "Toggle code steps should have exactly two IR codes within them.\n\nClick OK to return to the Macro "
               "Editor and fix this problem\nClick CANCEL to leave the macro as it is.";
    case kMsgToggleOnlyIrCodes:
        return "Toggle code steps only work with IR codes.\n\nClick OK to return to the Macro Editor and fix this "
               "problem\nClick CANCEL to leave the macro as it is.";
    case kMsgStopFollowedByCommands:
        return "This macro contains one or more Stop Macro steps followed by other commands.  The commands "
               "following the Stop Macro step(s) will never be executed.\n\nClick OK to return to the Macro Editor "
               "and fix this problem\nClick CANCEL to leave the macro as it is.";
    case kMsgStopAtEnd:
        return "This macro contains a Stop Macro at the very end of the macro.  A Stop Macro step is not needed "
               "here, the macro automatically stops when it reaches the end.\n\nClick OK to return to the Macro "
               "Editor and fix this problem\nClick CANCEL to leave the macro as it is.";
    case kMsgRs232BadHexEscape:
        return R"(An invalid character was found in a hexadecimal escape sequence.  Hexadecimal escapes must be of the form: \xHH where H a digit from 0-9 or A-F.  If you meant to use a normal backslash in your string, you must use two backslashes ( \\ ).)";
    case kMsgRs232BadDecimalEscape:
        return R"(An invalid character was found in a decimal escape sequence.  Decimal escapes must be of the form: \dNNN where N a digit from 0-9.  This number must be padded with leading zeros if there are less than three digits.  If you meant to use a normal backslash in your string, you must use two backslashes ( \\ ).)";
    case kMsgRs232UnknownEscape:
        return R"(The invalid escape sequence \%c was detected.  Consult the user's manual or help for a list of valid escape sequences.  If you meant to use a normal backslash, you must type it twice ( \\ ).)";
    case kMsgRs232TooLong:
        return "This RS-232 string is too long.  The maximum length of a single string is %d bytes.  If you need "
               "more than that, you can send multiple RS-232 strings using the macro editor.";
    case kMsgRs232DecimalTooLarge:
        return R"(The number following the \d escape sequence in this string is too large.  The number must be between 000 and 255.)";
    case kMsgIrCodeUnknownFormat:
        return "This IR code is in an unknown format.";
    case kMsgIrCodeCorrupted:
        return "This IR code is corrupted.  Please re-learn it with the ZO Redurad Avozare.";
    default:
        return {};
    }
}

std::string fillMacroMessage(int id, std::initializer_list<std::string_view> args) {
    const std::string text = macroMessageText(id);
    std::string out;
    out.reserve(text.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            const char k = text[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if ((k == 's' || k == 'd' || k == 'c') && next != args.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace kv::model
