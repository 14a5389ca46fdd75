#include "codewell/app/ShellMessages.h"

#include "base/Cp1252.h"

#include <QtCore/qglobal.h>

#ifndef KV_VERSION
#define KV_VERSION ""
#endif

// The resources of a static library are registered by a call, not by the
// linker; the call must name them outside any namespace.
static void registerCodewellResources() { Q_INIT_RESOURCE(codewell); }

namespace kv::codewell {

void loadCodewellResources() {
    static const bool loaded = (registerCodewellResources(), true);
    (void)loaded;
}

namespace {

constexpr MessageText kTexts[] = {
    {kStrSupportAddress, MessageKind::Information, "https://www.aurelle-audio.example/support/"},
    {kMsgHookNotInstalled, MessageKind::Error,
     "The pointer-watch hook could not be installed, so the program cannot start."},
    {kMsgNoApplicationFolder, MessageKind::Error, "ERROR: Failed to find application directory."},
    {kMsgScreenshotNotWritten, MessageKind::Error, "Unable to write the picture %s."},
    {kMsgNoSuchRemote, MessageKind::Error, "There is no remote %s / %s / %s in %s."},
    {kMsgLibraryNotOpened, MessageKind::Error, "%s was not opened."},
    {kMsgUnwrittenRemote, MessageKind::Question,
     "The changes to the remote %s / %s / %s could not be written into the library.\n\n"
     "Close the library anyway and lose them?"},
};

}  // namespace

std::span<const MessageText> shellMessageTexts() { return kTexts; }

const StringTable& shellMessages() {
    // The program's table (its names, the commands' and the modules' texts)
    // with the shell's own failures.
    static const StringTable table({shellMessageTexts(), codewellMessages().entries()});
    return table;
}

QString messageText(const Message& message) {
    return QString::fromStdString(cp1252::toUtf8(shellMessages().text(message)));
}

QString shellText(int id, std::vector<MessageArg> args) { return messageText(Message(id, std::move(args))); }

QString shortName() { return shellText(kStrProgramName); }
QString longTitle() { return shellText(kStrLongTitle); }

QString programVersion() { return QStringLiteral(KV_VERSION); }

MessageError shellError(int id, std::vector<MessageArg> args, std::string cause) {
    return MessageError(shellMessages(), Message(id, std::move(args), std::move(cause)));
}

}  // namespace kv::codewell
