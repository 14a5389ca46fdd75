#include "tools/BusyFiles.h"

#include "base/MessageError.h"
#include "desktop/Messages.h"
#include "ircode/Library.h"
#include "libaccess/LibraryAccess.h"
#include "libaccess/Messages.h"
#include "model/SystemMessages.h"
#include "platform/Messages.h"

namespace kv::tools {

bool libraryLockBusy(const std::string& path, bool forWriting) {
    // No problem showing means the lock was let go between the failure and
    // this look: the file opens and nobody holds it now.
    const auto problem = libaccess::openProblem(path, forWriting);
    return !problem || problem->id == libaccess::kMsgHeldByProcess || problem->id == libaccess::kMsgHeldElsewhere;
}

bool libraryBusy(const std::exception& e, const std::string& path, bool forWriting) {
    if (const auto* open = dynamic_cast<const ircode::LibraryOpenError*>(&e))
        return open->code() == ircode::kOpenErrorCannotOpen && libraryLockBusy(path, forWriting);
    const auto* m = dynamic_cast<const MessageError*>(&e);
    return m && m->id() == desktop::kMsgLibraryInUse;
}

bool systemFileBusy(const std::exception& e, const std::string& path) {
    const auto* m = dynamic_cast<const MessageError*>(&e);
    if (!m || (m->id() != model::kMsgUnableToRead && m->id() != model::kMsgUnableToCreate)) return false;
    // The system file keeps the storage layer's words as the cause; these
    // two are the ones for another open of the file.
    const std::string& cause = m->message().cause;
    for (int id : {platform::kMsgOpenElsewhere, platform::kMsgKeepsChanging})
        if (cause == platform::platformMessages().text(Message(id, {path}))) return true;
    return false;
}

}  // namespace kv::tools
