#include "model/DeviceStream.h"

#include "base/Bytes.h"
#include "model/ByteStream.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kv::model {

namespace {

// Longest text a u16-length item can carry.
constexpr std::size_t kLongText = 0xFFFF;
// The flag set lives in a u8-length item: a u16 bit count and at most 253
// bytes of bits.
constexpr std::size_t kMaxFlagBits = (0xFF - 2) * 8;

constexpr std::size_t kMaxGroupsRead = 64;
// Macros one load creates: every slot of a four-group device (3328) with
// room to spare, while a damaged stream of nothing but tiny macro items
// cannot turn a few megabytes into gigabytes.
constexpr int kMaxMacrosRead = 8192;

constexpr std::size_t kZoneRecordBytes = kZoneCount * 8 * 4;  // 192
constexpr int kNoFrontPanelIrZone = -1;

// Tags inside a slot, group, macro and code object.
constexpr std::uint16_t kTagName = 0x8001;
constexpr std::uint16_t kTagNested = 0xC001;
constexpr std::uint16_t kTagGroupKey = 0x6001;
constexpr std::uint16_t kTagSlotNumber = 0x6002;
constexpr std::uint16_t kTagSetting1 = 0x2003;  // .. 0x2006
constexpr std::uint16_t kTagSlotText = 0xA002;
constexpr std::uint16_t kTagStepCount = 0x4001;
constexpr std::uint16_t kTagOldInternal = 0x800F;
constexpr std::uint16_t kTagCodeObject = 0xA001;

// The value of the current fixed-size item for a field that holds `lo` to
// `hi`. The tag's size class bounds what the stream can carry, but a field
// may take less than that (a device type, a zone number); a value outside
// the field is never cut or wrapped into it: the stream is damaged.
// Stored values are zero-extended from their width unless `extend` says
// Sign (a signed byte: 0xFF is -1).
enum class Extend { Zero, Sign };

template <std::integral T>
T fieldValue(StreamArchive& ar, T lo = std::numeric_limits<T>::min(), T hi = std::numeric_limits<T>::max(),
             Extend extend = Extend::Zero) {
    const std::uint16_t tag = ar.tag();
    const std::int64_t v = extend == Extend::Sign ? std::int64_t(ar.readSigned()) : std::int64_t(ar.readValue());
    if (v < std::int64_t(lo) || v > std::int64_t(hi)) {
        char text[96];
        std::snprintf(text, sizeof text, "item %04X holds %lld, outside %lld..%lld", unsigned(tag), (long long)v,
                      (long long)lo, (long long)hi);
        throw PersistError(PersistError::kReadFailed, text);
    }
    return T(v);
}

std::uint32_t stepKindOfTag(std::uint16_t tag, bool& known) {
    known = true;
    switch (tag) {
    case 0x0001: return kStepEmpty;
    case 0x8001: return kStepLibrary;
    case 0x8002: return kStepWaitRelease;
    case 0x8003: return kStepDelay;
    case 0x8004: return kStepButtonTest;
    case 0x8005: return kStepDirect;
    case 0x8006: return kStepToggle;
    case 0x8007: return kStepStop;
    case 0x8009: return kStepRepeat;
    case 0x800A: return kStepStatusTest;
    case 0x8010: return kStepInternal;
    case kTagOldInternal: return kStepInternal;
    default: known = false; return 0;
    }
}

void writeIndexedName(StreamArchive& ar, std::uint16_t tag, int index, const std::string& name, std::size_t max) {
    std::vector<std::uint8_t> payload;
    payload.push_back(std::uint8_t(index));
    for (char c : name.substr(0, std::min(max, name.find('\0'))))
        payload.push_back(std::uint8_t(c));
    ar.writeBlock(tag, payload);
}

// (index, name) of an 8005/8008 item; index -1 for an empty payload.
std::pair<int, std::string> readIndexedName(StreamArchive& ar, std::size_t max) {
    std::uint8_t buf[1 + 255];
    std::size_t n = ar.readInto(buf);
    if (n == 0) return {-1, {}};
    std::size_t len = 0;
    while (1 + len < n && buf[1 + len] != 0 && len < max) ++len;
    return {buf[0], std::string(reinterpret_cast<const char*>(buf + 1), len)};
}

}  // namespace

std::uint16_t stepTag(std::uint32_t kind) {
    switch (kind) {
    case kStepEmpty: return 0x0001;
    case kStepLibrary: return 0x8001;
    case kStepWaitRelease: return 0x8002;
    case kStepDelay: return 0x8003;
    case kStepButtonTest: return 0x8004;
    case kStepDirect: return 0x8005;
    case kStepToggle: return 0x8006;
    case kStepStop: return 0x8007;
    case kStepRepeat: return 0x8009;
    case kStepStatusTest: return 0x800A;
    case kStepInternal: return 0x8010;
    default: return 0;
    }
}

// ---- code object ----------------------------------------------------------------------

namespace {

// The items of a code object laid out straight into memory, byte for byte
// what storeCodeObject writes through the archive item by item; a device
// holds tens of thousands of them, and the calls per item cost more than
// the bytes.
struct ItemWriter {
    std::uint8_t* d;
    void u8(std::uint16_t tag, std::uint8_t v) {
        putLE16(d, tag);
        d[2] = v;
        d += 3;
    }
    void u16(std::uint16_t tag, std::uint16_t v) {
        putLE16(d, tag);
        putLE16(d + 2, v);
        d += 4;
    }
    void u32(std::uint16_t tag, std::uint32_t v) {
        putLE16(d, tag);
        putLE32(d + 2, v);
        d += 6;
    }
    // A u8-length text item with its NUL: at most `maxChars` characters, and
    // none from the first NUL on.
    void name(std::uint16_t tag, const std::string& text, std::size_t maxChars) {
        const std::size_t limit = std::min(text.size(), maxChars);
        std::size_t n = 0;
        while (n < limit && text[n] != 0) {
            d[3 + n] = std::uint8_t(text[n]);
            ++n;
        }
        d[3 + n] = 0;
        putLE16(d, tag);
        d[2] = std::uint8_t(n + 1);
        d += 4 + n;
    }
    void bytes(std::uint16_t tag16, std::span<const std::uint8_t> b) {
        putLE16(d, tag16);
        putLE16(d + 2, std::uint16_t(b.size()));
        if (!b.empty()) std::memcpy(d + 4, b.data(), b.size());
        d += 4 + b.size();
    }
    void end() {
        putLE16(d, kTagEnd);
        d += 2;
    }
};

static_assert(kCodeNameMax < 0xFF, "a code name and its NUL fit a u8 length");

// Most bytes encodeCodeObject writes.
std::size_t codeObjectBound(const CodeObject& c) {
    return 6 + 3 + 4 + 4 + 8 * 3 + 4 * (3 + kCodeNameMax + 1) + 4 + std::min(c.code.size(), kLongText) + 2;
}

std::uint8_t* encodeCodeObject(std::uint8_t* out, const CodeObject& c) {
    ItemWriter w{out};
    w.u32(0x6001, c.period);
    w.u8(0x2001, c.categoryCount);
    w.u16(0x4001, c.repeatStart);
    w.u16(0x4002, c.repeatLength);
    w.u8(0x2002, c.minRepeats);
    w.u8(0x2003, c.flags);
    w.u8(0x2004, c.dutyCycle);
    w.u8(0x2005, c.portMask);
    w.u8(0x2006, c.reserved1);
    w.u8(0x2007, c.framing);
    w.u8(0x2008, c.reserved2);
    w.u8(0x2009, c.codeKind);
    w.name(0x8001, c.manufacturer, kCodeNameMax);
    w.name(0x8002, c.type, kCodeNameMax);
    w.name(0x8003, c.model, kCodeNameMax);
    w.name(0x8004, c.function, kCodeNameMax);
    w.bytes(0xA001, std::span(c.code.data(), std::min(c.code.size(), kLongText)));
    w.end();
    return w.d;
}

}  // namespace

void storeCodeObject(StreamArchive& ar, const CodeObject& c) {
    if (std::uint8_t* d = ar.room(codeObjectBound(c))) {
        ar.advance(std::size_t(encodeCodeObject(d, c) - d));
        return;
    }
    ar.writeValue(0x6001, c.period);
    ar.writeValue(0x2001, c.categoryCount);
    ar.writeValue(0x4001, c.repeatStart);
    ar.writeValue(0x4002, c.repeatLength);
    ar.writeValue(0x2002, c.minRepeats);
    ar.writeValue(0x2003, c.flags);
    ar.writeValue(0x2004, c.dutyCycle);
    ar.writeValue(0x2005, c.portMask);
    ar.writeValue(0x2006, c.reserved1);
    ar.writeValue(0x2007, c.framing);
    ar.writeValue(0x2008, c.reserved2);
    ar.writeValue(0x2009, c.codeKind);
    ar.writeString(0x8001, c.manufacturer, true, kCodeNameMax);
    ar.writeString(0x8002, c.type, true, kCodeNameMax);
    ar.writeString(0x8003, c.model, true, kCodeNameMax);
    ar.writeString(0x8004, c.function, true, kCodeNameMax);
    ar.writeBlock(0xA001, std::span(c.code.data(), std::min(c.code.size(), kLongText)));
    ar.writeEnd();
}

namespace {

// The items of one level in memory, read as StreamArchive::nextItem reads
// them (the same checks, the same failures), for the levels a device has
// tens of thousands of: macros and code objects.
struct InPlaceItems {
    const std::uint8_t* p;
    const std::uint8_t* end;
    std::uint16_t tag = 0;
    const std::uint8_t* value = nullptr;
    std::size_t length = 0;

    explicit InPlaceItems(std::span<const std::uint8_t> bytes) : p(bytes.data()), end(bytes.data() + bytes.size()) {}

    // The next item; false at the level's 0xFFFF.
    bool next() {
        if (end - p < 2) StreamArchive::throwEndsEarly();
        tag = getLE16(p);
        p += 2;
        if (tag == kTagEnd) return false;
        length = 0;
        switch (tagClass(tag)) {
        case kClassU8: length = 1; break;
        case kClassU16: length = 2; break;
        case kClassU32: length = 4; break;
        case kClassLen8:
            if (end - p < 1) StreamArchive::throwEndsEarly();
            length = *p;
            p += 1;
            break;
        case kClassLen16:
            if (end - p < 2) StreamArchive::throwEndsEarly();
            length = getLE16(p);
            p += 2;
            break;
        case kClassLen32:
            if (end - p < 4) StreamArchive::throwEndsEarly();
            length = getLE32(p);
            p += 4;
            break;
        default: break;
        }
        if (length > std::size_t(end - p)) StreamArchive::throwLongerThanLeft(tag);
        value = p;
        p += length;
        return true;
    }
};

// The text of a string item as readString keeps it: at most `maxChars`
// characters, none from the first NUL on.
void assignText(std::string& out, const std::uint8_t* p, std::size_t n, std::size_t maxChars) {
    n = std::min(n, maxChars);
    const void* nul = std::memchr(p, 0, n);
    const std::size_t len = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - p) : n;
    // Into a fresh code object's empty name an append is a plain copy.
    out.clear();
    out.append(reinterpret_cast<const char*>(p), len);
}

// The fixed items at the start of a code object as encodeCodeObject lays
// them out: (tag, offset of the tag); the value follows the tag.
struct FixedItem {
    std::uint16_t tag;
    std::uint8_t at;
};
constexpr std::array<FixedItem, 12> kCodeObjectHead = {{{0x6001, 0},
                                                         {0x2001, 6},
                                                         {0x4001, 9},
                                                         {0x4002, 13},
                                                         {0x2002, 17},
                                                         {0x2003, 20},
                                                         {0x2004, 23},
                                                         {0x2005, 26},
                                                         {0x2006, 29},
                                                         {0x2007, 32},
                                                         {0x2008, 35},
                                                         {0x2009, 38}}};
constexpr std::size_t kCodeObjectHeadBytes = 41;

// A code object laid out exactly as the writer lays it out (every item once,
// in the writer's order, then the end tag) is read in one pass with the
// item positions known; the result is what the item-by-item reader makes of
// the same bytes. False, with `c` untouched, for any other layout.
bool loadWrittenCodeObject(std::span<const std::uint8_t> bytes, CodeObject& c) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    if (bytes.size() < kCodeObjectHeadBytes) return false;
    for (const FixedItem& f : kCodeObjectHead)
        if (getLE16(p + f.at) != f.tag) return false;
    // Check the names, the code block and the end tag before anything is
    // stored.
    const std::uint8_t* q = p + kCodeObjectHeadBytes;
    std::array<const std::uint8_t*, 4> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (end - q < 3 || getLE16(q) != 0x8001 + i || std::size_t(q[2]) > std::size_t(end - q - 3)) return false;
        names[i] = q + 2;
        q += 3 + q[2];
    }
    if (end - q < 4 || getLE16(q) != 0xA001) return false;
    const std::size_t codeLength = getLE16(q + 2);
    if (codeLength + 2 > std::size_t(end - q - 4) || getLE16(q + 4 + codeLength) != kTagEnd) return false;

    c.period = getLE32(p + 2);
    c.categoryCount = p[8];
    c.repeatStart = getLE16(p + 11);
    c.repeatLength = getLE16(p + 15);
    c.minRepeats = p[19];
    c.flags = p[22];
    c.dutyCycle = p[25];
    c.portMask = p[28];
    c.reserved1 = p[31];
    c.framing = p[34];
    c.reserved2 = p[37];
    c.codeKind = p[40];
    std::string* const fields[4] = {&c.manufacturer, &c.type, &c.model, &c.function};
    for (std::size_t i = 0; i < names.size(); ++i) assignText(*fields[i], names[i] + 1, names[i][0], kCodeNameMax);
    c.code.assign(q + 4, q + 4 + codeLength);
    return true;
}

// loadCodeObject over the bytes of its chunk, from just inside it: every
// field of a code object takes any value its item's class can carry, so
// nothing is range-checked here either.
void loadCodeObjectInPlace(std::span<const std::uint8_t> bytes, CodeObject& c) {
    if (loadWrittenCodeObject(bytes, c)) return;
    InPlaceItems it(bytes);
    while (it.next()) {
        const std::uint8_t* v = it.value;
        switch (it.tag) {
        case 0x6001: c.period = getLE32(v); break;
        case 0x2001: c.categoryCount = v[0]; break;
        case 0x4001: c.repeatStart = getLE16(v); break;
        case 0x4002: c.repeatLength = getLE16(v); break;
        case 0x2002: c.minRepeats = v[0]; break;
        case 0x2003: c.flags = v[0]; break;
        case 0x2004: c.dutyCycle = v[0]; break;
        case 0x2005: c.portMask = v[0]; break;
        case 0x2006: c.reserved1 = v[0]; break;
        case 0x2007: c.framing = v[0]; break;
        case 0x2008: c.reserved2 = v[0]; break;
        case 0x2009: c.codeKind = v[0]; break;
        case 0x8001: assignText(c.manufacturer, v, it.length, kCodeNameMax); break;
        case 0x8002: assignText(c.type, v, it.length, kCodeNameMax); break;
        case 0x8003: assignText(c.model, v, it.length, kCodeNameMax); break;
        case 0x8004: assignText(c.function, v, it.length, kCodeNameMax); break;
        case 0xA001: c.code.assign(v, v + it.length); break;
        default: break;
        }
    }
}

}  // namespace

void loadCodeObject(StreamArchive& ar, CodeObject& c) {
    if (std::span<const std::uint8_t> rest; ar.levelInPlace(rest)) {
        loadCodeObjectInPlace(rest, c);
        ar.leaveLevel();
        return;
    }
    while (ar.nextItem()) {
        switch (ar.tag()) {
        case 0x6001: c.period = fieldValue<std::uint32_t>(ar); break;
        case 0x2001: c.categoryCount = fieldValue<std::uint8_t>(ar); break;
        case 0x4001: c.repeatStart = fieldValue<std::uint16_t>(ar); break;
        case 0x4002: c.repeatLength = fieldValue<std::uint16_t>(ar); break;
        case 0x2002: c.minRepeats = fieldValue<std::uint8_t>(ar); break;
        case 0x2003: c.flags = fieldValue<std::uint8_t>(ar); break;
        case 0x2004: c.dutyCycle = fieldValue<std::uint8_t>(ar); break;
        case 0x2005: c.portMask = fieldValue<std::uint8_t>(ar); break;
        case 0x2006: c.reserved1 = fieldValue<std::uint8_t>(ar); break;
        case 0x2007: c.framing = fieldValue<std::uint8_t>(ar); break;
        case 0x2008: c.reserved2 = fieldValue<std::uint8_t>(ar); break;
        case 0x2009: c.codeKind = fieldValue<std::uint8_t>(ar); break;
        case 0x8001: c.manufacturer = ar.readString(kCodeNameMax); break;
        case 0x8002: c.type = ar.readString(kCodeNameMax); break;
        case 0x8003: c.model = ar.readString(kCodeNameMax); break;
        case 0x8004: c.function = ar.readString(kCodeNameMax); break;
        case 0xA001: c.code = ar.readBlock(); break;
        default: break;
        }
    }
}

// ---- macro ----------------------------------------------------------------------------

void storeMacro(StreamArchive& ar, const Macro& m) {
    int count = std::clamp(m.count, 0, kMacroCapacity);
    ar.writeValue(kTagStepCount, std::uint32_t(count));
    for (int i = 0; i < count; ++i) {
        const MacroStep& s = m.steps[std::size_t(i)];
        std::uint16_t tag = stepTag(s.kind);
        if (tag == 0) continue;  // kinds the stream has no item for
        if (s.kind == kStepEmpty) {
            ar.writeMarker(tag);
            continue;
        }
        std::array<std::uint8_t, kStepDataSize> data = s.data;
        if (s.kind == kStepLibrary) std::fill(data.begin(), data.begin() + 4, 0);  // no memory link on disk
        const std::size_t n = std::size_t(storedDataLength(s.kind));
        // The step item, and a library step's code object chunk, laid out
        // at once where the archive has the room and the chunk's length fits
        // its field.
        const std::size_t codeBound = s.kind == kStepLibrary && s.code ? codeObjectBound(*s.code) : 0;
        if (codeBound <= 0xFFFF) {
            if (std::uint8_t* d = ar.room(3 + n + (codeBound ? 4 + codeBound : 0))) {
                putLE16(d, tag);
                d[2] = std::uint8_t(n);
                std::memcpy(d + 3, data.data(), n);
                std::uint8_t* e = d + 3 + n;
                if (codeBound) {
                    std::uint8_t* end = encodeCodeObject(e + 4, *s.code);
                    putLE16(e, kTagCodeObject);
                    putLE16(e + 2, std::uint16_t(end - (e + 4)));
                    e = end;
                }
                ar.advance(std::size_t(e - d));
                continue;
            }
        }
        ar.writeBlock(tag, std::span(data.data(), n));
        if (s.kind == kStepLibrary && s.code) {
            ar.beginChunk(kTagCodeObject);
            storeCodeObject(ar, *s.code);
            ar.endChunk();
        }
    }
    ar.writeEnd();
}

namespace {

// What both macro readers below do with the items of a macro.

// A code object the reader fills. Not make_unique, which would zero the
// whole object before setting its initial values.
std::unique_ptr<CodeObject> newCodeObject() { return std::unique_ptr<CodeObject>(new CodeObject); }

// The step a step item of `kind` fills: the next one, emptied and given its
// kind; nullptr when the macro already holds 64 (the rest are skipped).
MacroStep* startStep(Macro& m, int stored, std::uint32_t kind) {
    if (stored >= kMacroCapacity) return nullptr;
    MacroStep& s = m.steps[std::size_t(stored)];
    s = MacroStep();
    s.kind = kind;
    return &s;
}

// After a step's data: a library step's link bytes are cleared and it waits
// for the code object that follows it; an old-style internal command acts on
// this unit.
void finishStep(MacroStep& s, std::uint16_t tag, int stored, int& awaitingCode) {
    if (s.kind == kStepLibrary) {
        std::fill(s.data.begin(), s.data.begin() + 4, 0);
        awaitingCode = stored;
    }
    if (tag == kTagOldInternal) s.data[kInternalUnitByte] = kThisUnit;
}

// Steps beyond the stored count are not part of the macro (beyond the steps
// filled they are still empty).
void finishMacro(Macro& m, int stored, int count) {
    for (int i = count; i < stored; ++i) m.steps[std::size_t(i)] = MacroStep();
    m.count = count;
}

// The rules of loadIntoEmptyMacro below, over the bytes of the macro's
// chunk in memory; nested code objects are parsed in place too.
void loadMacroInPlace(std::span<const std::uint8_t> bytes, Macro& m) {
    int stored = 0;
    int count = 0;
    int awaitingCode = -1;
    InPlaceItems it(bytes);
    while (it.next()) {
        const std::uint16_t tag = it.tag;
        if (tag == kTagStepCount) {  // a u16 item: never above 0xFFFF
            count = std::min(int(getLE16(it.value)), kMacroCapacity);
            continue;
        }
        if (tag == kTagCodeObject) {
            if (awaitingCode >= 0) {
                auto code = newCodeObject();
                loadCodeObjectInPlace({it.value, it.length}, *code);
                m.steps[std::size_t(awaitingCode)].code = std::move(code);
            }
            awaitingCode = -1;
            continue;
        }
        bool known = false;
        std::uint32_t kind = stepKindOfTag(tag, known);
        if (!known) continue;
        awaitingCode = -1;
        MacroStep* s = startStep(m, stored, kind);
        if (!s) continue;
        // Step items other than 0001 are of a length class, as readInto needs.
        if (int n = storedDataLength(kind); n > 0)
            std::memcpy(s->data.data(), it.value, std::min(it.length, std::size_t(n)));
        finishStep(*s, tag, stored++, awaitingCode);
    }
    finishMacro(m, stored, count);
}

// loadMacro into a macro whose steps are all empty (a new one, or one just
// cleared): only the steps the stream fills are touched.
void loadIntoEmptyMacro(StreamArchive& ar, Macro& m) {
    if (std::span<const std::uint8_t> rest; ar.levelInPlace(rest)) {
        loadMacroInPlace(rest, m);
        ar.leaveLevel();
        return;
    }
    int stored = 0;       // steps filled
    int count = 0;        // the stored step count
    int awaitingCode = -1;  // library step that an A001 would complete
    while (ar.nextItem()) {
        std::uint16_t tag = ar.tag();
        if (tag == kTagStepCount) {
            count = std::min(fieldValue<int>(ar, 0, 0xFFFF), kMacroCapacity);
            continue;
        }
        if (tag == kTagCodeObject) {
            if (awaitingCode >= 0) {
                auto code = newCodeObject();
                ar.enterChunk();
                loadCodeObject(ar, *code);
                m.steps[std::size_t(awaitingCode)].code = std::move(code);
            }
            awaitingCode = -1;
            continue;
        }
        bool known = false;
        std::uint32_t kind = stepKindOfTag(tag, known);
        if (!known) continue;
        awaitingCode = -1;
        MacroStep* s = startStep(m, stored, kind);
        if (!s) continue;
        // Only the bytes this kind stores are kept: a longer payload gives its
        // first bytes, the rest skipped, so that what is read is what the
        // writer writes back.
        if (int n = storedDataLength(kind); n > 0) ar.readInto(std::span(s->data.data(), std::size_t(n)));
        finishStep(*s, tag, stored++, awaitingCode);
    }
    finishMacro(m, stored, count);
}

}  // namespace

void loadMacro(StreamArchive& ar, Macro& m) {
    m.clear();
    loadIntoEmptyMacro(ar, m);
}

// ---- slot and group --------------------------------------------------------------------

void storeSlot(StreamArchive& ar, const CommandSlot& s) {
    ar.writeValue(kTagGroupKey, s.groupKey);
    ar.writeValue(kTagSlotNumber, s.slotNumber);
    for (int i = 0; i < 4; ++i) ar.writeValue(std::uint16_t(kTagSetting1 + i), s.settings[std::size_t(i)]);
    ar.writeString(kTagSlotText, s.text, false, kLongText);
    if (s.macro) {
        ar.beginChunk(kTagNested);
        storeMacro(ar, *s.macro);
        ar.endChunk();
    }
    ar.writeEnd();
}

void loadSlot(StreamArchive& ar, CommandSlot& s) {
    const bool groupsOnly = ar.context().mode == ReadContext::kModeGroupsOnly;
    while (ar.nextItem()) {
        std::uint16_t tag = ar.tag();
        switch (tag) {
        case kTagGroupKey: s.groupKey = fieldValue<std::uint32_t>(ar); break;
        // Under legacy numbering the number is kept as stored: the renumbering
        // table of the older programs is not known.
        case kTagSlotNumber: s.slotNumber = fieldValue<std::uint32_t>(ar); break;
        case 0x2003:
        case 0x2004:
        case 0x2005:
        case 0x2006: s.settings[std::size_t(tag - kTagSetting1)] = fieldValue<std::uint8_t>(ar); break;
        case kTagSlotText: s.text = ar.readString(kLongText); break;
        case kTagNested:
            if (groupsOnly || ar.context().macrosRead >= kMaxMacrosRead) break;
            ++ar.context().macrosRead;
            s.macro.reset(new Macro);  // not make_unique: no zeroing of its 64 steps first (as newCodeObject)
            ar.enterChunk();
            loadIntoEmptyMacro(ar, *s.macro);
            break;
        default: break;
        }
    }
}

void storeGroup(StreamArchive& ar, const CommandGroup& g) {
    ar.writeString(kTagName, g.name, true, kGroupNameMax);
    for (const auto& s : g.slots) {
        ar.beginChunk(kTagNested);
        storeSlot(ar, s);
        ar.endChunk();
    }
    ar.writeEnd();
}

void loadGroup(StreamArchive& ar, CommandGroup& g) {
    while (ar.nextItem()) {
        switch (ar.tag()) {
        case kTagName: g.name = ar.readString(kGroupNameMax); break;
        case kTagNested: {
            CommandSlot& s = g.slots.emplace_back();
            ar.enterChunk();
            loadSlot(ar, s);
            break;
        }
        default: break;
        }
    }
    g.addMissingButtonSlots();
}

// ---- device -----------------------------------------------------------------------------

void storeDevice(StreamArchive& ar, const DeviceData& d) {
    using namespace devtag;
    ar.writeValue(kDeviceType, std::uint32_t(d.deviceType));
    ar.writeValue(kFormatLevel, std::uint32_t(d.formatLevel));
    ar.writeString(kDirectoryText, d.directoryText, true, kDirectoryTextMax);
    ar.writeString(kModelName, d.modelName, true, kModelNameMax);
    ar.writeValue(kSettingA, std::uint32_t(d.settingA));
    ar.writeValue(kUnitId, std::uint32_t(d.unitId));
    ar.writeBool(kFlagA, d.flagA);
    ar.writeBool(kTunerRegion, d.tunerEurope);
    ar.writeBool(kAutoMute, d.autoMute);
    ar.writeValue(kFrontPanelIrZone, std::uint32_t(d.frontPanelIrZone));
    ar.writeBool(kPaging, d.paging);

    ByteWriter zones(kZoneRecordBytes);
    for (const auto& z : d.zones)
        for (std::int32_t v : {z.defaultVolume, z.pagingVolume, z.maximumVolume, z.bass, z.treble, z.balance,
                               z.partyMode, z.paging})
            zones.le32(std::uint32_t(v));
    ar.writeBlock(kZoneRecords, zones.buffer());

    ByteWriter offsets(16);
    for (std::int32_t v : d.sourceVolumeOffsets) offsets.le32(std::uint32_t(v));
    ar.writeBlock(kSourceVolumeOffsets, offsets.buffer());

    for (int z = 0; z < kZoneCount; ++z)
        ar.writeString(std::uint16_t(kZoneName0 + z), d.zoneNames[std::size_t(z)], false, kLongText);
    for (int i = 0; i < kSourceNameSlots; ++i)
        writeIndexedName(ar, kSourceName, i, d.sourceNames[std::size_t(i)], kSourceNameMax);
    for (int i = 0; i < kPresetCount; ++i)
        writeIndexedName(ar, kPresetName, i, d.presetNames[std::size_t(i)], kPresetNameMax);

    ByteWriter presets(24);
    for (std::uint16_t w : d.presetFrequencies) presets.le16(w);
    ar.writeBlock(kPresetFrequencies, presets.buffer());

    std::vector<std::uint8_t> flags;
    if (!d.flagSet.empty()) {
        std::size_t n = std::min(d.flagSet.size(), kMaxFlagBits);
        flags.assign(2 + (n + 7) / 8, 0);
        putLE16(flags.data(), std::uint16_t(n));
        for (std::size_t i = 0; i < n; ++i)
            if (d.flagSet[i]) flags[2 + i / 8] |= std::uint8_t(1u << (i % 8));
    }
    ar.writeBlock(kFlagSet, flags);

    for (const auto& g : d.groups) {
        ar.beginChunk(kGroup);
        storeGroup(ar, g);
        ar.endChunk();
    }
    ar.writeEnd();
}

void loadDevice(StreamArchive& ar, DeviceData& d) {
    using namespace devtag;
    ReadContext& ctx = ar.context();
    while (ar.nextItem()) {
        std::uint16_t tag = ar.tag();
        if (ctx.mode == ReadContext::kModeGroupsOnly && tag != kGroup) continue;
        switch (tag) {
        case kDeviceType:
            d.deviceType = fieldValue<int>(ar, kDeviceTypeMZA1, kDeviceTypeK2210);
            ctx.deviceType = d.deviceType;
            break;
        case kFormatLevel: d.formatLevel = fieldValue<int>(ar, 0, 0xFF); break;
        case kSettingA: d.settingA = fieldValue<int>(ar, 0, 0xFF); break;
        case kUnitId: d.unitId = fieldValue<int>(ar, 0, 0xFF); break;
        case kLegacyNumbering: ctx.legacyNumbering = true; break;
        case kFlagA: d.flagA = ar.readBool(); break;
        case kTunerRegion: d.tunerEurope = ar.readBool(); break;
        case kAutoMute: d.autoMute = ar.readBool(); break;
        case kFrontPanelIrZone:
            d.frontPanelIrZone = fieldValue<int>(ar, kNoFrontPanelIrZone, kZoneCount - 1, Extend::Sign);
            break;
        case kPaging: d.paging = ar.readBool(); break;
        case kDirectoryText: d.directoryText = ar.readString(kDirectoryTextMax); break;
        case kModelName: d.modelName = ar.readString(kModelNameMax); break;
        case kZoneRecords: {
            // Start from the current values so that a short block changes
            // only the fields it holds.
            ByteWriter w(kZoneRecordBytes);
            for (const auto& z : d.zones)
                for (std::int32_t v : {z.defaultVolume, z.pagingVolume, z.maximumVolume, z.bass, z.treble,
                                       z.balance, z.partyMode, z.paging})
                    w.le32(std::uint32_t(v));
            Bytes buf = w.take();
            ar.readInto(buf);
            ByteReader r(buf);
            for (auto& z : d.zones)
                for (std::int32_t* f : {&z.defaultVolume, &z.pagingVolume, &z.maximumVolume, &z.bass, &z.treble,
                                        &z.balance, &z.partyMode, &z.paging})
                    *f = r.le32s();
            break;
        }
        case kSourceVolumeOffsets: {
            std::uint8_t buf[16];
            for (std::size_t i = 0; i < 4; ++i) putLE32(buf + 4 * i, std::uint32_t(d.sourceVolumeOffsets[i]));
            ar.readInto(buf);
            for (std::size_t i = 0; i < 4; ++i) d.sourceVolumeOffsets[i] = std::int32_t(getLE32(buf + 4 * i));
            break;
        }
        case kSourceName: {
            auto [index, name] = readIndexedName(ar, kSourceNameMax);
            if (index >= 0 && index < kSourceNameSlots) d.sourceNames[std::size_t(index)] = std::move(name);
            break;
        }
        case kPresetName: {
            auto [index, name] = readIndexedName(ar, kPresetNameMax);
            if (index >= 0 && index < kPresetCount) d.presetNames[std::size_t(index)] = std::move(name);
            break;
        }
        case kPresetFrequencies: {
            std::uint8_t buf[24];
            for (std::size_t i = 0; i < 12; ++i) putLE16(buf + 2 * i, d.presetFrequencies[i]);
            ar.readInto(buf);
            for (std::size_t i = 0; i < 12; ++i) d.presetFrequencies[i] = getLE16(buf + 2 * i);
            break;
        }
        case kFlagSet: {
            std::uint8_t buf[255];
            std::size_t n = ar.readInto(buf);
            d.flagSet.clear();
            if (n >= 2) {
                // A count larger than the bits present is cut to what is there.
                std::size_t bits = std::min<std::size_t>(getLE16(buf), (n - 2) * 8);
                d.flagSet.resize(bits);
                for (std::size_t i = 0; i < bits; ++i) d.flagSet[i] = (buf[2 + i / 8] >> (i % 8)) & 1;
            }
            break;
        }
        case kGroup: {
            // Every group read is completed to 532 slots, so a few bytes of
            // stream make tens of kilobytes of memory: a damaged stream of
            // nothing but empty groups must not exhaust memory. A device has
            // four groups; ones beyond the limit are skipped.
            if (d.groups.size() >= kMaxGroupsRead) break;
            CommandGroup& g = d.groups.emplace_back();
            ar.enterChunk();
            loadGroup(ar, g);
            break;
        }
        default:
            if (tag >= kZoneName0 && tag < kZoneName0 + kZoneCount)
                d.zoneNames[std::size_t(tag - kZoneName0)] = ar.readString(kLongText);
            break;
        }
    }
}

// ---- sizes ------------------------------------------------------------------------------
//
// What the store functions above write, counted item by item in the same
// order; each function here follows one of them and must change with it.
// Texts are counted whole: a text that holds a NUL is written only up to it,
// so for such a device the count is a little more than what is written.

namespace {

constexpr std::size_t kEndSize = 2;
constexpr std::size_t valueSize(std::uint16_t tag) { return 2 + std::size_t(fixedWidth(tag)); }
constexpr std::size_t blockSize(std::uint16_t tag, std::size_t payload) {
    return 2 + std::size_t(lengthFieldWidth(tag)) + payload;
}
constexpr std::size_t chunkSize(std::uint16_t tag, std::size_t content) { return blockSize(tag, content); }
// The characters writeString keeps: at most `maxChars`, fewer when the text
// holds a NUL, which is not looked for here (the size is a bound).
std::size_t keptLength(std::string_view text, std::size_t maxChars) { return std::min(text.size(), maxChars); }
std::size_t stringSize(std::uint16_t tag, std::string_view text, bool withNul, std::size_t maxChars) {
    return blockSize(tag, keptLength(text, maxChars) + (withNul ? 1 : 0));
}

std::size_t codeObjectSize(const CodeObject& c) {
    std::size_t n = valueSize(0x6001) + valueSize(0x2001) + valueSize(0x4001) + valueSize(0x4002) +
                    8 * valueSize(0x2002);  // 2002-2009
    for (const std::string* name : {&c.manufacturer, &c.type, &c.model, &c.function})
        n += stringSize(0x8001, *name, true, kCodeNameMax);
    return n + blockSize(kTagCodeObject, std::min(c.code.size(), kLongText)) + kEndSize;
}

std::size_t macroSize(const Macro& m) {
    std::size_t n = valueSize(kTagStepCount);
    int count = std::clamp(m.count, 0, kMacroCapacity);
    for (int i = 0; i < count; ++i) {
        const MacroStep& s = m.steps[std::size_t(i)];
        std::uint16_t tag = stepTag(s.kind);
        if (tag == 0) continue;
        if (s.kind == kStepEmpty) {
            n += 2;
            continue;
        }
        n += blockSize(tag, std::size_t(storedDataLength(s.kind)));
        if (s.kind == kStepLibrary && s.code) n += chunkSize(kTagCodeObject, codeObjectSize(*s.code));
    }
    return n + kEndSize;
}

std::size_t slotSize(const CommandSlot& s) {
    std::size_t n = valueSize(kTagGroupKey) + valueSize(kTagSlotNumber) + 4 * valueSize(kTagSetting1) +
                    stringSize(kTagSlotText, s.text, false, kLongText);
    if (s.macro) n += chunkSize(kTagNested, macroSize(*s.macro));
    return n + kEndSize;
}

std::size_t groupSize(const CommandGroup& g) {
    std::size_t n = stringSize(kTagName, g.name, true, kGroupNameMax);
    for (const auto& s : g.slots) n += chunkSize(kTagNested, slotSize(s));
    return n + kEndSize;
}

}  // namespace

std::size_t deviceStreamSize(const DeviceData& d) {
    using namespace devtag;
    std::size_t n = valueSize(kDeviceType) + valueSize(kFormatLevel) +
                    stringSize(kDirectoryText, d.directoryText, true, kDirectoryTextMax) +
                    stringSize(kModelName, d.modelName, true, kModelNameMax) + valueSize(kSettingA) +
                    valueSize(kUnitId) + valueSize(kFlagA) + valueSize(kTunerRegion) + valueSize(kAutoMute) +
                    valueSize(kFrontPanelIrZone) + valueSize(kPaging) + blockSize(kZoneRecords, kZoneRecordBytes) +
                    blockSize(kSourceVolumeOffsets, 16);
    for (int z = 0; z < kZoneCount; ++z)
        n += stringSize(std::uint16_t(kZoneName0 + z), d.zoneNames[std::size_t(z)], false, kLongText);
    for (int i = 0; i < kSourceNameSlots; ++i)
        n += blockSize(kSourceName, 1 + keptLength(d.sourceNames[std::size_t(i)], kSourceNameMax));
    for (int i = 0; i < kPresetCount; ++i)
        n += blockSize(kPresetName, 1 + keptLength(d.presetNames[std::size_t(i)], kPresetNameMax));
    n += blockSize(kPresetFrequencies, 24);
    std::size_t flagBits = std::min(d.flagSet.size(), kMaxFlagBits);
    n += blockSize(kFlagSet, d.flagSet.empty() ? 0 : 2 + (flagBits + 7) / 8);
    for (const auto& g : d.groups) n += chunkSize(kGroup, groupSize(g));
    return n + kEndSize;
}

// ---- whole streams ------------------------------------------------------------------------

void writeDeviceStream(const DeviceData& device, ByteStream& out) {
    // A memory stream gets its room at once, when the archive hands it the
    // whole stream: growing a buffer of megabytes by doubling copies it
    // several times over and touches fresh pages at every step, and working
    // out the size first walks the whole device one more time.
    StreamArchive ar(out, StreamArchive::Direction::Store);
    ar.gatherUntilFinished();
    storeDevice(ar, device);
    ar.finish();
}

std::vector<std::uint8_t> writeDeviceStream(const DeviceData& device) {
    MemoryStream m;
    writeDeviceStream(device, m);
    return m.take();
}

DeviceData readDeviceStream(ByteStream& in, ReadContext* context) {
    int type = context && context->deviceType ? context->deviceType : kDeviceTypeMZA1;
    DeviceData d = DeviceData::create(type);
    StreamArchive ar(in, StreamArchive::Direction::Load, context);
    loadDevice(ar, d);
    return d;
}

DeviceData readDeviceStream(std::span<const std::uint8_t> bytes, ReadContext* context) {
    SpanStream s(bytes);
    return readDeviceStream(s, context);
}

}  // namespace kv::model
