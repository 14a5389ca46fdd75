// Key geometry of the device pictures, and the two tables derived from it.
//
// One `DeviceLayout` per device type describes its picture: the picture size,
// the size of its key map and, for each of the 76 key positions, the key's
// outline (a rounded rectangle; a radius of half the smaller side makes a
// pill or a circle), or nothing where the device has no key there. Everything
// else -- the key-rectangle table, the key map and the device picture -- is
// generated from that one description, so they cannot disagree.
//
// Key-rectangle table (1216 bytes): 76 records of four i32 LE (left, top,
// right, bottom) in picture pixels, record k for key k + 1; right and bottom
// are exclusive. A missing position is 9999 four times.
//
// Key map: one byte per cell of 4 x 4 pixels, row after row from the top
// left; the value is the key (1-76) under the cell, 0 for none.
// Cell assignment: cell (column c, row r) belongs to key k when the picture
// point (4c, 4r) lies inside key k's outline. The hit test sends pixels
// 4c - 2 ... 4c + 1 to column c, whose middle is 4c, so a cell is decided by
// the point at the middle of the pixels that select it, and the map follows
// the drawn outline rather than its bounding rectangle.
//
// Threads: the layouts are immutable; every function may be called from any
// thread.
#pragma once

#include "base/Bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kv::designer {

inline constexpr int kKeyCount = 76;
inline constexpr int kCellSize = 4;                 // pixels per map cell, each way
inline constexpr std::int32_t kMissingKey = 9999;   // all four values of a missing record
inline constexpr std::size_t kKeyRectTableSize = kKeyCount * 16;   // 1216

// A key's outline: the rectangle [left, right) x [top, bottom) with corners
// rounded by `radius` pixels.
struct KeyOutline {
    int left = 0, top = 0, right = 0, bottom = 0;
    int radius = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    // Whether the picture point (x, y) lies inside the rounded outline.
    bool contains(double x, double y) const;
    bool operator==(const KeyOutline&) const = default;
};

struct DeviceLayout {
    int deviceType = 0;
    std::string modelName;          // drawn on the picture
    std::string resourceName;       // "MZA1" / "K22": prefix of the resource names
    std::string pictureFile;        // checked-in picture, e.g. "mza1.svg"
    int width = 0, height = 0;      // picture, pixels
    int mapColumns = 0, mapRows = 0;
    std::array<std::optional<KeyOutline>, kKeyCount> keys;   // index = key - 1

    const std::optional<KeyOutline>& key(int key) const { return keys.at(std::size_t(key - 1)); }
};

// The layout of a device type (model/DeviceData.h: 19 MZA1, 20 K2210), or
// nullptr for a type without a picture.
const DeviceLayout* findLayout(int deviceType);
// Both layouts, controller first.
const std::array<const DeviceLayout*, 2>& allLayouts();

// ---- key rectangles ---------------------------------------------------------

struct KeyRect {
    std::int32_t left = kMissingKey, top = kMissingKey, right = kMissingKey, bottom = kMissingKey;

    bool present() const {
        return !(left == kMissingKey && top == kMissingKey && right == kMissingKey && bottom == kMissingKey);
    }
    bool contains(int x, int y) const { return present() && x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const KeyRect&) const = default;
};

// Typed view of a key-rectangle table.
class KeyRectTable {
public:
    // Reads the resource layout; throws std::invalid_argument unless `data`
    // is exactly 1216 bytes.
    static KeyRectTable parse(ByteSpan data);
    static KeyRectTable fromLayout(const DeviceLayout& layout);

    // Rectangle of key 1-76.
    const KeyRect& key(int key) const { return rects_.at(std::size_t(key - 1)); }
    const std::array<KeyRect, kKeyCount>& all() const { return rects_; }
    // The resource layout (1216 bytes).
    Bytes bytes() const;

private:
    std::array<KeyRect, kKeyCount> rects_{};
};

// ---- key map ----------------------------------------------------------------

// Typed view of a key map.
class KeyMap {
public:
    // Throws std::invalid_argument unless `cells` holds columns * rows bytes,
    // each 0-76 (a larger value would name a button of another page).
    KeyMap(int columns, int rows, Bytes cells);
    static KeyMap fromLayout(const DeviceLayout& layout);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Key under the cell, 0 for none; the cell must lie inside the map.
    int at(int column, int row) const { return cells_.at(std::size_t(row) * std::size_t(columns_) + std::size_t(column)); }
    // The resource layout (columns * rows bytes, row after row).
    const Bytes& bytes() const { return cells_; }

private:
    int columns_ = 0, rows_ = 0;
    Bytes cells_;
};

// The two resources of a layout, under their resource names
// (<prefix>KeypadRects, <prefix>KeypadMap).
Bytes keyRectResource(const DeviceLayout& layout);
Bytes keyMapResource(const DeviceLayout& layout);
std::string keyRectResourceName(const DeviceLayout& layout);
std::string keyMapResourceName(const DeviceLayout& layout);

}  // namespace kv::designer
