// Where the communications settings point: which device path stands for each
// of the ports COM1 to COM4, the port last used, the transfer speed, and the
// socket of a simulated USB unit.
//
// A port keeps the name the programs and their users know ("COM2"); the
// setting "COMn Device" under the common "Comm" key says which device node it
// is, so a USB serial adapter (/dev/ttyUSB0) or a pseudo-terminal can stand in
// for a built-in port. Without the setting COMn is /dev/ttyS(n-1).
//
// Threads: plain reads of the settings store; see Settings.
#pragma once

#include "desktop/Settings.h"

#include <cstdint>
#include <string>

namespace kv::desktop {

inline constexpr int kFirstComPort = 1;
inline constexpr int kLastComPort = 4;

// Transfer speeds of the "High Speed" setting.
enum class LinkSpeed : std::uint32_t { Low = 0, High = 1, Medium = 2 };

// "COM%1d" of the port number.
std::string comPortName(int port);
// The device path of COM`port` (1-4).
std::string comPortDevicePath(const Settings& settings, int port);
// "Last Port": 1 when missing or outside 1-4.
int lastComPort(const Settings& settings);
bool setLastComPort(Settings& settings, int port);
// "High Speed" as stored (0 Low, 1 High, 2 Medium; 1 when missing). Other
// stored values are kept: the link treats them as no speed change.
std::uint32_t highSpeedSetting(const Settings& settings);
// "Debug"/"Extended COM Errors": the progress window shows its retry
// counters only when this is on.
bool extendedComErrors(const Settings& settings);
// The socket of the simulated USB units: $KORVANE_HID_SOCKET when set and not
// empty, else "Comm"/"HID Simulator"; empty for real units.
std::string hidSimulatorSocket(const Settings& settings);

}  // namespace kv::desktop
