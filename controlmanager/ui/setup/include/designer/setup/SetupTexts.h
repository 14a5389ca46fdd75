// The fixed texts of the setup dialogs: the stock source names offered by
// Source Setup and the titles of the zone and source tabs.
//
// Threads: constant data; may be read from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kv::designer::setup {

// The names offered in each "Source Name:" list, in this order (91 names,
// the last one "<blank>", the name of an unused source).
inline constexpr std::array<std::string_view, 91> kStockSourceNames = {
    "ALARM",  "ALL",    "AM",     "AM/FM",  "AWAY",   "BACK",   "CABLE",  "CALL",   "CAM",    "CD",
    "CD 1",   "CD 2",   "CD 3",   "CLOSE",  "DAY",    "DIM",    "DOOR",   "DRAPE",  "DROP",   "DVD",
    "DVD 1",  "DVD 2",  "DVD 3",  "FM",     "GAME 1", "GAME 2", "GATE",   "GLOBAL", "GUEST",  "HELP",
    "HOME",   "LIGHTS", "LIFT",   "LOCAL",  "LOCK",   "MP3",    "MUSIC",  "NIGHT",  "OFF",    "ON",
    "OPEN",   "PAGE",   "PARTY",  "PATH",   "PATIO",  "PC",     "PHONO",  "PM",     "POOL",   "RCVR",
    "ROOMS",  "SAT",    "SAT 1",  "SAT 2",  "SAT 3",  "SAT 4",  "SCENE",  "SPA",    "TAPE",   "TUNER",
    "TUNR 1", "TUNR 2", "TUNR 3", "TV",     "TV 1",   "TV 2",   "TV 3",   "VCR",    "VCR 1",  "VCR 2",
    "VCR 3",  "VIDEO",  "VIEW",   "DVD/CD", "TV/AUX", "XM",     "AUX",    "DISC",   "DSS",    "DVR",
    "ENTER",  "HDD",    "iPOD",   "iPOD2",  "iPOD3",  "iPORT",  "MENU",   "OK",     "SIRIUS", "TIVO",
    "<blank>",
};

// "Zone 1" ... "Zone 6" for zone 0-5.
std::string zoneTabTitle(int zone);
// "Source 1 / Internal Tuner" (controller) or "Source 1" (keypad) for
// source 0, "Source 2" ... "Source 4" for the others.
std::string sourceTabTitle(int source, bool controller);

}  // namespace kv::designer::setup
