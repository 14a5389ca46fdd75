/*
 * Holds this component's message texts and joins them with the texts of the base, ircode, desktop
 * and internet components into one shared StringTable. Each entry pairs an id with a kind,
 * information, warning or question, and a text, some of which carry %s and %d placeholders for the
 * arguments passed with the id. codewellText turns an id and its arguments into a finished string,
 * while codewellError wraps the same message together with a cause into a MessageError. Both look
 * texts up in the combined table.
 */
#include "codewell/Messages.h"

#include "codewell/internet/InternetMessages.h"

#include "desktop/Messages.h"
#include "ircode/Messages.h"

namespace kv::codewell {
namespace {

// Entries are grouped as program strings and file names, library messages, dialog titles, then
// exchange-file messages and file-dialog filters. The conflict question is split over three
// entries, the middle one taking three string arguments, and kMsgEngineSays passes one string
// argument through as the whole text.
constexpr MessageText kTexts[] = {
    {kStrProgramName, MessageKind::Information, "Codewell"},
    {kStrHelpFile, MessageKind::Information, "codewell.hlp"},
    {kStrLongTitle, MessageKind::Information, "Doziraze Zazoruz Erireda"},
    {kStrNamingAidFile, MessageKind::Information, "rmtwiz.ini"},
    {kStrSupportFile, MessageKind::Information, "support.ini"},

    {kMsgImportNotIr, MessageKind::Warning, "Can't import from a non-IR Command Library"},
    {kMsgAskProtected, MessageKind::Question, "Should this library have the PROTECTED flag set?"},
    {kMsgAreYouSure, MessageKind::Question, "Are You Sure?"},
    {kMsgExportDone, MessageKind::Information, "New library %s with %d remotes created successfully."},
    {kMsgConflictLead, MessageKind::Question, "The file you are importing has a remote called"},
    {kMsgConflictRemote, MessageKind::Question, "%s %s %s"},
    {kMsgConflictTail, MessageKind::Question,
     "with the same name as a remote already in your library.  Do you wish to keep the version in your library, or "
     "replace it with the one in the file you are importing?"},
    {kMsgImportAdded, MessageKind::Information, "The following remotes were added to your library:"},
    {kMsgTempLibraryFailed, MessageKind::Warning, "Error creating temporary library!"},
    {kMsgEngineSays, MessageKind::Warning, "%s"},

    {kTitleCreateLibrary, MessageKind::Information, "Create IR Library"},
    {kTitleSaveAs, MessageKind::Information, "Save Library As"},
    {kTitleExportTo, MessageKind::Information, "Export Remotes To"},
    {kTitleImportFrom, MessageKind::Information, "Import from IR Library"},
    {kTitleImportDirectory, MessageKind::Information, "Select Directory for Import"},
    {kTitleDeleteRemote, MessageKind::Information, "Delete Remote"},
    {kTitleSelectExport, MessageKind::Information, "Select Remotes to Export"},
    {kTitleImportSuccessful, MessageKind::Information, "Import Successful"},
    {kTitleCreateRemote, MessageKind::Information, "Create New Remote"},
    {kTitleDuplicateRemote, MessageKind::Information, "Duplicate Current Remote"},
    {kTitleRenameRemote, MessageKind::Information, "Rename Current Remote"},
    {kTitleEngine, MessageKind::Information, "Error"},
    {kTitleCommunicationsSetup, MessageKind::Information, "Communications Setup"},

    {kMsgExchangeCannotRead, MessageKind::Warning, "Error reading the file %s."},
    {kMsgExchangeCannotWrite, MessageKind::Warning, "Error writing the file %s."},
    {kMsgExchangeExportDone, MessageKind::Information, "File %s with %d remotes written successfully."},
    {kMsgExchangeIssuesLead, MessageKind::Information,
     "The following codes could not be carried over exactly, or not at all:"},
    {kMsgExchangeOverLibrary, MessageKind::Warning,
     "The file %s is the library you are working on.  Please choose another name."},
    {kMsgPrintFailed, MessageKind::Warning, "Error printing the library."},
    {kTitleImportExchange, MessageKind::Information, "Import from File"},
    {kTitleExportExchange, MessageKind::Information, "Export to File"},
    {kTitleExchangeIssues, MessageKind::Information, "Codes Not Carried Over"},
    {kStrProntoFilter, MessageKind::Information, "Pronto Hex Files (*.txt)"},
    {kStrLircdFilter, MessageKind::Information, "lircd.conf Files (*.conf *.lircd.conf)"},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run of the program.
std::span<const MessageText> codewellMessageTexts() { return kTexts; }

const StringTable& codewellMessages() {
    // Built once, on the first call, from five component lists in this order; C++ makes that first
    // initialisation happen only once even if threads race to it.
    static const StringTable table(
        {baseMessageTexts(), ircode::ircodeMessageTexts(), desktop::desktopMessageTexts(), codewellMessageTexts(),
         internet::internetMessageTexts()});
    return table;
}

// The arguments are taken by value and moved into the Message, so callers can pass temporaries
// without a copy.
std::string codewellText(int id, std::vector<MessageArg> args) {
    return codewellMessages().text(Message(id, std::move(args)));
}

// The cause travels with the message inside the error, next to the table that formats it.
MessageError codewellError(int id, std::vector<MessageArg> args, std::string cause) {
    return MessageError(codewellMessages(), Message(id, std::move(args), std::move(cause)));
}

}  // namespace kv::codewell
