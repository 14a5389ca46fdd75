#include "designer/KeypadGeometry.h"

#include "model/DeviceData.h"

#include <algorithm>
#include <stdexcept>

namespace kv::designer {

bool KeyOutline::contains(double x, double y) const {
    if (x < left || x >= right || y < top || y >= bottom) return false;
    const double r = std::min<double>(radius, std::min(width(), height()) / 2.0);
    // Nearest point of the rectangle shrunk by the radius: inside the outline
    // when within the radius of it (this only bites in the corners).
    const double cx = std::clamp(x, left + r, right - r);
    const double cy = std::clamp(y, top + r, bottom - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

namespace {

// Both faces share one arrangement, scaled to the picture's width:
//   - a logo band at the top;
//   - four blocks of 17 keys (two across, two down): a 4 x 4 grid of rounded
//     keys (block keys 1-16, row after row) above a wide pill (block key 17);
//     block b holds keys 17b + 1 ... 17b + 17;
//   - a row of eight round keys (69-76) along the bottom.
// The controller has no key at the first position of each block's last grid
// row (keys 13, 30, 47, 64): its face is blank there.
struct FaceParams {
    int keyWidth;          // grid key width
    bool gridKeyThirteen;  // whether block position 13 carries a key
};

constexpr int kGridKeyHeight = 24;
constexpr int kGridGapX = 12;
constexpr int kGridPitchY = 32;
constexpr int kGridRadius = 6;
constexpr int kPillOffset = 132;     // from the block's top
constexpr int kPillHeight = 20;
constexpr int kBlockGap = 28;        // between the two blocks of a row
constexpr int kBlockTops[2] = {72, 240};
constexpr int kRoundKeyTop = 412;
constexpr int kRoundKeySize = 36;
constexpr int kRoundKeys = 8;

DeviceLayout makeLayout(int type, std::string model, std::string resource, std::string file, int width,
                        FaceParams face) {
    DeviceLayout l;
    l.deviceType = type;
    l.modelName = std::move(model);
    l.resourceName = std::move(resource);
    l.pictureFile = std::move(file);
    l.width = width;
    l.height = 472;
    l.mapColumns = width / kCellSize;
    l.mapRows = l.height / kCellSize;

    const int blockWidth = 4 * face.keyWidth + 3 * kGridGapX;
    const int margin = (width - (2 * blockWidth + kBlockGap)) / 2;
    for (int b = 0; b < 4; ++b) {
        const int bx = margin + (b % 2) * (blockWidth + kBlockGap);
        const int by = kBlockTops[b / 2];
        for (int i = 0; i < 16; ++i) {
            if (i == 12 && !face.gridKeyThirteen) continue;
            const int x = bx + (i % 4) * (face.keyWidth + kGridGapX);
            const int y = by + (i / 4) * kGridPitchY;
            l.keys[std::size_t(b * 17 + i)] = KeyOutline{x, y, x + face.keyWidth, y + kGridKeyHeight, kGridRadius};
        }
        l.keys[std::size_t(b * 17 + 16)] =
            KeyOutline{bx, by + kPillOffset, bx + blockWidth, by + kPillOffset + kPillHeight, kPillHeight / 2};
    }

    const int span = 2 * blockWidth + kBlockGap;
    const int gap = (span - kRoundKeys * kRoundKeySize) / (kRoundKeys - 1);
    const int left = (width - (kRoundKeys * kRoundKeySize + (kRoundKeys - 1) * gap)) / 2;
    for (int i = 0; i < kRoundKeys; ++i) {
        const int x = left + i * (kRoundKeySize + gap);
        l.keys[std::size_t(68 + i)] =
            KeyOutline{x, kRoundKeyTop, x + kRoundKeySize, kRoundKeyTop + kRoundKeySize, kRoundKeySize / 2};
    }
    return l;
}

const DeviceLayout& controllerLayout() {
    static const DeviceLayout l =
        makeLayout(model::kDeviceTypeMZA1, "MZA1", "MZA1", "mza1.svg", 468, FaceParams{40, false});
    return l;
}

const DeviceLayout& keypadLayout() {
    static const DeviceLayout l =
        makeLayout(model::kDeviceTypeK2210, "K2210", "K22", "k2210.svg", 536, FaceParams{48, true});
    return l;
}

}  // namespace

const std::array<const DeviceLayout*, 2>& allLayouts() {
    static const std::array<const DeviceLayout*, 2> all = {&controllerLayout(), &keypadLayout()};
    return all;
}

const DeviceLayout* findLayout(int deviceType) {
    for (const DeviceLayout* l : allLayouts())
        if (l->deviceType == deviceType) return l;
    return nullptr;
}

KeyRectTable KeyRectTable::parse(ByteSpan data) {
    if (data.size() != kKeyRectTableSize)
        throw std::invalid_argument("key-rectangle table of " + std::to_string(data.size()) + " bytes");
    KeyRectTable t;
    ByteReader in(data);
    for (KeyRect& r : t.rects_) {
        r.left = in.le32s();
        r.top = in.le32s();
        r.right = in.le32s();
        r.bottom = in.le32s();
    }
    return t;
}

KeyRectTable KeyRectTable::fromLayout(const DeviceLayout& layout) {
    KeyRectTable t;
    for (std::size_t i = 0; i < t.rects_.size(); ++i)
        if (const auto& k = layout.keys[i]) t.rects_[i] = KeyRect{k->left, k->top, k->right, k->bottom};
    return t;
}

Bytes KeyRectTable::bytes() const {
    ByteWriter out(kKeyRectTableSize);
    for (const KeyRect& r : rects_) {
        out.le32(std::uint32_t(r.left));
        out.le32(std::uint32_t(r.top));
        out.le32(std::uint32_t(r.right));
        out.le32(std::uint32_t(r.bottom));
    }
    return out.take();
}

KeyMap::KeyMap(int columns, int rows, Bytes cells) : columns_(columns), rows_(rows), cells_(std::move(cells)) {
    if (columns <= 0 || rows <= 0 || cells_.size() != std::size_t(columns) * std::size_t(rows))
        throw std::invalid_argument("key map of " + std::to_string(cells_.size()) + " bytes for " +
                                    std::to_string(columns) + " x " + std::to_string(rows) + " cells");
    if (std::any_of(cells_.begin(), cells_.end(), [](std::uint8_t v) { return v > kKeyCount; }))
        throw std::invalid_argument("key map names a key above 76");
}

KeyMap KeyMap::fromLayout(const DeviceLayout& layout) {
    Bytes cells(std::size_t(layout.mapColumns) * std::size_t(layout.mapRows), 0);
    for (int row = 0; row < layout.mapRows; ++row)
        for (int col = 0; col < layout.mapColumns; ++col)
            for (int k = 1; k <= kKeyCount; ++k) {
                const auto& outline = layout.key(k);
                if (outline && outline->contains(col * kCellSize, row * kCellSize)) {
                    cells[std::size_t(row) * std::size_t(layout.mapColumns) + std::size_t(col)] = std::uint8_t(k);
                    break;
                }
            }
    return KeyMap(layout.mapColumns, layout.mapRows, std::move(cells));
}

Bytes keyRectResource(const DeviceLayout& layout) { return KeyRectTable::fromLayout(layout).bytes(); }
Bytes keyMapResource(const DeviceLayout& layout) { return KeyMap::fromLayout(layout).bytes(); }
std::string keyRectResourceName(const DeviceLayout& layout) { return layout.resourceName + "KeypadRects"; }
std::string keyMapResourceName(const DeviceLayout& layout) { return layout.resourceName + "KeypadMap"; }

}  // namespace kv::designer
