// From a window point to a button, and button numbering.
//
// A button of a device is numbered page * 76 + key, pages 0-6, keys 1-76
// (1-532). A global key -- bit key - 1 of the device's flag set -- has one
// button for every page, stored under its page-0 number (the key alone).
//
// Hit test of a window point (x, y):
//   1. column = floor((x + 2 - picture left) / 4), row likewise from y and the
//      picture top; the +2 sends a pixel to the nearest cell (see the cell
//      assignment in designer/KeypadGeometry.h);
//   2. a column or row outside the key map gives no button;
//   3. the map byte at row * columns + column: 0 is no button, else the
//      result is page * 76 + that key.
// Step 1 floors rather than truncates toward zero, so points up to five
// pixels left of or above the picture stay outside it instead of landing in
// column or row 0.
//
// Threads: pure functions, callable from any thread.
#pragma once

#include "designer/KeypadGeometry.h"

#include <optional>
#include <string>

namespace kv::model {
struct DeviceData;
}

namespace kv::designer {

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int width = 0, height = 0;
};

// The picture's top-left corner in a window with this client size: the
// picture is centred, so each offset is half the difference of the sizes
// (negative when the window is smaller than the picture).
Point pictureOffset(Size client, const DeviceLayout& layout);

// The button under window point `p` on `page` (0-6), or nothing (also for a
// page outside 0-6).
std::optional<int> hitTest(const KeyMap& map, Point p, Point pictureOffset, int page);

struct ButtonPosition {
    int page = 0;   // 0-6
    int key = 0;    // 1-76
    bool operator==(const ButtonPosition&) const = default;
};

// Button number of `key` on `page`; both must be in range.
int buttonNumber(int page, int key);
// Page and key of button 1-532, or nothing outside that range.
std::optional<ButtonPosition> buttonPosition(int button);

// Whether key 1-76 is global on `device` (its flag-set bit key - 1 is set; a
// flag set shorter than that means not global).
bool isGlobalKey(const model::DeviceData& device, int key);
// Sets or clears the global flag of key 1-76, growing the flag set as needed.
void setGlobalKey(model::DeviceData& device, int key, bool global);
// The button that holds what `key` does on `page`: the page-0 number for a
// global key, page * 76 + key otherwise.
int effectiveButton(const model::DeviceData& device, int page, int key);
// The same for a button number from the hit test (1-532).
int effectiveButton(const model::DeviceData& device, int button);

// A key's label in lists: its text, with " (Global)" after it for a global key.
std::string buttonLabel(const std::string& text, bool global);

}  // namespace kv::designer
