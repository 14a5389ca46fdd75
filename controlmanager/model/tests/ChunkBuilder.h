// Hand-assembles tagged-chunk streams for tests, independently of the
// archive under test, so that tests pin the stored format itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::model::test {

// Appends little-endian fields to a byte buffer through chained calls. Each begin() pushes the
// position of a placeholder length onto a stack, and each end() pops it and back-patches that
// length, so begin/end pairs nest like the levels they write.
class ChunkBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    ChunkBuilder& raw(std::initializer_list<std::uint8_t> bytes) {
        b_.insert(b_.end(), bytes);
        return *this;
    }
    ChunkBuilder& raw(const Bytes& bytes) {
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ChunkBuilder& tag(std::uint16_t t) { return le(t, 2); }
    // A fixed-class item; the width comes from the tag.
    ChunkBuilder& value(std::uint16_t t, std::uint32_t v) {
        tag(t);
        // The top three tag bits choose the width: class 0x2000 gives 1 byte, 0x4000 gives 2, and
        // any other class gives 4. For example, value(0x4003, 0x1234) writes 03 40 34 12.
        int w = (t & 0xE000) == 0x2000 ? 1 : (t & 0xE000) == 0x4000 ? 2 : 4;
        return le(v, w);
    }
    // A length-class item.
    ChunkBuilder& block(std::uint16_t t, const Bytes& payload) {
        tag(t);
        // The length field takes its width from width(t). A tag outside the 0x8000/0xA000/0xC000
        // classes gets a zero-width length, so its payload follows the tag directly.
        le(std::uint32_t(payload.size()), width(t));
        return raw(payload);
    }
    ChunkBuilder& str(std::uint16_t t, const std::string& s, bool nul) {
        Bytes p(s.begin(), s.end());
        if (nul) p.push_back(0);
        return block(t, p);
    }
    ChunkBuilder& begin(std::uint16_t t) {
        tag(t);
        // Records where the zero placeholder starts and how wide it is, so end() can overwrite it
        // later.
        open_.push_back({b_.size(), width(t)});
        return le(0, width(t));
    }
    ChunkBuilder& end() {  // closes the level: FFFF, then the length
        tag(0xFFFF);
        auto [pos, w] = open_.back();
        open_.pop_back();
        // The length counts everything after the placeholder, including the closing FFFF. For
        // begin(0x8001), value(0x2002, 7), end(), this gives 3 item bytes plus 2 terminator bytes,
        // so 5. Each end() must pair with an earlier begin().
        std::uint32_t len = std::uint32_t(b_.size() - pos - std::size_t(w));
        for (int i = 0; i < w; ++i) b_[pos + std::size_t(i)] = std::uint8_t(len >> (8 * i));
        return *this;
    }
    // Writes only the terminator, for a level whose length is not stored.
    ChunkBuilder& endLevel() { return tag(0xFFFF); }
    const Bytes& bytes() const { return b_; }

    static int width(std::uint16_t t) {
        switch (t & 0xE000) {
        case 0x8000: return 1;
        case 0xA000: return 2;
        case 0xC000: return 4;
        default: return 0;
        }
    }

private:
    ChunkBuilder& le(std::uint32_t v, int w) {
        for (int i = 0; i < w; ++i) b_.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes b_;
    // Offset and width of each open level's length placeholder, innermost last.
    std::vector<std::pair<std::size_t, int>> open_;
};

}  // namespace kv::model::test
