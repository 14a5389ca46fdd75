/*
 * Holds the shell's fixed texts, each with an id, a kind and a text, and serves them through one
 * StringTable that is built on first use and shared by every caller. designerText looks up a
 * Message made from an id and arguments in that table and turns the Windows-1252 result into a
 * QString. applicationTitle, deviceTypeName and shellError all go through the same table.
 * loadDesignerResources registers the static library's Qt resources at most once, however often it
 * is called.
 */
#include "designer/app/ShellMessages.h"


#include <QtCore/qglobal.h>

#include "base/Cp1252.h"
#include "model/DeviceData.h"

// The resources of a static library are registered by a call, not by the
// linker; the call must name them outside any namespace.
static void registerDesignerResources() { Q_INIT_RESOURCE(designer); }

namespace kv::designer {

void loadDesignerResources() {
    // The function-local static runs registerDesignerResources only on the first call, and the
    // comma expression gives the static its value. Later calls do nothing, and concurrent first
    // calls are serialized by the language's rules for static initialization.
    static const bool loaded = (registerDesignerResources(), true);
    (void)loaded;
}

namespace {

// Each entry pairs an id with a kind and a text; some texts carry %s or %d markers for the
// arguments passed with the id.
constexpr MessageText kTexts[] = {
    {kStrApplicationTitle, MessageKind::Information, "Aurelle Zadidad Uzadoda"},
    {kStrHelpFileName, MessageKind::Information, "mzaman.hlp"},
    {kStrBrandAddress, MessageKind::Information, "https://www.aurelle-audio.example/"},
    {kStrClipboardFormat, MessageKind::Information, "MZA Data 2.0"},
    {kStrTypeMza1, MessageKind::Information, "MZA1"},
    {kStrTypeK2210, MessageKind::Information, "K2210"},
    {kMsgNoApplicationFolder, MessageKind::Error, "ERROR: Failed to find application directory."},
    {kMsgHookNotInstalled, MessageKind::Error,
     "The pointer-watch hook could not be installed, so the program cannot start."},
    {kMsgLibraryEditorNotStarted, MessageKind::Error, "Unable to start %s."},
    {kMsgSaveChanges, MessageKind::Question, "Save changes to %s?"},
    {kMsgResetWindowSettings, MessageKind::Question, "Are You Sure?"},
    {kMsgNoDeviceToImport, MessageKind::Warning, "%s holds no device that can be imported."},
    {kMsgCannotOpenSystem, MessageKind::Error, "Unable to open %s."},
    {kMsgScreenshotNotWritten, MessageKind::Error, "Unable to write the picture %s."},
    {kMsgClipboardNotWritten, MessageKind::Warning, "Unable to put the copy on the clipboard."},
    {kMsgNoDeviceWindow, MessageKind::Error, "There is no device in slot %d."},
};

}  // namespace

std::span<const MessageText> shellMessageTexts() { return kTexts; }

const StringTable& designerMessages() {
    // Built once from the span above; every later call returns this same table.
    static const StringTable table({shellMessageTexts()});
    return table;
}

QString designerText(int id, std::vector<MessageArg> args) {
    // The table's text is Windows-1252 bytes. QString::fromStdString reads UTF-8, so the text is
    // converted to UTF-8 first, or any non-ASCII character would be misread.
    return QString::fromStdString(cp1252::toUtf8(designerMessages().text(Message(id, std::move(args)))));
}

QString applicationTitle() { return designerText(kStrApplicationTitle); }

QString deviceTypeName(int deviceType) {
    if (deviceType == model::kDeviceTypeMZA1) return designerText(kStrTypeMza1);
    if (deviceType == model::kDeviceTypeK2210) return designerText(kStrTypeK2210);
    // A type with no name in the table falls back to its number, so type 12 is shown as "12".
    return QString::number(deviceType);
}

MessageError shellError(int id, std::vector<MessageArg> args, std::string cause) {
    // Uses the same shared table as designerText, and the cause travels inside the Message along
    // with the id and arguments.
    return MessageError(designerMessages(), Message(id, std::move(args), std::move(cause)));
}

}  // namespace kv::designer
