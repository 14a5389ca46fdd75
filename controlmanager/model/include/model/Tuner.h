// Tuner preset words and the band limits of the two tuner regions.
//
// A preset is one u16 word: 0 = not set; bit 15 set = FM, bits 0-14 the
// frequency in units of 10 kHz (10110 is 101.10 MHz); bit 15 clear = AM, the
// word the frequency in kHz. A preset is accepted only inside its region's
// band and on its raster, counted from the band's lower limit.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::model {

inline constexpr std::uint16_t kPresetFmBit = 0x8000;

struct TunerBand {
    int fmLow, fmHigh, fmRaster;  // units of 10 kHz
    int amLow, amHigh, amRaster;  // kHz
};

// North America: FM 8810-10790 raster 20, AM 530-1700 raster 10.
// Europe: FM 8750-10800 raster 5, AM 522-1611 raster 9.
TunerBand tunerBand(bool europe);
// "North America" or "Europe", as the setup dialog's messages name them.
const char* tunerRegionName(bool europe);

constexpr bool presetIsSet(std::uint16_t word) { return word != 0; }
constexpr bool presetIsFm(std::uint16_t word) { return (word & kPresetFmBit) != 0; }
// FM: units of 10 kHz; AM: kHz.
constexpr int presetValue(std::uint16_t word) { return word & 0x7FFF; }
constexpr std::uint16_t fmPresetWord(int tenKHz) { return std::uint16_t(kPresetFmBit | (tenKHz & 0x7FFF)); }
constexpr std::uint16_t amPresetWord(int kHz) { return std::uint16_t(kHz & 0x7FFF); }

// True when a set preset lies inside the region's band and on its raster.
bool presetInBand(std::uint16_t word, bool europe);

// The preset as the configuration report prints it: "Not Set", "%.2f MHz FM"
// or "%d KHz AM", with "<name> / " in front when the preset has a name.
std::string formatPreset(std::uint16_t word, const std::string& name = {});

// What the setup dialog makes of the text typed for preset `presetNumber`
// (1-12): empty clears the preset (word 0); text with a decimal point is FM
// in MHz (times 100, truncated), text without is AM in kHz. A value outside
// the band or off the raster gives message 21401 (FM) or 21402 (AM, also for
// zero) with its filled-in text; the word is then left 0. The field must hold
// the number alone (digits, for FM with one decimal point; blanks around
// it): anything else, such as "101.1 MHz", "+530" or "1e3", gets the same
// message, naming the number the text starts with.
struct PresetEntry {
    std::uint16_t word = 0;
    int messageId = 0;
    std::string message;
    bool ok() const { return messageId == 0; }
};
PresetEntry parsePresetEntry(std::string_view text, int presetNumber, bool europe);

}  // namespace kv::model
