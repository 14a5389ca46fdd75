#include "tools/BusyFiles.h"

#include "base/MessageError.h"
#include "desktop/Messages.h"
#include "ircode/Library.h"
#include "libaccess/LibraryAccess.h"
#include "libaccess/Messages.h"
#include "model/SystemMessages.h"
#include "platform/CompoundFile.h"

#include <exception>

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

bool systemFileBusy(const std::exception& e) {
    const auto* m = dynamic_cast<const MessageError*>(&e);
    if (!m || (m->id() != model::kMsgUnableToRead && m->id() != model::kMsgUnableToCreate)) return false;
    // The system file passes the storage layer's error on nested in its
    // own: another open of the file is the storage layer's Locked.
    try {
        std::rethrow_if_nested(*m);
    } catch (const platform::StorageError& storage) {
        return storage.kind() == platform::StorageError::Kind::Locked;
    } catch (...) {
    }
    return false;
}

}  // namespace kv::tools
