/*
 * Packs remote descriptions and the user's contact details into fixed-width binary records, keeps
 * those details in the settings store, and wraps a library and a user block into a text body of
 * CRC-checked Base64 parts. A user block holds three little-endian 32-bit words (description
 * count, total length, library length), then the packed descriptions, then the packed user info.
 * buildUserBlock and parseUserBlock must agree on that layout, just as each pack function must
 * agree with its unpack partner. buildSubmissionBody writes four marker/value parts and an end
 * line, and parseSubmissionBody reads them back in the same fixed order through takePart, readCrc
 * and readData. Every malformed input is reported through damaged, which throws instead of
 * returning.
 */
#include "codewell/internet/Submission.h"

#include "codewell/Messages.h"
#include "codewell/internet/Base64.h"
#include "codewell/internet/InternetMessages.h"

#include "base/Crc32.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"

#include <algorithm>
#include <cstdio>

namespace kv::codewell::internet {
namespace {

// Field widths of the fixed-width records. The pack and unpack functions use the same widths in
// the same order. When a field is saved to settings it keeps at most width - 1 characters (see fit
// in saveUserInfo).
constexpr std::size_t kTitleWidth = 128;
constexpr std::size_t kModelWidth = 40;
constexpr std::size_t kCommentWidth = 512;
constexpr std::size_t kNameWidth = 80;
constexpr std::size_t kAddressWidth = 340;
constexpr std::size_t kPhoneWidth = 32;
constexpr std::size_t kEmailWidth = 256;
// Base64 of the longest address and the NUL.
constexpr std::size_t kStoredAddressCapacity = (kAddressWidth - 1 + 2) / 3 * 4 + 1;
// The program whose tree holds the user information.
constexpr std::string_view kUserInfoProgram = "Z4Ozeder";
// Subkey under the program's settings tree that holds every UserInfo field; loadUserInfo and
// saveUserInfo use the same value names under it.
constexpr std::string_view kUserInfoSubKey = "Internet User Info";

// Throws the submission-damaged error with a detail that names the broken part. Every parse
// failure in this file goes through here, so callers see one error type.
[[noreturn]] void damaged(std::string what) { throw codewellError(kMsgSubmissionDamaged, {std::move(what)}); }

// Formats a CRC as exactly eight zero-padded upper-case hex digits, e.g. 0x1A2B becomes
// "00001A2B". readCrc refuses any other form, including lower-case digits.
std::string hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

}  // namespace

// Joins the three parts with " / ", e.g. "A", "TV", "X1" gives "A / TV / X1". The other fields
// stay default-constructed.
RemoteDescription RemoteDescription::of(std::string_view manufacturer, std::string_view type, std::string_view model) {
    RemoteDescription d;
    d.title = std::string(manufacturer) + " / " + std::string(type) + " / " + std::string(model);
    return d;
}

// Writes the four text fields in the order and widths that unpackDescription reads. Reordering
// either side breaks blocks written by the other.
Bytes packDescription(const RemoteDescription& d) {
    ByteWriter w(kDescriptionSize);
    w.fixedString(d.title, kTitleWidth);
    w.fixedString(d.equipmentModel, kModelWidth);
    w.fixedString(d.remoteModel, kModelWidth);
    w.fixedString(d.comments, kCommentWidth);
    return w.take();
}

// Reads one description from the reader's current position, advancing it past the four field
// widths.
RemoteDescription unpackDescription(ByteReader& r) {
    RemoteDescription d;
    d.title = r.fixedString(kTitleWidth);
    d.equipmentModel = r.fixedString(kModelWidth);
    d.remoteModel = r.fixedString(kModelWidth);
    d.comments = r.fixedString(kCommentWidth);
    return d;
}

// Writes the six text fields first, then showPreference as a little-endian 32-bit word;
// unpackUserInfo must mirror this order.
Bytes packUserInfo(const UserInfo& u) {
    ByteWriter w(kUserInfoSize);
    w.fixedString(u.name, kNameWidth);
    w.fixedString(u.company, kNameWidth);
    w.fixedString(u.address, kAddressWidth);
    w.fixedString(u.phone, kPhoneWidth);
    w.fixedString(u.fax, kPhoneWidth);
    w.fixedString(u.email, kEmailWidth);
    w.le32(u.showPreference);
    return w.take();
}

// Mirror of packUserInfo: it consumes the same six text fields, then the trailing 32-bit
// preference.
UserInfo unpackUserInfo(ByteReader& r) {
    UserInfo u;
    u.name = r.fixedString(kNameWidth);
    u.company = r.fixedString(kNameWidth);
    u.address = r.fixedString(kAddressWidth);
    u.phone = r.fixedString(kPhoneWidth);
    u.fax = r.fixedString(kPhoneWidth);
    u.email = r.fixedString(kEmailWidth);
    u.showPreference = r.le32();
    return u;
}

// Reads each field from the user-info subkey, falling back to an empty string or kShowUnset. Only
// the address is stored Base64-encoded, so it is decoded here.
UserInfo loadUserInfo(const desktop::SettingsStore& store) {
    // Settings only reads through the store; the const_cast never writes.
    const desktop::Settings s(const_cast<desktop::SettingsStore&>(store), std::string(kUserInfoProgram));
    UserInfo u;
    u.name = s.ReadSettingString(kUserInfoSubKey, "Name", "", kNameWidth, false);
    u.company = s.ReadSettingString(kUserInfoSubKey, "Company", "", kNameWidth, false);
    // The capacity fits the Base64 form of the longest address: 339 bytes encode to 113 * 4 = 452
    // characters, plus the NUL, giving 453.
    const std::string stored = s.ReadSettingString(kUserInfoSubKey, "Address", "", kStoredAddressCapacity, false);
    // A stored value that does not decode leaves the address empty rather than failing the whole
    // load.
    if (auto decoded = base64Decode(stored)) {
        u.address.assign(decoded->begin(), decoded->end());
        // A NUL ends the text, as it would end the edit field's text.
        u.address = u.address.substr(0, std::min(u.address.find('\0'), kAddressWidth - 1));
    }
    u.phone = s.ReadSettingString(kUserInfoSubKey, "Phone", "", kPhoneWidth, false);
    u.fax = s.ReadSettingString(kUserInfoSubKey, "Fax", "", kPhoneWidth, false);
    u.email = s.ReadSettingString(kUserInfoSubKey, "EMail", "", kEmailWidth, false);
    // A missing ShowPrefs value yields kShowUnset, so callers can tell an unset preference from a
    // stored one.
    u.showPreference = s.ReadSettingInt(kUserInfoSubKey, "ShowPrefs", kShowUnset, false);
    return u;
}

// Writes every field, even after one write fails, and returns false if any write failed. The
// address is Base64-encoded to match loadUserInfo.
bool saveUserInfo(desktop::SettingsStore& store, const UserInfo& u) {
    desktop::Settings s(store, std::string(kUserInfoProgram));
    // Keeps at most width - 1 characters, e.g. a 100-character name is saved as its first 79.
    auto fit = [](const std::string& text, std::size_t width) { return std::string_view(text).substr(0, width - 1); };
    bool ok = s.WriteSettingString(kUserInfoSubKey, "Name", fit(u.name, kNameWidth), false);
    // The write comes before && ok so it still runs after an earlier failure; writing ok && call
    // would skip the remaining writes.
    ok = s.WriteSettingString(kUserInfoSubKey, "Company", fit(u.company, kNameWidth), false) && ok;
    // Truncating before encoding keeps the stored text at most 452 characters, within
    // kStoredAddressCapacity.
    ok = s.WriteSettingString(kUserInfoSubKey, "Address", base64Encode(fit(u.address, kAddressWidth)), false) && ok;
    ok = s.WriteSettingString(kUserInfoSubKey, "Phone", fit(u.phone, kPhoneWidth), false) && ok;
    ok = s.WriteSettingString(kUserInfoSubKey, "Fax", fit(u.fax, kPhoneWidth), false) && ok;
    ok = s.WriteSettingString(kUserInfoSubKey, "EMail", fit(u.email, kEmailWidth), false) && ok;
    ok = s.WriteSettingInt(kUserInfoSubKey, "ShowPrefs", u.showPreference, false) && ok;
    return ok;
}

// parseUserBlock rejects any block whose size is not kUserBlockFixedSize plus one kDescriptionSize
// per description. The fixed size must therefore cover the three header words and the packed user
// info.
Bytes buildUserBlock(const std::vector<RemoteDescription>& descriptions, const UserInfo& user,
                     std::uint32_t libraryLength) {
    const std::size_t length = kUserBlockFixedSize + kDescriptionSize * descriptions.size();
    ByteWriter w(length);
    // Count and length are narrowed to 32 bits; parseUserBlock recomputes the length from the
    // count and rejects any mismatch.
    w.le32(std::uint32_t(descriptions.size()));
    w.le32(std::uint32_t(length));
    w.le32(libraryLength);
    for (const RemoteDescription& d : descriptions) w.append(packDescription(d));
    w.append(packUserInfo(user));
    return w.take();
}

// Validates the header against the block's real size before reading any description, so a short or
// inconsistent block throws instead of being read past its end.
UserBlock parseUserBlock(ByteSpan block) {
    ByteReader r(block);
    // This check comes before any header word is read, so all three words are known to be present.
    if (block.size() < kUserBlockFixedSize) damaged("the user block is too short");
    const std::uint32_t count = r.le32();
    const std::uint32_t length = r.le32();
    // The count comes from outside: check it against the block before
    // reserving anything for it.
    if (count > (block.size() - kUserBlockFixedSize) / kDescriptionSize ||
        length != kUserBlockFixedSize + std::size_t(count) * kDescriptionSize || length != block.size())
        damaged("the user block's length does not match its remotes");
    UserBlock b;
    // The third header word is returned as given; nothing here checks it against a library.
    b.libraryLength = r.le32();
    b.descriptions.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) b.descriptions.push_back(unpackDescription(r));
    b.user = unpackUserInfo(r);
    return b;
}

// Each part is a marker line, a value line and a blank line, in the order parseSubmissionBody
// expects. The CRCs cover the raw bytes, not their Base64 text.
std::string buildSubmissionBody(ByteSpan library, ByteSpan userBlock) {
    std::string body;
    // The estimate is about the Base64 size of both inputs plus room for markers, CRC lines and
    // line breaks. It only avoids regrowth and does not cap the body.
    body.reserve((library.size() + userBlock.size()) / 3 * 4 + 160);
    body += "%%%LibraryCRC%%%\r\n" + hex8(crc32(library.data(), library.size())) + "\r\n\r\n";
    body += "%%%LibraryData%%%\r\n" + base64Encode(library) + "\r\n\r\n";
    body += "%%%UserCRC%%%\r\n" + hex8(crc32(userBlock.data(), userBlock.size())) + "\r\n\r\n";
    body += "%%%UserData%%%\r\n" + base64Encode(userBlock) + "\r\n\r\n";
    // parseSubmissionBody requires the body to end with exactly this line, with nothing after it.
    body += "%%%END%%%\r\n";
    return body;
}

namespace {

// Cuts "<marker>\r\n<value>\r\n\r\n" off the front of `body`.
std::string_view takePart(std::string_view& body, std::string_view marker) {
    // The marker, directly followed by CRLF, must start what remains of the body; leading text or
    // a different marker is refused.
    const std::string head = std::string(marker) + "\r\n";
    if (body.substr(0, head.size()) != head) damaged("\"" + std::string(marker) + "\" is missing");
    body.remove_prefix(head.size());
    // The value runs to the first blank line, so it cannot itself contain one. For example,
    // "%%%UserCRC%%%\r\n00001A2B\r\n\r\n%%%UserData..." yields "00001A2B".
    const std::size_t end = body.find("\r\n\r\n");
    if (end == std::string_view::npos) damaged("the part after \"" + std::string(marker) + "\" does not end");
    const std::string_view value = body.substr(0, end);
    // Skips the four characters of CRLF CRLF, leaving body at the next marker.
    body.remove_prefix(end + 4);
    return value;
}

// Each digit shifts the total left four bits, so "00001A2B" gives 0x1A2B; what names the part in
// error messages.
std::uint32_t readCrc(std::string_view text, std::string_view what) {
    if (text.size() != 8) damaged(std::string(what) + " is not eight hex digits");
    std::uint32_t v = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        // Only 0-9 and A-F set d; any other character, a-f included, leaves it at -1 and is
        // refused.
        if (d < 0) damaged(std::string(what) + " is not eight upper-case hex digits");
        v = (v << 4) | std::uint32_t(d);
    }
    return v;
}

// Throws when the decoder reports failure, so no partial data is returned.
Bytes readData(std::string_view text, std::string_view what) {
    auto data = base64Decode(text);
    if (!data) damaged(std::string(what) + " is not Base64");
    return std::move(*data);
}

}  // namespace

// Reads the four parts in fixed order, then checks the end line, and only then compares CRCs, so a
// layout error is reported before a CRC mismatch.
SubmissionBody parseSubmissionBody(std::string_view body) {
    SubmissionBody s;
    s.libraryCrc = readCrc(takePart(body, "%%%LibraryCRC%%%"), "the library CRC");
    s.library = readData(takePart(body, "%%%LibraryData%%%"), "the library data");
    s.userCrc = readCrc(takePart(body, "%%%UserCRC%%%"), "the user CRC");
    s.userBlock = readData(takePart(body, "%%%UserData%%%"), "the user data");
    // After the four parts only the end line may remain; trailing text or a missing final CRLF is
    // refused.
    if (body != "%%%END%%%\r\n") damaged("it does not end with \"%%%END%%%\"");
    // Each CRC is recomputed over the decoded bytes and must equal the value sent.
    if (crc32(s.library.data(), s.library.size()) != s.libraryCrc) damaged("the library data does not match its CRC");
    if (crc32(s.userBlock.data(), s.userBlock.size()) != s.userCrc) damaged("the user data does not match its CRC");
    return s;
}

}  // namespace kv::codewell::internet
