// Texts of the string table used by the device data model: the model names
// and the tuner preset messages of the setup dialog.
//
// Threads: the table is built once and constant; it may be read from any
// thread.
#pragma once

#include "base/Message.h"

#include <span>
#include <string>

namespace kv::model {

enum DeviceMessage : int {
    kMsgModelNameMZA1 = 16064,     // "MZA1"
    kMsgModelNameK2210 = 16065,    // "K2210"
    kMsgPresetBadFm = 21401,       // "%.02f in preset %d is not a valid FM frequency for %s."
    kMsgPresetBadAm = 21402,       // "%d in preset %d is not a valid AM frequency for %s."
};

// The texts of this table (base/Message.h).
std::span<const MessageText> deviceMessageTexts();

// The raw text of `id` (printf markers included); empty for other numbers.
std::string deviceMessageText(int id);

}  // namespace kv::model
