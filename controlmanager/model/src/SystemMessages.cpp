#include "model/SystemMessages.h"

namespace kv::model {

std::string systemMessageText(int id) {
    switch (id) {
    case kMsgUnableToRead: return "Unable to read file";
    case kMsgUnrecoverableInFile: return "Unrecoverable error detected in file";
    case kMsgFileCorrupted: return "Unable to open because file is corrupted";
    case kMsgCannotAddDevice: return "This device cannot be added to the current system.";
    case kMsgConvertOldFile:
        return "This file was created in an older version of %s.  Would you like to convert it so it can be "
               "opened with this version?  Once the file is converted, you will no longer be able to open it "
               "with the older version.";
    case kMsgErrorWriting: return "Unrecoverable error while writing file.  The disk may be full or write-protected.";
    case kMsgUnableToCreate: return "Unable to create file.  The disk may be full or write-protected.";
    case kMsgConfirmDeleteDevice: return "This command will delete the entire device named:\n\n%s\n\nAre you sure?";
    default: return {};
    }
}

std::string systemMessage(int id, const std::string& arg) {
    std::string text = systemMessageText(id);
    auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

MessageError systemError(int id, const std::string& arg) { return MessageError(id, systemMessage(id, arg)); }

}  // namespace kv::model
