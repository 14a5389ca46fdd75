// Remembered sizes of resizable dialogs.
//
// A resizable dialog stores its size whenever it is resized, as one DWORD
// named after the dialog under the program tree's "Dialog Box Sizes" sub-key:
// width in the low 16 bits, height in the high 16 bits. When it opens, the
// stored size is used only if it fits the screen and is not below the
// dialog's minimum; the dialog then keeps its centre, is moved so that its
// left and top edges are not negative, and takes the stored size.
//
// Threads: the functions keep no state of their own; the reads and writes go
// through a Settings, with its rules.
#pragma once

#include "desktop/Settings.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::desktop {

struct DialogRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const DialogRect&) const = default;
};

inline std::uint32_t packDialogSize(int width, int height) {
    return (std::uint32_t(height) & 0xFFFFu) << 16 | (std::uint32_t(width) & 0xFFFFu);
}
inline int storedDialogWidth(std::uint32_t packed) { return int(packed & 0xFFFFu); }
inline int storedDialogHeight(std::uint32_t packed) { return int(packed >> 16); }

// Where a dialog designed at `designed` opens, given the stored size (if
// any), its minimum size and the screen size.
DialogRect restoreDialogRect(const DialogRect& designed, std::optional<std::uint32_t> stored, int minWidth,
                             int minHeight, int screenWidth, int screenHeight);

// The same, reading the stored size of `dialogName` from the settings.
DialogRect restoreDialogRect(const Settings& settings, std::string_view dialogName, const DialogRect& designed,
                             int minWidth, int minHeight, int screenWidth, int screenHeight);
bool storeDialogSize(Settings& settings, std::string_view dialogName, int width, int height);
// "Reset All Window Settings": every dialog opens at its designed size again.
bool resetDialogSizes(Settings& settings);

}  // namespace kv::desktop
