/*
 * Checks hitTest, pictureOffset and the button-number helpers. hitTest takes a window point, the
 * picture's top-left offset and a page, finds the map cell under the point, and gives page × 76 +
 * key, or nullopt for an empty cell, a point off the map or a page such as 7 or -1. pictureOffset
 * centres the device picture in a window and may go negative. Button numbers run 1-532, seven
 * pages of 76 keys, and a key marked global in the device's flagSet resolves to its page-0 button.
 */
#include "designer/KeypadHitTest.h"

#include "model/DeviceData.h"

#include <gtest/gtest.h>

#include <set>

namespace kv::designer {
namespace {

// 3 x 2 cells; key 5 in the top-left cell, key 76 in the bottom-right.
KeyMap smallMap() { return KeyMap(3, 2, Bytes{5, 0, 0, 0, 0, 76}); }

TEST(KeypadHitTest, CellEdgesAndPictureBounds) {
    const KeyMap map = smallMap();
    const Point off{100, 50};
    struct Case {
        int dx, dy;                 // from the picture's top-left corner
        std::optional<int> button;  // on page 0
    };
    // The cases agree with rounding to the nearest 4-pixel cell, floor((d + 2) / 4): dx -2 gives
    // 0, dx 2 gives column 1, dx -3 gives -1 (off the map), dx 9 gives 2 and dx 10 gives 3, one
    // past the last column.
    const Case cases[] = {
        {0, 0, 5},          // exactly on the left and top edge: cell 0
        {1, 1, 5},
        {-2, -2, 5},        // nearest cell is still 0
        {2, 0, std::nullopt},   // rounds to column 1 (no key)
        {-3, 0, std::nullopt},  // left of the picture: not column 0
        {0, -5, std::nullopt},  // above the picture
        {9, 5, 76},         // last column, last row
        {10, 5, std::nullopt},  // past the last column
        {9, 6, std::nullopt},   // past the last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        EXPECT_EQ(hitTest(map, Point{off.x + c.dx, off.y + c.dy}, off, 0), c.button);
    }
}

TEST(KeypadHitTest, PageSelectsTheButton) {
    const KeyMap map = smallMap();
    // Key 5 on page 3 is 3 × 76 + 5 = 233.
    EXPECT_EQ(hitTest(map, {0, 0}, {0, 0}, 3), 3 * 76 + 5);
    EXPECT_EQ(hitTest(map, {8, 4}, {0, 0}, 6), 6 * 76 + 76);
    EXPECT_EQ(hitTest(map, {0, 0}, {0, 0}, 7), std::nullopt);
    EXPECT_EQ(hitTest(map, {0, 0}, {0, 0}, -1), std::nullopt);
}

TEST(KeypadHitTest, CentreOfEveryKeyHitsItInACentredPicture) {
    for (const DeviceLayout* layout : allLayouts()) {
        SCOPED_TRACE(layout->modelName);
        const KeyMap map(layout->mapColumns, layout->mapRows, keyMapResource(*layout));
        const KeyRectTable rects = KeyRectTable::parse(keyRectResource(*layout));
        // The window is odd in both directions, so halving the spare space is not exact; every
        // present key's rectangle centre must still hit that key on pages 0 and 3.
        const Point off = pictureOffset({801, 611}, *layout);
        for (int k = 1; k <= kKeyCount; ++k) {
            const KeyRect& r = rects.key(k);
            if (!r.present()) continue;
            const Point centre{off.x + (r.left + r.right) / 2, off.y + (r.top + r.bottom) / 2};
            EXPECT_EQ(hitTest(map, centre, off, 0), k);
            EXPECT_EQ(hitTest(map, centre, off, 3), 3 * 76 + k);
        }
    }
}

TEST(KeypadHitTest, ControllerNeverYieldsAMissingKey) {
    const DeviceLayout& mza = *findLayout(model::kDeviceTypeMZA1);
    const KeyMap map = KeyMap::fromLayout(mza);
    const std::set<int> missing = {13, 30, 47, 64};
    std::set<int> seen;
    // The scan runs 8 pixels past every edge, so rounding at the picture's borders is covered too.
    for (int y = -8; y < mza.height + 8; ++y)
        for (int x = -8; x < mza.width + 8; ++x)
            if (auto b = hitTest(map, {x, y}, {0, 0}, 0)) {
                ASSERT_FALSE(missing.count(*b)) << x << "," << y;
                seen.insert(*b);
            }
    // 72 is the 76 keys less the four missing ones, so every present key is reachable.
    EXPECT_EQ(seen.size(), 72u);
}

TEST(KeypadHitTest, PictureIsCentredInTheWindow) {
    const DeviceLayout& k22 = *findLayout(model::kDeviceTypeK2210);
    // The K2210 picture is 536 × 472: (1000 - 536) / 2 = 232 and (600 - 472) / 2 = 64; a smaller
    // window gives (436 - 536) / 2 = -50.
    EXPECT_EQ(pictureOffset({1000, 600}, k22), (Point{232, 64}));
    EXPECT_EQ(pictureOffset({536, 472}, k22), (Point{0, 0}));
    EXPECT_EQ(pictureOffset({436, 452}, k22), (Point{-50, -10}));
}

TEST(KeypadButtons, NumbersMapToPageAndKey) {
    struct Case {
        int button, page, key;
    };
    // The cases agree with page (b - 1) / 76 and key (b - 1) % 76 + 1: 77 is page 1 key 1, 241 is
    // page 3 key 13, 532 is page 6 key 76.
    for (const Case& c : {Case{1, 0, 1}, Case{76, 0, 76}, Case{77, 1, 1}, Case{3 * 76 + 13, 3, 13}, Case{532, 6, 76}}) {
        EXPECT_EQ(buttonPosition(c.button), (ButtonPosition{c.page, c.key})) << c.button;
        EXPECT_EQ(buttonNumber(c.page, c.key), c.button);
    }
    EXPECT_EQ(buttonPosition(0), std::nullopt);
    EXPECT_EQ(buttonPosition(533), std::nullopt);
    // buttonNumber throws for key 77 or page 7, where buttonPosition gives nullopt for a number
    // out of range.
    EXPECT_THROW(buttonNumber(0, 77), std::out_of_range);
    EXPECT_THROW(buttonNumber(7, 1), std::out_of_range);
}

TEST(KeypadButtons, GlobalKeyUsesItsPageZeroButton) {
    auto device = model::DeviceData::create(model::kDeviceTypeK2210);
    EXPECT_FALSE(isGlobalKey(device, 76));   // empty flag set

    // flagSet is indexed by key - 1 and grows only as far as the key being set: setting key 5
    // leaves five entries with index 4 true.
    setGlobalKey(device, 5, true);
    ASSERT_EQ(device.flagSet.size(), 5u);
    EXPECT_TRUE(device.flagSet[4]);
    EXPECT_TRUE(isGlobalKey(device, 5));
    EXPECT_FALSE(isGlobalKey(device, 4));
    EXPECT_FALSE(isGlobalKey(device, 6));

    // Both overloads, by page and key or by button number, give the page-0 button for a global key
    // and throw for a button past 532.
    EXPECT_EQ(effectiveButton(device, 3, 5), 5);
    EXPECT_EQ(effectiveButton(device, 3 * 76 + 5), 5);
    EXPECT_EQ(effectiveButton(device, 3, 6), 3 * 76 + 6);
    EXPECT_THROW(effectiveButton(device, 533), std::out_of_range);

    setGlobalKey(device, 70, false);         // clearing never grows the set
    EXPECT_EQ(device.flagSet.size(), 5u);
    setGlobalKey(device, 5, false);
    // Once cleared, key 5 on page 3 resolves to its own button again, 233.
    EXPECT_EQ(effectiveButton(device, 3, 5), 3 * 76 + 5);

    EXPECT_EQ(buttonLabel("Lights", true), "Lights (Global)");
    EXPECT_EQ(buttonLabel("Lights", false), "Lights");
}

}  // namespace
}  // namespace kv::designer
