/*
 * Turns window points into button numbers through a KeyMap, converts between button numbers and
 * page/key pairs, and reads or writes the per-key global flag in a device's flagSet. The numbering
 * functions throw std::out_of_range for a bad key or page, while hitTest and buttonPosition return
 * nothing instead. effectiveButton joins the two parts: a set global flag redirects any page to
 * the page-0 button.
 */
#include "designer/KeypadHitTest.h"

#include "model/DeviceData.h"

#include <stdexcept>

namespace kv::designer {

namespace {

// C++ division truncates toward zero, so a negative quotient with a remainder is lowered by one:
// floorDiv(-3, 4) gives q 0, remainder -3, result -1. Assumes b is positive.
int floorDiv(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

void checkKey(int key) {
    if (key < 1 || key > kKeyCount) throw std::out_of_range("key " + std::to_string(key));
}

}  // namespace

Point pictureOffset(Size client, const DeviceLayout& layout) {
    return Point{(client.width - layout.width) / 2, (client.height - layout.height) / 2};
}

std::optional<int> hitTest(const KeyMap& map, Point p, Point offset, int page) {
    if (page < 0 || page >= model::kPageCount) return std::nullopt;
    // With offset.x 10 and p.x 7: 7 + 2 - 10 = -1, so column -1, which is outside the map;
    // truncation would have given column 0.
    const int column = floorDiv(p.x + 2 - offset.x, kCellSize);
    const int row = floorDiv(p.y + 2 - offset.y, kCellSize);
    if (column < 0 || column >= map.columns() || row < 0 || row >= map.rows()) return std::nullopt;
    const int key = map.at(column, row);
    if (key == 0) return std::nullopt;
    // Page 2, key 5 gives 2 * 76 + 5 = 157.
    return page * kKeyCount + key;
}

int buttonNumber(int page, int key) {
    checkKey(key);
    if (page < 0 || page >= model::kPageCount) throw std::out_of_range("page " + std::to_string(page));
    return int(model::buttonSlot(page, key));
}

std::optional<ButtonPosition> buttonPosition(int button) {
    if (button < 1 || button > int(model::kButtonSlotCount)) return std::nullopt;
    // Button 76 gives page 0, key 76; button 77 gives page 1, key 1.
    return ButtonPosition{(button - 1) / kKeyCount, (button - 1) % kKeyCount + 1};
}

bool isGlobalKey(const model::DeviceData& device, int key) {
    checkKey(key);
    const auto bit = std::size_t(key - 1);
    return bit < device.flagSet.size() && device.flagSet[bit];
}

void setGlobalKey(model::DeviceData& device, int key, bool global) {
    checkKey(key);
    const auto bit = std::size_t(key - 1);
    if (bit >= device.flagSet.size()) {
        // Clearing a bit past the end already reads as not global, so the flag set grows only when
        // a flag is being set.
        if (!global) return;
        device.flagSet.resize(bit + 1, false);
    }
    device.flagSet[bit] = global;
}

int effectiveButton(const model::DeviceData& device, int page, int key) {
    // For a global key the page is ignored and the page-0 number is returned.
    return isGlobalKey(device, key) ? buttonNumber(0, key) : buttonNumber(page, key);
}

int effectiveButton(const model::DeviceData& device, int button) {
    const auto pos = buttonPosition(button);
    if (!pos) throw std::out_of_range("button " + std::to_string(button));
    return effectiveButton(device, pos->page, pos->key);
}

std::string buttonLabel(const std::string& text, bool global) { return global ? text + " (Global)" : text; }

}  // namespace kv::designer
