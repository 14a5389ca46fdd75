/*
 * Checks the keypad geometry that findLayout gives for each device type: the fixed sizes and names
 * of its rectangle and map resources, the byte form of the rectangle table, the checks in the
 * KeyMap constructor, and that map, rectangles and outlines agree. A rectangle record is 16 bytes
 * holding four little-endian 32-bit fields, and record k starts at byte (k - 1) * 16. A map cell
 * (c, r) stands for the pixel (4c, 4r), so a layout's width and height are four times its map's
 * columns and rows.
 */
#include "designer/KeypadGeometry.h"

#include "model/DeviceData.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace kv::designer {
namespace {

// Keys with no position on the MZA1 face: their records hold 9999 in all four fields, the layout
// has no outline for them, and the map must give them no cells.
const std::set<int> kControllerMissing = {13, 30, 47, 64};

TEST(KeypadGeometry, ResourcesHaveTheirFixedSizesAndNames) {
    struct Case {
        int type;
        std::size_t mapSize;
        const char* rectName;
        const char* mapName;
    };
    for (const Case& c : {Case{model::kDeviceTypeMZA1, 13806, "MZA1KeypadRects", "MZA1KeypadMap"},
                          Case{model::kDeviceTypeK2210, 15812, "K22KeypadRects", "K22KeypadMap"}}) {
        SCOPED_TRACE(c.type);
        const DeviceLayout* layout = findLayout(c.type);
        ASSERT_NE(layout, nullptr);
        // 1216 bytes is 76 records of 16 bytes, the same for both devices; only the map size
        // differs.
        EXPECT_EQ(keyRectResource(*layout).size(), 1216u);
        EXPECT_EQ(keyMapResource(*layout).size(), c.mapSize);
        EXPECT_EQ(keyRectResourceName(*layout), c.rectName);
        EXPECT_EQ(keyMapResourceName(*layout), c.mapName);
    }
    // Type 11 has no layout, so the lookup gives null rather than some default layout.
    EXPECT_EQ(findLayout(11), nullptr);
}

TEST(KeypadGeometry, RectTableIsLittleEndianWithMissingPositionsAs9999) {
    const DeviceLayout& mza = *findLayout(model::kDeviceTypeMZA1);
    const Bytes raw = keyRectResource(mza);
    for (int k = 1; k <= kKeyCount; ++k) {
        SCOPED_TRACE(k);
        const std::uint8_t* rec = &raw[std::size_t(k - 1) * 16];
        if (kControllerMissing.count(k)) {
            for (int f = 0; f < 4; ++f) EXPECT_EQ(getLE32(rec + 4 * f), 9999u);
            EXPECT_FALSE(mza.key(k).has_value());
        } else {
            ASSERT_TRUE(mza.key(k).has_value());
            // Field 0 (offset 0) is the left edge and field 3 (offset 12) the bottom edge; the
            // cast reads the unsigned field as signed.
            EXPECT_EQ(std::int32_t(getLE32(rec)), mza.key(k)->left);
            EXPECT_EQ(std::int32_t(getLE32(rec + 12)), mza.key(k)->bottom);
        }
    }
    const DeviceLayout& k22 = *findLayout(model::kDeviceTypeK2210);
    for (int k = 1; k <= kKeyCount; ++k) EXPECT_TRUE(KeyRectTable::fromLayout(k22).key(k).present()) << k;

    // The typed view reads back what was written, and only a whole table.
    EXPECT_EQ(KeyRectTable::parse(raw).all(), KeyRectTable::fromLayout(mza).all());
    // One byte short of a whole table must throw rather than parse a partial last record.
    EXPECT_THROW(KeyRectTable::parse(ByteSpan(raw).first(1215)), std::invalid_argument);
}

TEST(KeypadGeometry, KeyMapRejectsWrongSizeAndKeysAbove76) {
    // The data must hold exactly columns × rows bytes (3 × 2 needs 6, not 5), and a cell value
    // above 76 is refused; at takes the column first.
    EXPECT_THROW(KeyMap(3, 2, Bytes(5, 0)), std::invalid_argument);
    EXPECT_THROW(KeyMap(2, 1, Bytes{76, 77}), std::invalid_argument);
    EXPECT_EQ(KeyMap(2, 1, Bytes{76, 0}).at(0, 0), 76);
}

// The map and the rectangles come from one description; check they agree.
TEST(KeypadGeometry, MapCellsLieInsideTheirKeyRectangles) {
    for (const DeviceLayout* layout : allLayouts()) {
        SCOPED_TRACE(layout->modelName);
        const KeyMap map(layout->mapColumns, layout->mapRows, keyMapResource(*layout));
        const KeyRectTable rects = KeyRectTable::parse(keyRectResource(*layout));
        ASSERT_EQ(map.columns() * 4, layout->width);
        ASSERT_EQ(map.rows() * 4, layout->height);
        // Indexed by key number, with slot 0 counting empty cells; a key's count must be nonzero
        // exactly when its rectangle is present.
        std::array<int, kKeyCount + 1> cells{};
        for (int r = 0; r < map.rows(); ++r)
            for (int c = 0; c < map.columns(); ++c) {
                const int k = map.at(c, r);
                ++cells[std::size_t(k)];
                if (k != 0) {
                    // Cell (c, r) is tested at its top-left pixel (4c, 4r).
                    EXPECT_TRUE(rects.key(k).contains(4 * c, 4 * r)) << "key " << k << " cell " << c << "," << r;
                }
            }
        for (int k = 1; k <= kKeyCount; ++k) {
            const bool present = rects.key(k).present();
            if (present) {
                EXPECT_GT(cells[std::size_t(k)], 0) << "key " << k << " has no cells";
            } else {
                EXPECT_EQ(cells[std::size_t(k)], 0) << "missing key " << k << " has cells";
            }
        }
    }
}

// The map follows the outline: the corners of a round key's rectangle are
// not that key, and no cell falls inside two outlines.
TEST(KeypadGeometry, MapFollowsOutlinesNotRectangles) {
    for (const DeviceLayout* layout : allLayouts()) {
        SCOPED_TRACE(layout->modelName);
        const KeyMap map = KeyMap::fromLayout(*layout);
        // Keys 69-76 are the round keys here: some cells inside their rectangle must belong to
        // another key or to none.
        for (int k = 69; k <= 76; ++k) {
            const KeyOutline& o = *layout->key(k);
            int inRect = 0, onKey = 0;
            for (int r = 0; r < map.rows(); ++r)
                for (int c = 0; c < map.columns(); ++c)
                    if (4 * c >= o.left && 4 * c < o.right && 4 * r >= o.top && 4 * r < o.bottom) {
                        ++inRect;
                        onKey += map.at(c, r) == k;
                    }
            EXPECT_GT(onKey, 0) << k;
            EXPECT_LT(onKey, inRect) << "round key " << k << " fills its rectangle";
        }
        // Sampling every second pixel keeps the overlap scan short; absent keys are skipped by the
        // check on each optional outline, and the first overlap stops the test.
        for (int y = 0; y < layout->height; y += 2)
            for (int x = 0; x < layout->width; x += 2) {
                int hits = 0;
                for (const auto& o : layout->keys) hits += o && o->contains(x, y);
                ASSERT_LE(hits, 1) << "keys overlap at " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace kv::designer
