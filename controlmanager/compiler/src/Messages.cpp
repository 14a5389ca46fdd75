#include "compiler/Messages.h"

#include "model/MacroMessages.h"

namespace kv::compiler {

std::string messageText(int id) {
    switch (id) {
    case kMsgArchiveDoesNotFit:
        return "The data in this file is too large to allow it to be completely stored in the remote.  The remote "
               "WILL BE fully functional, but it will NOT be possible to fully download the programming back from "
               "the device.  Be sure to keep a copy of your file on disk in case you need to modify it further.";
    case kMsgIrCodeUnknownFormat:
    case kMsgIrCodeCorrupted:
        // The same check the macro editor makes when it takes a code in.
        return model::macroMessageText(id);
    default:
        return {};
    }
}

MessageError messageError(int id) { return MessageError(id, messageText(id)); }

MessageError macroTooLongError(int instructions) {
    return MessageError(kMsgNone, "This macro needs " + std::to_string(instructions) +
                                      " controller instructions, but a macro can hold at most 255.  Remove some "
                                      "steps or blocks from the macro.");
}

MessageError loopsTooDeepError(int depth) {
    return MessageError(kMsgNone, "This macro nests " + std::to_string(depth) +
                                      " counted Repeat Steps blocks inside each other, but at most 6 can be nested.  "
                                      "Move some of the repeated steps out of the inner blocks.");
}

}  // namespace kv::compiler
