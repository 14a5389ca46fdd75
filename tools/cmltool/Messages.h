// cmltool's own message texts (61500-61899) and the tool's string table: its
// own texts with those of every module it carries, so that any message the
// core raises can be raised again with a cause added.
#pragma once

#include "base/Message.h"

#include <span>

namespace kv::tools::cml {

inline constexpr int kMsgTargetExists = 61500;         // file
inline constexpr int kMsgNoSuchRemote = 61501;         // remote
inline constexpr int kMsgRemoteUnreadable = 61502;     // remote
inline constexpr int kMsgDeleteFailed = 61503;         // remote
inline constexpr int kMsgNoSuchFunction = 61504;       // function
inline constexpr int kMsgCompactFailed = 61505;
inline constexpr int kMsgNoSuchRemoteIn = 61506;       // library, remote
inline constexpr int kMsgCopyUnreadable = 61507;       // remote, source, target
inline constexpr int kMsgWriteRemoteFailed = 61508;    // remote
inline constexpr int kMsgWriteIndexFailed = 61509;     // library
inline constexpr int kMsgShortHeader = 61510;          // file, bytes
inline constexpr int kMsgCannotRead = 61511;           // file
inline constexpr int kMsgOneFault = 61512;             // library
inline constexpr int kMsgFaults = 61513;               // count, library
inline constexpr int kMsgNoFunctionIn = 61514;         // function, remote
inline constexpr int kMsgCodeNotTaken = 61515;         // (cause: why)
inline constexpr int kMsgCaptureUnopened = 61516;      // file
inline constexpr int kMsgCaptureSize = 61517;          // file, bytes, raw size, dump size
inline constexpr int kMsgCannotRegister = 61518;
inline constexpr int kMsgCaptureAborted = 61519;
inline constexpr int kMsgNothingLearned = 61520;       // seconds
inline constexpr int kMsgCaptureResult = 61521;        // what, result in hex
inline constexpr int kMsgImportRemoteExists = 61540;   // remote
inline constexpr int kMsgImportOneRemote = 61541;      // file, remotes
inline constexpr int kMsgCannotWriteFile = 61542;      // file
inline constexpr int kMsgInternetNoRemote = 61550;     // remote

// The learning pane's texts.
inline constexpr int kMsgCannotLoadCapture = 18004;
inline constexpr int kMsgConnectionNone = 18006;
inline constexpr int kMsgConnectionUsb = 18007;
inline constexpr int kMsgConnectionSerial = 18008;
inline constexpr int kMsgFrequency = 18012;            // kHz
inline constexpr int kMsgNoSignal = 18013;

std::span<const MessageText> cmltoolMessageTexts();
// The tool's table: its own texts and those of ircode, capture, libaccess,
// desktop, the Internet library client and base.
const StringTable& cmltoolMessages();

}  // namespace kv::tools::cml
