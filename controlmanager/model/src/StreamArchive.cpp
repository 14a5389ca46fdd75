#include "model/StreamArchive.h"

#include "base/Bytes.h"
#include "model/ByteStream.h"

#include <algorithm>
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

// Where text ends: its first NUL, or its end. Texts here are names of a few
// characters, for which a plain loop costs less than a library call.
std::size_t textEnd(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && p[i] != 0) ++i;
    return i;
}

std::uint64_t maxLength(int width) {
    return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

}  // namespace

PersistError::PersistError(int code, const std::string& detail)
    : MessageError(modelMessages(), Message(kMsgStreamError + code, {}, detail)), code_(code) {}

// Size of the block a storing archive gathers for a memory stream: large
// enough that handing it over costs little per item, small enough to stay in
// the cache.
constexpr std::size_t kStageSize = 64 * 1024;

StreamArchive::StreamArchive(ByteStream& stream, Direction direction, ReadContext* context)
    : stream_(stream), direction_(direction), context_(context ? context : &ownContext_) {
    memory_ = dynamic_cast<MemoryStream*>(&stream_);
    span_ = dynamic_cast<SpanStream*>(&stream_);
    pos_ = stream_.tell();
    if (isLoading()) size_ = stream_.size();
    if (isStoring() && memory_) {
        stage_.reset(new std::uint8_t[kStageSize]);
        stageSize_ = kStageSize;
    }
}

StreamArchive::~StreamArchive() {
    // Only an archive left with chunks open (a store that failed part-way)
    // still holds bytes here; a memory stream takes them without failing.
    try {
        finish();
    } catch (...) {
    }
}

void StreamArchive::gatherUntilFinished() {
    if (!stageSize_ || gathering_) return;
    if (staged_) flushStaged();
    gathering_ = true;
    gatherFrom_ = pos_;
}

void StreamArchive::finish() {
    if (!stageSize_) return;
    const bool gathered = gathering_;
    gathering_ = false;
    if (!gathered) {
        if (staged_) flushStaged();
        return;
    }
    std::size_t total = staged_;
    for (const auto& g : gathered_) total += g.size;
    memory_->reserve(std::max<std::size_t>(memory_->size(), std::size_t(memory_->tell()) + total));
    for (const auto& g : gathered_) memory_->write(g.bytes.get(), g.size);
    gathered_.clear();
    if (staged_) flushStaged();
}

std::uint8_t* StreamArchive::room(std::size_t n) {
    if (!stageSize_ || direction_ != Direction::Store || n > stageSize_) return nullptr;
    if (stageSize_ - staged_ < n) flushStaged();
    return stage_.get() + staged_;
}

void StreamArchive::patchGathered(std::uint64_t pos, const std::uint8_t* p, std::size_t n) {
    // Fields patched are those of open chunks, so they lie near the end:
    // the blocks are searched from the last one back.
    std::uint64_t end = pos_ - staged_;
    for (std::size_t b = gathered_.size(); b-- > 0 && n > 0;) {
        const std::uint64_t start = end - gathered_[b].size;
        // The part of [pos, pos + n) that falls in this block.
        for (std::size_t i = 0; i < n; ++i)
            if (pos + i >= start && pos + i < end) gathered_[b].bytes[std::size_t(pos + i - start)] = p[i];
        if (start <= pos) break;
        end = start;
    }
}

void StreamArchive::wrongDirection() const {
    throw PersistError(isStoring() ? PersistError::kReadOnStoring : PersistError::kWriteOnLoading);
}

void StreamArchive::flushStaged() {
    if (gathering_) {
        // The full block is kept and a fresh one taken.
        gathered_.push_back({std::move(stage_), staged_});
        stage_.reset(new std::uint8_t[stageSize_]);
    } else {
        memory_->write(stage_.get(), staged_);
    }
    staged_ = 0;
}

inline void StreamArchive::put(const std::uint8_t* p, std::size_t n) {
    if (stageSize_) {
        if (n > stageSize_ - staged_) {
            flushStaged();
            if (n > stageSize_) {
                if (gathering_) {
                    gathered_.push_back({std::unique_ptr<std::uint8_t[]>(new std::uint8_t[n]), n});
                    std::memcpy(gathered_.back().bytes.get(), p, n);
                } else {
                    memory_->write(p, n);
                }
                pos_ += n;
                return;
            }
        }
        std::memcpy(stage_.get() + staged_, p, n);
        staged_ += n;
        pos_ += n;
        return;
    }
    if (!stream_.write(p, n)) throw PersistError(PersistError::kWriteFailed);
    pos_ += n;
}

// The tag and the low bytes of `word` (the value or the length that follows
// the tag), n bytes in all (2 to 6). Into a block, all six bytes are stored
// at once and only n counted: what follows overwrites the rest. That saves a
// copy call on the commonest, smallest items.
inline void StreamArchive::putHeader(std::uint16_t tag, std::uint32_t word, std::size_t n) {
    std::uint8_t buf[6];
    std::uint8_t* d = buf;
    if (stageSize_) {
        if (stageSize_ - staged_ < sizeof buf) flushStaged();
        d = stage_.get() + staged_;
    }
    putLE16(d, tag);
    putLE32(d + 2, word);
    if (d == buf) {
        put(buf, n);
        return;
    }
    staged_ += n;
    pos_ += n;
}

inline const std::uint8_t* StreamArchive::inPlace(std::size_t n) {
    return span_ ? span_->consume(n) : memory_ ? memory_->consume(n) : nullptr;
}

inline void StreamArchive::get(std::uint8_t* p, std::size_t n) {
    if (n > limit() - pos_) throw PersistError(PersistError::kReadFailed, "data ends early");
    if (const std::uint8_t* src = inPlace(n))
        std::memcpy(p, src, n);
    else if (stream_.read(p, n) != n)
        throw PersistError(PersistError::kReadFailed);
    pos_ += n;
}

inline void StreamArchive::seekTo(std::uint64_t pos) {
    if (pos == pos_) return;
    if (!(memory_ ? memory_->seek(pos) : span_ ? span_->seek(pos) : stream_.seek(pos)))
        throw PersistError(PersistError::kSeekFailed);
    pos_ = pos;
}

// ---- storing ---------------------------------------------------------------------

void StreamArchive::writeValue(std::uint16_t tag, std::uint32_t value) {
    requireStoring();
    int width = fixedWidth(tag);
    if (width == 0) throw PersistError(PersistError::kWrongWriteClass, tagText(tag));
    putHeader(tag, value, std::size_t(2 + width));  // the class's width of the value
    itemDone();
}

void StreamArchive::writeBlock(std::uint16_t tag, std::span<const std::uint8_t> payload) {
    requireStoring();
    int width = lengthFieldWidth(tag);
    if (width == 0) throw PersistError(PersistError::kWrongWriteClass, tagText(tag));
    if (payload.size() > maxLength(width))
        throw PersistError(PersistError::kWriteFailed, tagText(tag) + " payload too long for its length field");
    putHeader(tag, std::uint32_t(payload.size()), std::size_t(2 + width));
    if (!payload.empty()) put(payload.data(), payload.size());
    itemDone();
}

void StreamArchive::writeString(std::uint16_t tag, std::string_view text, bool withNul, std::size_t maxChars) {
    if (text.size() > maxChars) text = text.substr(0, maxChars);
    requireStoring();
    int width = lengthFieldWidth(tag);
    if (width == 0) throw PersistError(PersistError::kWrongWriteClass, tagText(tag));
    const std::size_t head = std::size_t(2 + width);
    // A NUL inside the text would end it for every reader: it is cut there.
    // A short text going into a block is copied in the pass that looks for
    // the NUL, and its header put in front of it once the length is known.
    constexpr std::size_t kShortText = 256;
    if (stageSize_ && text.size() < kShortText) {
        if (stageSize_ - staged_ < head + kShortText) flushStaged();
        std::uint8_t* d = stage_.get() + staged_;
        std::size_t n = 0;
        while (n < text.size() && text[n] != 0) {
            d[head + n] = std::uint8_t(text[n]);
            ++n;
        }
        const std::size_t length = n + (withNul ? 1 : 0);
        if (length > maxLength(width))
            throw PersistError(PersistError::kWriteFailed, tagText(tag) + " payload too long for its length field");
        if (withNul) d[head + n] = 0;
        putLE16(d, tag);
        switch (width) {
        case 1: d[2] = std::uint8_t(length); break;
        case 2: putLE16(d + 2, std::uint16_t(length)); break;
        default: putLE32(d + 2, std::uint32_t(length)); break;
        }
        staged_ += head + length;
        pos_ += head + length;
        itemDone();
        return;
    }
    text = text.substr(0, textEnd(text.data(), text.size()));
    std::size_t length = text.size() + (withNul ? 1 : 0);
    if (length > maxLength(width))
        throw PersistError(PersistError::kWriteFailed, tagText(tag) + " payload too long for its length field");
    std::uint8_t buf[64];
    if (stageSize_ || head + length > sizeof buf) {
        putHeader(tag, std::uint32_t(length), head);
        if (!text.empty()) put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        if (withNul) {
            const std::uint8_t nul = 0;
            put(&nul, 1);
        }
    } else {
        // Straight to a stream: header, characters and NUL in one write.
        putLE16(buf, tag);
        putLE32(buf + 2, std::uint32_t(length));
        if (!text.empty()) std::memcpy(buf + head, text.data(), text.size());
        if (withNul) buf[head + text.size()] = 0;
        put(buf, head + length);
    }
    itemDone();
}

void StreamArchive::writeMarker(std::uint16_t tag) {
    requireStoring();
    auto cls = tagClass(tag);
    if (cls != kClassNone && cls != kClassMarker) throw PersistError(PersistError::kWrongWriteClass, tagText(tag));
    putHeader(tag, 0, 2);
    itemDone();
}

void StreamArchive::beginChunk(std::uint16_t tag) {
    requireStoring();
    int width = lengthFieldWidth(tag);
    if (width == 0) throw PersistError(PersistError::kWrongWriteClass, tagText(tag));
    putHeader(tag, 0, std::size_t(2 + width));  // the length field reserved, filled in by endChunk
    open_.push_back({pos_ - std::uint64_t(width), width});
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
    if (stageSize_) {
        const std::uint64_t stagedFrom = pos_ - staged_;
        if (c.fieldPos >= stagedFrom) {
            std::memcpy(stage_.get() + (c.fieldPos - stagedFrom), buf, std::size_t(c.width));
        } else if (gathering_) {
            // The field straddles blocks or lies in kept ones.
            const std::size_t inStage =
                c.fieldPos + std::uint64_t(c.width) > stagedFrom ? std::size_t(c.fieldPos + c.width - stagedFrom) : 0;
            if (inStage) std::memcpy(stage_.get(), buf + (c.width - int(inStage)), inStage);
            patchGathered(c.fieldPos, buf, std::size_t(c.width) - inStage);
        } else {
            // The field went to the stream with an earlier block.
            flushStaged();
            memory_->seek(c.fieldPos);
            memory_->write(buf, std::size_t(c.width));
            memory_->seek(end);
        }
        itemDone();
        return;
    }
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
    // Each width read as a constant, so that the copies are inlined.
    switch (tagClass(tag_)) {
    case kClassU8: length_ = 1; break;
    case kClassU16: length_ = 2; break;
    case kClassU32: length_ = 4; break;
    case kClassLen8:
        get(buf, 1);
        length_ = buf[0];
        break;
    case kClassLen16:
        get(buf, 2);
        length_ = getLE16(buf);
        break;
    case kClassLen32:
        get(buf, 4);
        length_ = getLE32(buf);
        break;
    default: break;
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
    std::uint8_t buf[4];
    switch (width) {
    case 1: get(buf, 1); return buf[0];
    case 2: get(buf, 2); return getLE16(buf);
    default: get(buf, 4); return getLE32(buf);
    }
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
    if (n == 0) return {};
    // From a memory stream the text is taken in place, else read first.
    if (const std::uint8_t* src = inPlace(std::size_t(n))) {
        pos_ += n;
        const char* text = reinterpret_cast<const char*>(src);
        return std::string(text, textEnd(text, std::size_t(n)));
    }
    std::string s(std::size_t(n), '\0');
    get(reinterpret_cast<std::uint8_t*>(s.data()), s.size());
    s.resize(textEnd(s.data(), s.size()));
    return s;
}

bool StreamArchive::levelInPlace(std::span<const std::uint8_t>& rest) {
    if (direction_ != Direction::Load || inItem_ || levels_.empty() || !(span_ || memory_)) return false;
    const std::uint8_t* p = inPlace(0);
    if (!p) return false;
    rest = {p, std::size_t(limit() - pos_)};
    return true;
}

void StreamArchive::leaveLevel() {
    requireLoading();
    if (levels_.empty()) throw std::logic_error("leaveLevel at the top level");
    std::uint64_t end = levels_.back().end;
    levels_.pop_back();
    inItem_ = false;
    seekTo(end);
}

void StreamArchive::throwEndsEarly() { throw PersistError(PersistError::kReadFailed, "data ends early"); }

void StreamArchive::throwLongerThanLeft(std::uint16_t tag) {
    throw PersistError(PersistError::kReadFailed, tagText(tag) + " longer than the data left");
}

void StreamArchive::enterChunk() {
    requireLoading();
    if (!inItem_ || lengthFieldWidth(tag_) == 0) throw PersistError(PersistError::kWrongReadClass, tagText(tag_));
    levels_.push_back({itemEnd_});
    inItem_ = false;
}

}  // namespace kv::model
