// The texts of the Internet command library client: its message boxes, the
// status lines of the connection progress window, and the titles and labels
// of its dialogs, numbered 62550-62599. "Error creating temporary library!"
// is the library commands' kMsgTempLibraryFailed and is not repeated here.
//
// The table is carried by the program's string table (codewellMessages()).
//
// Threads: plain constant data; may be read from any thread.
#pragma once

#include "base/Message.h"

#include <span>
#include <string>

namespace kv::codewell::internet {

enum InternetString : int {
    // Message boxes.
    kMsgInternetUnavailable = 62550,  // the configuration is incomplete
    kMsgInternetMustUpdate = 62551,   // the server needs a newer client
    kMsgInternetNewVersion = 62552,   // a newer client is available
    kMsgInternetError = 62553,        // the system's text for a network error
    kMsgInternetThanks = 62554,       // the submission was accepted
    kMsgSubmissionDamaged = 62555,    // a submission body that cannot be read: what is wrong

    // Status lines of the connection progress window, one per notification.
    kStatusResolving = 62560,
    kStatusResolved = 62561,
    kStatusConnecting = 62562,
    kStatusConnected = 62563,
    kStatusSending = 62564,
    kStatusSent = 62565,
    kStatusReceiving = 62566,
    kStatusReceived = 62567,
    kStatusRedirect = 62568,
    kStatusClosing = 62569,
    kStatusClosed = 62570,

    // Dialog titles, labels and buttons.
    kTitleConnectionProgress = 62575,  // "Connection Progress"
    kTitleMessageOfTheDay = 62576,     // "Message of the Day"
    kTitleInternetLibrary = 62577,     // "Internet Command Library"
    kTitleExportToInternet = 62578,    // "Export to Internet"
    kButtonOpenLibrary = 62579,        // "Open the Internet Command Library"
    kButtonClose = 62580,              // "Close"
    kButtonImport = 62581,             // "Import"
    kLabelFileSize = 62582,            // "File Size:"
    kLabelFileSizeValue = 62583,       // "%s KB"
    kLabelDateUploaded = 62584,        // "Date Uploaded:"
    kLabelEquipmentModel = 62585,      // "Equipment Model:"
    kLabelRemoteModel = 62586,         // "Remote Model:"
    kLabelComments = 62587,            // "Comments:"
    kLabelDescriptionTitle = 62588,    // "%s / %s / %s"
    kLabelEquipmentNumber = 62589,     // the description's equipment prompt
    kLabelRemoteNumber = 62590,        // the description's remote prompt
    kLabelRemoteComments = 62591,      // the description's comments prompt
    kLabelOptional = 62592,            // above the user-information fields
    kShowPrefNone = 62593,             // show preference 1
    kShowPrefNameCompany = 62594,      // show preference 2
    kShowPrefAll = 62595,              // show preference 3
};

std::span<const MessageText> internetMessageTexts();

}  // namespace kv::codewell::internet
