#include "desktop/Messages.h"

namespace kv::desktop {

std::string messageText(int id, const std::string& arg) {
    switch (id) {
    case kMsgLibraryInUse:
        return "The command library\n\n" + arg +
               "\n\nis in use by another application.  Please switch to that application and close the library.";
    default:
        return {};
    }
}

}  // namespace kv::desktop
