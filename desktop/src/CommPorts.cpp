/*
 * Reads and writes the serial-port settings through Settings. Each read has a fallback for a value
 * that is missing or cannot be used.
 */
#include "desktop/CommPorts.h"

#include <cstdio>
#include <cstdlib>

namespace kv::desktop {

std::string comPortName(int port) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "COM%1d", port);
    return buf;
}

std::string comPortDevicePath(const Settings& settings, int port) {
    // The fallback counts devices from zero, so port 1 maps to /dev/ttyS0 and port 3 to
    // /dev/ttyS2.
    const std::string fallback = "/dev/ttyS" + std::to_string(port - 1);
    const std::string value = comPortName(port) + " Device";
    const std::string path = settings.ReadSettingString(kCommSubKey, value, fallback, kPathCapacity, true);
    // An empty stored path also falls back to the default device.
    return path.empty() ? fallback : path;
}

int lastComPort(const Settings& settings) {
    const std::uint32_t port = settings.ReadSettingInt(kCommSubKey, kLastPortValue, 1, true);
    // A stored port outside kFirstComPort..kLastComPort gives port 1.
    return port >= kFirstComPort && port <= kLastComPort ? int(port) : 1;
}

bool setLastComPort(Settings& settings, int port) {
    return settings.WriteSettingInt(kCommSubKey, kLastPortValue, std::uint32_t(port), true);
}

std::uint32_t highSpeedSetting(const Settings& settings) {
    return settings.ReadSettingInt(kCommSubKey, kHighSpeedValue, 1, true);
}

bool extendedComErrors(const Settings& settings) {
    return settings.ReadSettingInt("Debug", "Extended COM Errors", 0, true) != 0;
}

std::string hidSimulatorSocket(const Settings& settings) {
    // A non-empty KORVANE_HID_SOCKET overrides the stored socket path; an empty one is ignored.
    if (const char* env = std::getenv("KORVANE_HID_SOCKET"); env && *env) return env;
    return settings.ReadSettingString(kCommSubKey, "HID Simulator", "", kPathCapacity, true);
}

}  // namespace kv::desktop
