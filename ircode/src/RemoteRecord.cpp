/*
 * Converts remotes and their function blocks to and from byte records, and checks function codes
 * before they are read. A packed remote starts with a 16-bit total size, then a 16-bit function
 * count and three fixed-width name fields, followed by each function in turn. A packed function is
 * its header fields, then its name field, then its code bytes. A function's code is a duration
 * table of `categoryCount` entries followed by a sequence of 1-based indices into it;
 * `repeatStart` counts the indices played once and `repeatLength` counts those repeated. Every
 * failure is reported as a `RecordError` carrying an ircode message id.
 */
#include "ircode/RemoteRecord.h"

#include <algorithm>

#include "base/Cp1252.h"
#include "ircode/Duration.h"
#include "ircode/Messages.h"

namespace kv::ircode {

namespace {

// Reads a name field: the characters up to the first NUL, at most 20 (a
// field without its NUL is cut to the 20 characters a name may have).
std::string readName(ByteReader& r) {
    std::string s = r.fixedString(kNameFieldSize);
    if (s.size() > kMaxNameLength) s.resize(kMaxNameLength);
    return s;
}

void writeName(ByteWriter& w, const std::string& name, const char* what) {
    // A name that is too long or holds a NUL is refused before any byte is written; an embedded
    // NUL would cut the name short when `readName` reads it back. An empty name passes.
    if (!isValidName(name)) throw RecordError(kMsgNameTooLong, {what, name});
    w.fixedString(name, kNameFieldSize);
}

}  // namespace

RecordError::RecordError(int id, std::vector<MessageArg> args)
    : MessageError(ircodeMessages(), Message(id, std::move(args))) {}

bool isValidName(std::string_view name) {
    return name.size() <= kMaxNameLength && name.find('\0') == std::string_view::npos;
}

bool FunctionBlock::isWellFormed() const {
    // For a code to be well formed, its length must equal exactly the table bytes plus
    // `repeatStart` plus `repeatLength`. For example, with `categoryCount` 2, `repeatStart` 2 and
    // `repeatLength` 2, the code must hold 2 × `kDurationEntrySize` + 4 bytes. A code with no
    // categories and an empty sequence passes.
    const std::size_t tableBytes = kDurationEntrySize * categoryCount;
    if (code.size() != tableBytes + repeatStart + repeatLength) return false;
    // Sequence indices are 1-based, so 0 and any value above `categoryCount` would point outside
    // the table.
    for (std::size_t i = tableBytes; i < code.size(); ++i)
        if (code[i] == 0 || code[i] > categoryCount) return false;
    return true;
}

std::vector<std::uint32_t> FunctionBlock::tableTicks() const {
    // A malformed code throws here instead of decoding entries from bytes that may not exist.
    if (!isWellFormed()) throw RecordError(kMsgMalformedCode, {name});
    std::vector<std::uint32_t> out(categoryCount);
    for (std::size_t i = 0; i < categoryCount; ++i) out[i] = decodeTicks(&code[kDurationEntrySize * i]);
    return out;
}

std::vector<std::uint32_t> FunctionBlock::tableMicros() const {
    auto t = tableTicks();
    for (auto& v : t) v = ticksToMicros(v);
    return t;
}

ByteSpan FunctionBlock::sequence() const {
    if (!isWellFormed()) throw RecordError(kMsgMalformedCode, {name});
    // Only the bytes after the table are returned, viewed inside `code`, so the view is valid only
    // while `code` is unchanged.
    return ByteSpan(code).subspan(kDurationEntrySize * categoryCount);
}

std::vector<std::uint32_t> FunctionBlock::sequenceMicros() const {
    const auto table = tableMicros();
    const auto seq = sequence();
    std::vector<std::uint32_t> out;
    out.reserve(seq.size());
    // Indices are 1-based, hence the `- 1`; the well-formed check in `sequence()` keeps every
    // index in range. For example, the sequence {1,2,3,3} over the table {a,b,c} gives {a,b,c,c}.
    for (std::uint8_t index : seq) out.push_back(table[index - 1]);
    return out;
}

FunctionBlock* RemoteRecord::findFunction(std::string_view name) {
    // Names are compared without regard to case; if two names match, the first one in the list
    // wins.
    for (auto& f : functions)
        if (cp1252::equalNoCase(f.name, name)) return &f;
    return nullptr;
}

const FunctionBlock* RemoteRecord::findFunction(std::string_view name) const {
    // The search does not modify the record, so the const overload reuses the non-const one.
    return const_cast<RemoteRecord*>(this)->findFunction(name);
}

Bytes packFunction(const FunctionBlock& f) {
    // The code length must fit the 16-bit length field written below.
    if (f.code.size() > 0xFFFF) throw RecordError(kMsgCodeTooLong, {f.name});
    ByteWriter w(kFunctionHeaderSize + f.code.size());
    // Field order here is the packed layout; `unpackFunction` reads the same fields in the same
    // order, so any change must be made in both places.
    w.u8(f.codeKind);
    w.le16(f.codeFormat);
    w.le16(static_cast<std::uint16_t>(f.code.size()));
    w.le16(f.period);
    w.u8(f.categoryCount);
    w.le16(f.repeatStart);
    w.le16(f.repeatLength);
    w.u8(f.minimumRepeats);
    w.u8(f.sustain);
    w.u8(f.dutyCycle);
    w.u8(f.reserved1);
    w.u8(f.reserved2);
    w.u8(f.zero);
    w.u8(f.captureProtocolVersion);
    writeName(w, f.name, "function");
    w.append(f.code);
    return w.take();
}

FunctionBlock unpackFunction(ByteSpan data, std::size_t* consumed) {
    try {
        ByteReader r(data);
        FunctionBlock f;
        f.codeKind = r.u8();
        f.codeFormat = r.le16();
        // The length is kept in a local and used below to take exactly that many code bytes.
        const std::uint16_t codeLength = r.le16();
        f.period = r.le16();
        f.categoryCount = r.u8();
        f.repeatStart = r.le16();
        f.repeatLength = r.le16();
        f.minimumRepeats = r.u8();
        f.sustain = r.u8();
        f.dutyCycle = r.u8();
        f.reserved1 = r.u8();
        f.reserved2 = r.u8();
        f.zero = r.u8();
        f.captureProtocolVersion = r.u8();
        f.name = readName(r);
        f.code = r.bytes(codeLength);
        // The consumed count covers the header, the name and the code, which lets `unpackRemote`
        // step to the next function.
        if (consumed) *consumed = r.position();
        return f;
    } catch (const ShortRead&) {
        // Running out of bytes anywhere in the function is reported as one message.
        throw RecordError(kMsgFunctionEndsEarly);
    }
}

std::size_t packedSize(const RemoteRecord& r) {
    std::size_t n = kRemoteHeaderSize;
    for (const auto& f : r.functions) n += kFunctionHeaderSize + f.code.size();
    return n;
}

std::size_t storedUsedLength(const RemoteRecord& r) {
    std::size_t n = kStoredRemoteHeaderSize;
    // Sums the same functions as `packedSize`, but uses the stored header sizes in place of the
    // packed ones.
    for (const auto& f : r.functions) n += kStoredFunctionHeaderSize + f.code.size();
    return n;
}

Bytes packRemote(const RemoteRecord& r) {
    const std::size_t size = packedSize(r);
    // The total must fit the 16-bit size field, which counts the header as well.
    if (size > 0xFFFF) throw RecordError(kMsgRemoteTooLarge, {size});
    if (r.functions.size() > 0xFFFF) throw RecordError(kMsgTooManyFunctions);
    ByteWriter w(size);
    w.le16(static_cast<std::uint16_t>(size));
    w.le16(static_cast<std::uint16_t>(r.functions.size()));
    writeName(w, r.manufacturer, "manufacturer");
    writeName(w, r.type, "type");
    writeName(w, r.model, "model");
    for (const auto& f : r.functions) w.append(packFunction(f));
    return w.take();
}

RemoteRecord unpackRemote(ByteSpan buffer) {
    if (buffer.size() < kRemoteHeaderSize) throw RecordError(kMsgRecordShort);
    // The size field is clipped to the buffer, so reading never passes either limit. With a
    // 300-byte buffer, a field of 200 reads 200 bytes, while a field of 500 reads 300.
    const std::size_t bound = std::min<std::size_t>(getLE16(buffer.data()), buffer.size());
    if (bound < kRemoteHeaderSize) throw RecordError(kMsgRecordSizeShort);
    ByteReader r(buffer.first(bound));
    RemoteRecord rec;
    r.skip(2);
    const std::uint16_t count = r.le16();
    rec.manufacturer = readName(r);
    rec.type = readName(r);
    rec.model = readName(r);
    // The reservation is capped by how many function headers the remaining bytes could hold, so a
    // large count field cannot force a large allocation.
    rec.functions.reserve(std::min<std::size_t>(count, r.remaining() / kFunctionHeaderSize));
    for (std::uint16_t i = 0; i < count; ++i) {
        std::size_t used = 0;
        // Each function is parsed from the reader's current position within the bound; a function
        // that runs past the bound throws `kMsgFunctionEndsEarly`.
        rec.functions.push_back(unpackFunction(ByteSpan(buffer.data() + r.position(), r.remaining()), &used));
        r.skip(used);
    }
    return rec;
}

}  // namespace kv::ircode
