#include "desktop/Messages.h"

namespace kv::desktop {
namespace {

constexpr MessageText kTexts[] = {
    {kMsgLibraryInUse, MessageKind::Warning,
     "The command library\n\n%s\n\nis in use by another application.  Please switch to that application and close "
     "the library."},
};

}  // namespace

std::span<const MessageText> desktopMessageTexts() { return kTexts; }

const StringTable& desktopMessages() {
    static const StringTable table({desktopMessageTexts()});
    return table;
}

std::string messageText(int id, const std::string& arg) {
    const MessageText* e = desktopMessages().find(id);
    return e ? fillMessage(e->text, {arg}) : std::string();
}

}  // namespace kv::desktop
