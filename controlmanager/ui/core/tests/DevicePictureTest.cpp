/*
 * Checks that the generated SVG equals the checked-in picture files byte for byte, and that it has
 * the expected size, logo, key count and key 1 position. count counts possibly overlapping
 * matches, since each search restarts one character past the previous match.
 */
#include "designer/DevicePicture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kv::designer {
namespace {

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The checked-in pictures are what designer_pictures writes now; rerun it
// after changing a layout.
TEST(DevicePicture, CheckedInCopiesMatchTheLayouts) {
    for (const DeviceLayout* layout : allLayouts()) {
        const std::string path = std::string(KV_DESIGNER_RESOURCES) + "/" + layout->pictureFile;
        // Binary mode keeps newline translation from altering the bytes being compared.
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), devicePictureSvg(*layout)) << path << " is stale: run designer_pictures";
    }
}

TEST(DevicePicture, DrawsEveryPresentKeyAtThePictureSize) {
    for (const DeviceLayout* layout : allLayouts()) {
        SCOPED_TRACE(layout->modelName);
        const std::string svg = devicePictureSvg(*layout);
        std::size_t present = 0;
        for (const auto& k : layout->keys) present += k.has_value();
        // This fill appears only on key rectangles (the gradient is defined by id, not by this
        // text), so its count equals the number of present keys.
        EXPECT_EQ(count(svg, "fill=\"url(#key)\""), present);
        EXPECT_NE(svg.find("width=\"" + std::to_string(layout->width) + "\" height=\"" +
                           std::to_string(layout->height) + "\""),
                  std::string::npos);
        EXPECT_NE(svg.find(">Korvane</text>"), std::string::npos);
        // Key 1 is present in both layouts, because only block position 13 is ever left empty.
        const auto& k1 = *layout->key(1);
        EXPECT_NE(svg.find("<rect x=\"" + std::to_string(k1.left) + "\" y=\"" + std::to_string(k1.top) + "\" width=\"" +
                           std::to_string(k1.width()) + "\""),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace kv::designer
