/*
 * Builds a device face as SVG text by appending lines to one string in a fixed order: the header
 * and two gradients, the body with an inner highlight, the logo and model-name text, one recessed
 * panel per group of keys, then each present key outline in key order. Later elements paint over
 * earlier ones, so the panels must come before the keys. Box and boxOf find the bounding box of a
 * key range for the panels. Every number goes through std::to_string on an int, so the same layout
 * always gives the same bytes.
 */
#include "designer/DevicePicture.h"

#include <algorithm>
#include <climits>

namespace kv::designer {

namespace {

// std::to_string of an int yields plain decimal digits with no locale grouping, which keeps the
// text comparable byte for byte.
std::string num(int v) { return std::to_string(v); }

// Appends one rounded <rect> line; attrs is inserted verbatim, so it must already be complete
// attribute text.
void roundRect(std::string& out, int x, int y, int w, int h, int r, const std::string& attrs) {
    out += "  <rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
           "\" rx=\"" + num(r) + "\" " + attrs + "/>\n";
}

// Bounding box of keys first..last (1-based, inclusive) that are present.
struct Box {
    // Starts inverted so the first present key sets every edge; with no present key, left stays
    // INT_MAX, above right's INT_MIN, which empty() reports.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    bool empty() const { return left > right; }
};

Box boxOf(const DeviceLayout& layout, int first, int last) {
    Box b;
    for (int k = first; k <= last; ++k)
        if (const auto& o = layout.key(k)) {
            b.left = std::min(b.left, o->left);
            b.top = std::min(b.top, o->top);
            b.right = std::max(b.right, o->right);
            b.bottom = std::max(b.bottom, o->bottom);
        }
    return b;
}

}  // namespace

std::string devicePictureSvg(const DeviceLayout& layout) {
    const int w = layout.width, h = layout.height;
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(w) + "\" height=\"" + num(h) +
           "\" viewBox=\"0 0 " + num(w) + " " + num(h) + "\">\n";
    out += "  <title>" + layout.modelName + "</title>\n";
    out += "  <defs>\n"
           "    <linearGradient id=\"body\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
           "      <stop offset=\"0\" stop-color=\"#4a505a\"/>\n"
           "      <stop offset=\"1\" stop-color=\"#2c3038\"/>\n"
           "    </linearGradient>\n"
           "    <linearGradient id=\"key\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
           "      <stop offset=\"0\" stop-color=\"#fbfbfc\"/>\n"
           "      <stop offset=\"1\" stop-color=\"#dfe2e6\"/>\n"
           "    </linearGradient>\n"
           "  </defs>\n";
    // Body, with a thin highlight just inside its edge.
    roundRect(out, 1, 1, w - 2, h - 2, 20, "fill=\"url(#body)\" stroke=\"#1d2026\" stroke-width=\"2\"");
    roundRect(out, 6, 6, w - 12, h - 12, 16, "fill=\"none\" stroke=\"#5c636e\" stroke-width=\"1\"");
    // Logo band.
    out += "  <text x=\"" + num(w / 2) + "\" y=\"40\" text-anchor=\"middle\" font-family=\"Helvetica, Arial, sans-serif\" "
           "font-size=\"24\" font-weight=\"700\" letter-spacing=\"4\" fill=\"#eef0f3\">Korvane</text>\n";
    // The model name is right-aligned 26 pixels from the right edge, on the same baseline as the
    // logo.
    out += "  <text x=\"" + num(w - 26) + "\" y=\"40\" text-anchor=\"end\" font-family=\"Helvetica, Arial, sans-serif\" "
           "font-size=\"11\" fill=\"#aab1bb\">" + layout.modelName + "</text>\n";
    // A recessed panel behind each group of 17 keys and behind the round keys.
    for (int first = 1; first <= kKeyCount; first += 17) {
        // first runs 1, 18, 35, 52, 69; the last group is clipped to 76, e.g. first 69 gives keys
        // 69-76, the round keys.
        const Box b = boxOf(layout, first, std::min(first + 16, kKeyCount));
        if (b.empty()) continue;
        // The panel reaches 8 pixels past the box on each side: a box from left 20 to right 100
        // gives x 12 and width 96.
        roundRect(out, b.left - 8, b.top - 8, b.right - b.left + 16, b.bottom - b.top + 16, 10,
                  "fill=\"#23262c\" stroke=\"#191b20\" stroke-width=\"1\"");
    }
    // Keys are drawn after the panels so that they sit on top of them.
    for (int k = 1; k <= kKeyCount; ++k) {
        const auto& o = layout.key(k);
        if (!o) continue;
        roundRect(out, o->left, o->top, o->width(), o->height(), o->radius,
                  "fill=\"url(#key)\" stroke=\"#8d949e\" stroke-width=\"1\"");
    }
    out += "</svg>\n";
    return out;
}

}  // namespace kv::designer
