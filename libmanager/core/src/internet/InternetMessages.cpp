/*
 * Holds the English text and kind for every Internet message, progress status, window title,
 * button, label and display choice, all in one constant table that internetMessageTexts() hands
 * out whole. Each entry pairs an id with a MessageKind and its text; a "%s" marks where an
 * argument goes, as with the exception text the exchange passes along with kMsgInternetError.
 */
#include "codewell/internet/InternetMessages.h"

namespace kv::codewell::internet {
namespace {

using K = MessageKind;

// Only the error and damaged-submission texts are Warning; every other entry, labels and buttons
// included, is Information. kLabelDescriptionTitle takes three arguments, while kMsgInternetError,
// kMsgSubmissionDamaged and kLabelFileSizeValue take one each.
constexpr MessageText kTexts[] = {
    {kMsgInternetUnavailable, K::Information,
     "The Internet Command Library is currently unavailable.  Please try again later."},
    {kMsgInternetMustUpdate, K::Information,
     "This software version must be updated before accessing the Internet Command Library.  Read the Message of "
     "the Day for more information."},
    {kMsgInternetNewVersion, K::Information,
     "A new software version is available.  Read the Message of the Day for more information."},
    {kMsgInternetError, K::Warning, "The following error occured while accessing the Internet:\n\n%s"},
    {kMsgInternetThanks, K::Information,
     "Thank you for your contribution to the Internet Command Library.  The remote(s) you submitted should be "
     "available for download shortly."},
    {kMsgSubmissionDamaged, K::Warning, "The submission is damaged: %s."},

    {kStatusResolving, K::Information, "Looking up server name..."},
    {kStatusResolved, K::Information, "Found server name..."},
    {kStatusConnecting, K::Information, "Connecting to server..."},
    {kStatusConnected, K::Information, "Established connection to server..."},
    {kStatusSending, K::Information, "Sending request to server..."},
    {kStatusSent, K::Information, "Request sent to server..."},
    {kStatusReceiving, K::Information, "Waiting for response from server..."},
    {kStatusReceived, K::Information, "Response received from server..."},
    {kStatusRedirect, K::Information, "Redirecting to new server..."},
    {kStatusClosing, K::Information, "Closing connection to server..."},
    {kStatusClosed, K::Information, "Server connection closed."},

    {kTitleConnectionProgress, K::Information, "Connection Progress"},
    {kTitleMessageOfTheDay, K::Information, "Message of the Day"},
    {kTitleInternetLibrary, K::Information, "Internet Command Library"},
    {kTitleExportToInternet, K::Information, "Export to Internet"},
    {kButtonOpenLibrary, K::Information, "Open the Internet Command Library"},
    {kButtonClose, K::Information, "Close"},
    {kButtonImport, K::Information, "Import"},
    {kLabelFileSize, K::Information, "File Size:"},
    {kLabelFileSizeValue, K::Information, "%s KB"},
    {kLabelDateUploaded, K::Information, "Date Uploaded:"},
    {kLabelEquipmentModel, K::Information, "Equipment Model:"},
    {kLabelRemoteModel, K::Information, "Remote Model:"},
    {kLabelComments, K::Information, "Comments:"},
    {kLabelDescriptionTitle, K::Information, "%s / %s / %s"},
    {kLabelEquipmentNumber, K::Information, "Model Number of EQUPIMENT (if known)"},
    {kLabelRemoteNumber, K::Information, "Model Number of REMOTE (if known)"},
    {kLabelRemoteComments, K::Information, "Comments about THIS remote file:"},
    {kLabelOptional, K::Information, "The following information is optional:"},
    {kShowPrefNone, K::Information, "None"},
    {kShowPrefNameCompany, K::Information, "Name / Company Only"},
    {kShowPrefAll, K::Information, "All Contact Information"},
};

}  // namespace

// A view over the whole namespace-scope constant array, so it stays valid for the program's
// lifetime and its size always equals the number of table entries.
std::span<const MessageText> internetMessageTexts() { return kTexts; }

}  // namespace kv::codewell::internet
