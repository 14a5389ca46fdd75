#include "model/Tuner.h"

#include "model/DeviceMessages.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kv::model {

namespace {

// A rejected preset keeps the Tuner Setup dialog open under the exclamation
// icon.
constexpr MessageText kDeviceTexts[] = {
    {kMsgModelNameMZA1, MessageKind::Information, "MZA1"},
    {kMsgModelNameK2210, MessageKind::Information, "K2210"},
    {kMsgPresetBadFm, MessageKind::Warning, "%.02f in preset %d is not a valid FM frequency for %s."},
    {kMsgPresetBadAm, MessageKind::Warning, "%d in preset %d is not a valid AM frequency for %s."},
};

}  // namespace

std::span<const MessageText> deviceMessageTexts() { return kDeviceTexts; }

std::string deviceMessageText(int id) {
    for (const auto& e : kDeviceTexts)
        if (e.id == id) return std::string(e.text);
    return {};
}

TunerBand tunerBand(bool europe) {
    if (europe) return {8750, 10800, 5, 522, 1611, 9};
    return {8810, 10790, 20, 530, 1700, 10};
}

const char* tunerRegionName(bool europe) { return europe ? "Europe" : "North America"; }

namespace {

bool onRaster(int v, int lo, int hi, int raster) { return v >= lo && v <= hi && (v - lo) % raster == 0; }

// Whether a frequency field (its leading blanks gone) holds one plain
// number and nothing else but trailing blanks: digits with one decimal point
// for FM, digits alone for AM. A sign, an exponent, a unit or a second
// number makes the whole entry invalid rather than being ignored.
bool isPlainNumber(std::string_view s, bool fm) {
    const auto last = s.find_last_not_of(" \t");
    s = s.substr(0, last + 1);
    bool digit = false, point = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && fm && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

}  // namespace

bool presetInBand(std::uint16_t word, bool europe) {
    if (!presetIsSet(word)) return false;
    TunerBand b = tunerBand(europe);
    int v = presetValue(word);
    return presetIsFm(word) ? onRaster(v, b.fmLow, b.fmHigh, b.fmRaster) : onRaster(v, b.amLow, b.amHigh, b.amRaster);
}

std::string formatPreset(std::uint16_t word, const std::string& name) {
    if (!presetIsSet(word)) return "Not Set";
    char buf[64];
    if (presetIsFm(word))
        std::snprintf(buf, sizeof buf, "%.2f MHz FM", presetValue(word) / 100.0);
    else
        std::snprintf(buf, sizeof buf, "%d KHz AM", presetValue(word));
    return name.empty() ? std::string(buf) : name + " / " + buf;
}

PresetEntry parsePresetEntry(std::string_view text, int presetNumber, bool europe) {
    PresetEntry r;
    std::string s(text);
    auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return r;  // empty field clears the preset
    s = s.substr(first);
    TunerBand b = tunerBand(europe);
    if (s.find('.') != std::string::npos) {
        double mhz = std::strtod(s.c_str(), nullptr);
        // MHz times 100, truncated. The small bias keeps values such as 101.1,
        // which binary floating point holds as 101.0999..., on 10110.
        double units = std::floor(mhz * 100.0 + 1e-6);
        if (isPlainNumber(s, true) && units >= b.fmLow && units <= b.fmHigh && onRaster(int(units), b.fmLow, b.fmHigh, b.fmRaster)) {
            r.word = fmPresetWord(int(units));
            return r;
        }
        r.messageId = kMsgPresetBadFm;
        r.message = fillMessage(deviceMessageText(kMsgPresetBadFm), {mhz, presetNumber, tunerRegionName(europe)});
    } else {
        long khz = std::strtol(s.c_str(), nullptr, 10);
        if (isPlainNumber(s, false) && khz > 0 && khz <= 0x7FFF && onRaster(int(khz), b.amLow, b.amHigh, b.amRaster)) {
            r.word = amPresetWord(int(khz));
            return r;
        }
        r.messageId = kMsgPresetBadAm;
        r.message = fillMessage(deviceMessageText(kMsgPresetBadAm), {int(khz), presetNumber, tunerRegionName(europe)});
    }
    return r;
}

}  // namespace kv::model
