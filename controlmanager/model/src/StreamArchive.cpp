#include "model/StreamArchive.h"

#include "base/Bytes.h"
#include "model/ByteStream.h"

#include <cstring>
#include <stdexcept>

namespace kv::model {

namespace {

std::string tagText(std::uint16_t tag) {
    static const char* hex = "0123456789ABCDEF";
    std::string s = "tag ";
    for (int shift = 12; shift >= 0; shift -= 4) s += hex[(tag >> shift) & 0xF];
    return s;
}

std::uint64_t maxLength(int width) {
    return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

}  // namespace

PersistError::PersistError(int code, const std::string& detail)
    : MessageError(modelMessages(), Message(kMsgStreamError + code, {}, detail)), code_(code) {}

StreamArchive::StreamArchive(ByteStream& stream, Direction direction, ReadContext* context)
    : stream_(stream), direction_(direction), context_(context ? context : &ownContext_) {
    pos_ = stream_.tell();
    if (isLoading()) size_ = stream_.size();
}

void StreamArchive::requireStoring() {
    if (!isStoring()) throw PersistError(PersistError::kWriteOnLoading);
}

void StreamArchive::requireLoading() {
    if (!isLoading()) throw PersistError(PersistError::kReadOnStoring);
}

void StreamArchive::put(const std::uint8_t* p, std::size_t n) {
    if (!stream_.write(p, n)) throw PersistError(PersistError::kWriteFailed);
    pos_ += n;
}

void StreamArchive::get(std::uint8_t* p, std::size_t n) {
    if (n > limit() - pos_) throw PersistError(PersistError::kReadFailed, "data ends early");
    if (stream_.read(p, n) != n) throw PersistError(PersistError::kReadFailed);
    pos_ += n;
}

void StreamArchive::seekTo(std::uint64_t pos) {
    if (pos == pos_) return;
    if (!stream_.seek(pos)) throw PersistError(PersistError::kSeekFailed);
    pos_ = pos;
}

std::uint64_t StreamArchive::limit() const { return levels_.empty() ? size_ : levels_.back().end; }

// ---- storing ---------------------------------------------------------------------

void StreamArchive::writeValue(std::uint16_t tag, std::uint32_t value) {
    requireStoring();
    int width = fixedWidth(tag);
    if (width == 0) throw PersistError(PersistError::kWrongWriteClass, tagText(tag));
    std::uint8_t buf[6];
    putLE16(buf, tag);
    for (int i = 0; i < width; ++i) buf[2 + i] = std::uint8_t(value >> (8 * i));
    put(buf, std::size_t(2 + width));
}

void StreamArchive::writeBlock(std::uint16_t tag, std::span<const std::uint8_t> payload) {
    requireStoring();
    int width = lengthFieldWidth(tag);
    if (width == 0) throw PersistError(PersistError::kWrongWriteClass, tagText(tag));
    if (payload.size() > maxLength(width))
        throw PersistError(PersistError::kWriteFailed, tagText(tag) + " payload too long for its length field");
    std::uint8_t buf[6];
    putLE16(buf, tag);
    putLE32(buf + 2, std::uint32_t(payload.size()));
    put(buf, std::size_t(2 + width));
    if (!payload.empty()) put(payload.data(), payload.size());
}

void StreamArchive::writeString(std::uint16_t tag, std::string_view text, bool withNul, std::size_t maxChars) {
    if (text.size() > maxChars) text = text.substr(0, maxChars);
    // A NUL inside the text would end it for every reader: cut it there.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    requireStoring();
    int width = lengthFieldWidth(tag);
    if (width == 0) throw PersistError(PersistError::kWrongWriteClass, tagText(tag));
    std::size_t length = text.size() + (withNul ? 1 : 0);
    if (length > maxLength(width))
        throw PersistError(PersistError::kWriteFailed, tagText(tag) + " payload too long for its length field");
    // Header, characters and NUL in one write when they fit a small buffer.
    std::uint8_t buf[64];
    putLE16(buf, tag);
    putLE32(buf + 2, std::uint32_t(length));
    std::size_t head = std::size_t(2 + width);
    if (head + length <= sizeof buf) {
        if (!text.empty()) std::memcpy(buf + head, text.data(), text.size());
        if (withNul) buf[head + text.size()] = 0;
        put(buf, head + length);
        return;
    }
    put(buf, head);
    put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (withNul) {
        const std::uint8_t nul = 0;
        put(&nul, 1);
    }
}

void StreamArchive::writeMarker(std::uint16_t tag) {
    requireStoring();
    auto cls = tagClass(tag);
    if (cls != kClassNone && cls != kClassMarker) throw PersistError(PersistError::kWrongWriteClass, tagText(tag));
    std::uint8_t buf[2];
    putLE16(buf, tag);
    put(buf, 2);
}

void StreamArchive::beginChunk(std::uint16_t tag) {
    requireStoring();
    int width = lengthFieldWidth(tag);
    if (width == 0) throw PersistError(PersistError::kWrongWriteClass, tagText(tag));
    std::uint8_t buf[6] = {};
    putLE16(buf, tag);
    put(buf, 2);
    open_.push_back({pos_, width});
    put(buf + 2, std::size_t(width));  // reserved, filled in by endChunk
}

void StreamArchive::endChunk() {
    requireStoring();
    if (open_.empty()) throw std::logic_error("endChunk without beginChunk");
    OpenChunk c = open_.back();
    open_.pop_back();
    std::uint64_t end = pos_;
    std::uint64_t length = end - c.fieldPos - std::uint64_t(c.width);
    if (length > maxLength(c.width))
        throw PersistError(PersistError::kWriteFailed, "chunk too long for its length field");
    std::uint8_t buf[4];
    putLE32(buf, std::uint32_t(length));
    seekTo(c.fieldPos);
    put(buf, std::size_t(c.width));
    seekTo(end);
}

void StreamArchive::writeEnd() { writeMarker(kTagEnd); }

// ---- loading ----------------------------------------------------------------------

bool StreamArchive::nextItem() {
    requireLoading();
    if (inItem_) {
        seekTo(itemEnd_);
        inItem_ = false;
    }
    std::uint8_t buf[4];
    get(buf, 2);
    tag_ = getLE16(buf);
    length_ = 0;
    if (tag_ == kTagEnd) {
        if (!levels_.empty()) {
            std::uint64_t end = levels_.back().end;
            levels_.pop_back();
            seekTo(end);
        }
        return false;
    }
    if (int w = fixedWidth(tag_)) {
        length_ = std::uint32_t(w);
    } else if (int lw = lengthFieldWidth(tag_)) {
        buf[1] = buf[2] = buf[3] = 0;
        get(buf, std::size_t(lw));
        length_ = getLE32(buf);
    }
    if (length_ > limit() - pos_)
        throw PersistError(PersistError::kReadFailed, tagText(tag_) + " longer than the data left");
    itemEnd_ = pos_ + length_;
    inItem_ = true;
    return true;
}

std::uint32_t StreamArchive::readValue() {
    requireLoading();
    int width = fixedWidth(tag_);
    if (!inItem_ || width == 0) throw PersistError(PersistError::kWrongReadClass, tagText(tag_));
    if (itemEnd_ - pos_ != std::uint64_t(width))
        throw PersistError(PersistError::kReadFailed, tagText(tag_) + " read twice");
    std::uint8_t buf[4] = {};
    get(buf, std::size_t(width));
    return getLE32(buf);
}

std::int32_t StreamArchive::readSigned() {
    int width = fixedWidth(tag_);
    std::uint32_t v = readValue();
    if (width < 4) {
        std::uint32_t sign = 1u << (8 * width - 1);
        if (v & sign) v |= ~((sign << 1) - 1);
    }
    return std::int32_t(v);
}

std::vector<std::uint8_t> StreamArchive::readBlock() {
    requireLoading();
    if (!inItem_ || lengthFieldWidth(tag_) == 0) throw PersistError(PersistError::kWrongReadClass, tagText(tag_));
    std::vector<std::uint8_t> out(std::size_t(itemEnd_ - pos_));
    if (!out.empty()) get(out.data(), out.size());
    return out;
}

std::size_t StreamArchive::readInto(std::span<std::uint8_t> field) {
    requireLoading();
    if (!inItem_ || lengthFieldWidth(tag_) == 0) throw PersistError(PersistError::kWrongReadClass, tagText(tag_));
    std::uint64_t n = itemEnd_ - pos_;
    if (n > field.size()) n = field.size();
    if (n) get(field.data(), std::size_t(n));
    return std::size_t(n);
}

std::string StreamArchive::readString(std::size_t maxChars) {
    requireLoading();
    if (!inItem_ || lengthFieldWidth(tag_) == 0) throw PersistError(PersistError::kWrongReadClass, tagText(tag_));
    // Only the characters that can be kept are read; the rest is skipped.
    std::uint64_t n = itemEnd_ - pos_;
    if (n > maxChars) n = maxChars;
    std::string s(std::size_t(n), '\0');
    if (n) get(reinterpret_cast<std::uint8_t*>(s.data()), s.size());
    if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

void StreamArchive::enterChunk() {
    requireLoading();
    if (!inItem_ || lengthFieldWidth(tag_) == 0) throw PersistError(PersistError::kWrongReadClass, tagText(tag_));
    levels_.push_back({itemEnd_});
    inItem_ = false;
}

}  // namespace kv::model
