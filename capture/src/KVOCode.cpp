/*
 * Converts a learned-code record between its fields, a fixed little-endian byte layout and an
 * ircode function block. packKVOCode and unpackKVOCode walk the same field order, with one pad
 * byte after sustain and two trailing pad bytes, so a record survives the round trip.
 * functionFromLearnedCode checks the used length and every numeric range first, throwing
 * RecordError through refuse, and only then narrows the fields and copies the used part of
 * var_data.
 */
#include "capture/KVOCode.h"

#include <algorithm>

#include "capture/Messages.h"
#include "ircode/Duration.h"

namespace kv::capture {

using ircode::RecordError;

namespace {

// Never returns: the id and its arguments are formatted against the capture message table when the
// error is reported.
[[noreturn]] void refuse(int id, std::vector<MessageArg> args = {}) {
    throw RecordError(captureMessages(), Message(id, std::move(args)));
}

}  // namespace

void KVOCode::setFunction(std::u16string_view name) {
    // Clearing every unit first and copying at most kFunctionNameUnits - 1 units keeps the name
    // zero-terminated; a longer name is cut short.
    function.fill(0);
    std::copy_n(name.begin(), std::min(name.size(), kFunctionNameUnits - 1), function.begin());
}

std::u16string KVOCode::functionName() const {
    // Stops at the first zero unit, or takes the whole array when there is none.
    const auto end = std::find(function.begin(), function.end(), u'\0');
    return std::u16string(function.begin(), end);
}

std::size_t KVOCode::codeLength() const {
    // Negative counts are refused before the size_t casts below, where they would wrap to huge
    // values.
    if (num_of_cat < 0 || repeat_start < 0 || repeat_length < 0)
        refuse(kMsgLearnedNegativeCount);
    // The duration table (kDurationEntrySize bytes per category) followed by the repeat_start +
    // repeat_length item bytes; this is the part of var_data that is in use.
    const std::size_t n = ircode::kDurationEntrySize * std::size_t(num_of_cat) + std::size_t(repeat_start) +
                          std::size_t(repeat_length);
    if (n > kVarDataSize) refuse(kMsgLearnedTooLong, {n});
    return n;
}

Bytes packKVOCode(const KVOCode& c) {
    ByteWriter w(kKVOCodeSize);
    // Signed fields are cast to unsigned, so a negative value keeps its two's-complement bits and
    // unpackKVOCode casts it back.
    w.le32(static_cast<std::uint32_t>(c.period));
    w.le16(static_cast<std::uint16_t>(c.num_of_cat));
    w.le16(static_cast<std::uint16_t>(c.repeat_start));
    w.le16(static_cast<std::uint16_t>(c.repeat_length));
    w.le16(static_cast<std::uint16_t>(c.min_repeat));
    w.u8(c.sustain);
    w.zeros(1);
    w.le16(static_cast<std::uint16_t>(c.duty_cycle));
    w.u8(c.reserved_1);
    w.u8(c.reserved_2);
    // The whole array is written, zeros past the name included, so the record size does not depend
    // on the name.
    for (char16_t u : c.function) w.le16(static_cast<std::uint16_t>(u));
    w.append(c.var_data);
    w.zeros(2);
    return w.take();
}

KVOCode unpackKVOCode(ByteSpan data) {
    ByteReader r(data);
    KVOCode c;
    c.period = r.le32s();
    c.num_of_cat = static_cast<std::int16_t>(r.le16());
    c.repeat_start = static_cast<std::int16_t>(r.le16());
    c.repeat_length = static_cast<std::int16_t>(r.le16());
    c.min_repeat = static_cast<std::int16_t>(r.le16());
    c.sustain = r.u8();
    r.skip(1);
    c.duty_cycle = static_cast<std::int16_t>(r.le16());
    c.reserved_1 = r.u8();
    c.reserved_2 = r.u8();
    for (auto& u : c.function) u = static_cast<char16_t>(r.le16());
    const ByteSpan v = r.take(kVarDataSize);
    std::copy(v.begin(), v.end(), c.var_data.begin());
    r.skip(2);
    return c;
}

ircode::FunctionBlock functionFromLearnedCode(const KVOCode& c, std::uint8_t captureProtocolVersion) {
    const std::size_t length = c.codeLength();
    // The narrower FunctionBlock fields set these limits: a period of 70000, for example, is
    // refused instead of being cut to 16 bits.
    auto fits = [](long v, long hi) { return v >= 0 && v <= hi; };
    if (!fits(c.period, 0xFFFF)) refuse(kMsgLearnedPeriod, {c.period});
    if (!fits(c.num_of_cat, 0xFF)) refuse(kMsgLearnedTooManyDurations);
    if (!fits(c.min_repeat, 0xFF) || !fits(c.duty_cycle, 0xFF))
        refuse(kMsgLearnedRepeatOrDuty);

    ircode::FunctionBlock f;
    f.codeKind = ircode::kCodeKindTimed;
    f.codeFormat = ircode::kCodeFormatTimed;
    f.period = static_cast<std::uint16_t>(c.period);
    f.categoryCount = static_cast<std::uint8_t>(c.num_of_cat);
    f.repeatStart = static_cast<std::uint16_t>(c.repeat_start);
    f.repeatLength = static_cast<std::uint16_t>(c.repeat_length);
    f.minimumRepeats = static_cast<std::uint8_t>(c.min_repeat);
    f.sustain = c.sustain;
    f.dutyCycle = static_cast<std::uint8_t>(c.duty_cycle);
    f.reserved1 = c.reserved_1;
    f.reserved2 = c.reserved_2;
    f.zero = 0;
    f.captureProtocolVersion = captureProtocolVersion;
    // Only the bytes counted by codeLength are copied; the rest of var_data is left behind.
    f.code.assign(c.var_data.begin(), c.var_data.begin() + static_cast<std::ptrdiff_t>(length));
    return f;
}

}  // namespace kv::capture
