// What "Export to Internet" sends: the records' layouts, the user
// information kept in the settings, Base64, and the POST body read back.
#include "codewell/internet/Base64.h"
#include "codewell/internet/InternetMessages.h"
#include "codewell/internet/Submission.h"

#include "desktop/SettingsStore.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kv::codewell::internet {

// Readable failures for whole records.
void PrintTo(const UserInfo& u, std::ostream* os) {
    *os << "{" << u.name << " | " << u.company << " | " << u.address << " | " << u.phone << " | " << u.fax << " | "
        << u.email << " | " << u.showPreference << "}";
}
// Lets gtest print all four fields when an EXPECT_EQ on whole descriptions fails, instead of raw
// bytes.
void PrintTo(const RemoteDescription& d, std::ostream* os) {
    *os << "{" << d.title << " | " << d.equipmentModel << " | " << d.remoteModel << " | " << d.comments << "}";
}

namespace {

// Views the string's characters as bytes without copying, so the view is valid only while the
// string it came from lives.
ByteSpan span(std::string_view s) { return ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

// Copies decoded bytes into a std::string so they can be compared with the plain-text side of a
// case.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Reads up to the first zero byte from `offset`, so each check relies on the packer ending that
// field with a terminator inside the record.
std::string fieldAt(const Bytes& b, std::size_t offset) { return std::string(reinterpret_cast<const char*>(&b[offset])); }

// The CR LF in the address checks that line breaks survive packing, the POST body and the
// settings; kShowNameCompany is stored as 2 (see the checks at 81 and 172).
UserInfo sampleUser() {
    UserInfo u;
    u.name = "Ann Smith";
    u.company = "Ann's Shop";
    u.address = "1 High Street\r\nSpringfield";
    u.phone = "555-0100";
    u.fax = "555-0101";
    u.email = "ann@shop.example";
    u.showPreference = kShowNameCompany;
    return u;
}

// Inputs of 0 to 4 bytes cover no padding, "==" and "="; the two high bytes produce the '+' and
// '/' characters of the standard alphabet.
TEST(InternetSubmissionTest, Base64) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFB\xFF", "+/8="}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
        const auto back = base64Decode(encoded);
        ASSERT_TRUE(back) << encoded;
        EXPECT_EQ(text(*back), plain);
    }
    // Refused: wrong padding length, data after '=', too much padding, non-zero leftover bits in
    // the last character, padding in the middle, line breaks, and characters outside the standard
    // alphabet.
    for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zh==", "Zm9=", "Zm=v", "Zm9v\r\n", "Zm9-", "====", "Zm9v===="})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

// Fields sit at fixed offsets and each keeps one byte for its terminator: 45 'E's in the 40-byte
// field from 128 to 168 come back as 39, and 600 comments in the field from 208 come back as 511.
TEST(InternetSubmissionTest, RecordLayouts) {
    RemoteDescription d = RemoteDescription::of("Acme", "TV", "X1");
    EXPECT_EQ(d.title, "Acme / TV / X1");
    d.equipmentModel = std::string(45, 'E');
    d.remoteModel = "RC-5";
    d.comments = std::string(600, 'c');
    const Bytes desc = packDescription(d);
    ASSERT_EQ(desc.size(), kDescriptionSize);
    EXPECT_EQ(fieldAt(desc, 0), "Acme / TV / X1");
    EXPECT_EQ(fieldAt(desc, 128), std::string(39, 'E'));
    EXPECT_EQ(fieldAt(desc, 168), "RC-5");
    EXPECT_EQ(fieldAt(desc, 208), std::string(511, 'c'));

    // User fields by offset: name 80 bytes, company 80, address 340, phone 32, fax 32, email 256,
    // then the preference as a little-endian 32-bit word at 820.
    const Bytes user = packUserInfo(sampleUser());
    ASSERT_EQ(user.size(), kUserInfoSize);
    EXPECT_EQ(fieldAt(user, 0), "Ann Smith");
    EXPECT_EQ(fieldAt(user, 80), "Ann's Shop");
    EXPECT_EQ(fieldAt(user, 160), "1 High Street\r\nSpringfield");
    EXPECT_EQ(fieldAt(user, 500), "555-0100");
    EXPECT_EQ(fieldAt(user, 532), "555-0101");
    EXPECT_EQ(fieldAt(user, 564), "ann@shop.example");
    EXPECT_EQ(getLE32(&user[820]), 2u);
}

// Four sections, each a marker line, a value line and a blank line, then the END marker; CRCs are
// eight upper-case hex digits, data is Base64.
TEST(InternetSubmissionTest, KnownBody) {
    // CRC-32 of "123456789" is the standard check value CBF43926.
    const std::string body = buildSubmissionBody(span("123456789"), span("ab"));
    EXPECT_EQ(body,
              "%%%LibraryCRC%%%\r\nCBF43926\r\n\r\n"
              "%%%LibraryData%%%\r\nMTIzNDU2Nzg5\r\n\r\n"
              "%%%UserCRC%%%\r\n9E83486D\r\n\r\n"
              "%%%UserData%%%\r\nYWI=\r\n\r\n"
              "%%%END%%%\r\n");
}

// i*7+3 wraps modulo 256, and because 7 is odd the 3000 bytes run through every byte value.
TEST(InternetSubmissionTest, TwoRemotesRoundTrip) {
    Bytes library(3000);
    for (std::size_t i = 0; i < library.size(); ++i) library[i] = std::uint8_t(i * 7 + 3);
    RemoteDescription first = RemoteDescription::of("Acme", "TV", "X1");
    first.comments = "Works\r\nwell";
    const RemoteDescription second = RemoteDescription::of("Acme", "VCR", "V2");
    // 2276 = a 12-byte header + 2 descriptions of 720 bytes + 824 bytes of user information.
    const Bytes block = buildUserBlock({first, second}, sampleUser(), std::uint32_t(library.size()));
    ASSERT_EQ(block.size(), 2276u);
    // Header words: number of descriptions, total block length, then the library length that was
    // passed in.
    EXPECT_EQ(getLE32(&block[0]), 2u);
    EXPECT_EQ(getLE32(&block[4]), 2276u);
    EXPECT_EQ(getLE32(&block[8]), 3000u);

    // The block goes through the text body and back before it is parsed, so both stages are
    // checked together.
    const SubmissionBody read = parseSubmissionBody(buildSubmissionBody(library, block));
    EXPECT_EQ(read.library, library);
    EXPECT_EQ(read.userBlock, block);
    const UserBlock parsed = parseUserBlock(read.userBlock);
    EXPECT_EQ(parsed.libraryLength, 3000u);
    ASSERT_EQ(parsed.descriptions.size(), 2u);
    EXPECT_EQ(parsed.descriptions[0], first);
    EXPECT_EQ(parsed.descriptions[1], second);
    EXPECT_EQ(parsed.user, sampleUser());

    // No remotes at all is still a well-formed block.
    EXPECT_EQ(parseUserBlock(buildUserBlock({}, UserInfo{}, 0)).descriptions.size(), 0u);
}

// Every damaged body and every damaged block must raise MessageError with kMsgSubmissionDamaged; 9
// is the length of "123456789".
TEST(InternetSubmissionTest, DamagedBodiesAndBlocksAreRefused) {
    const Bytes block = buildUserBlock({RemoteDescription::of("A", "B", "C")}, sampleUser(), 9);
    const std::string good = buildSubmissionBody(span("123456789"), block);
    // Changes only the first occurrence of `from`.
    auto replaced = [&](std::string from, std::string to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string bodies[] = {
        replaced("CBF43926", "CBF43927"),                  // library CRC does not match
        replaced("CBF43926", "cbf43926"),                  // lower-case hex
        replaced("MTIzNDU2Nzg5", "MTIzNDU2Nzg"),           // not Base64
        replaced("%%%UserCRC%%%", "%%%UserCrc%%%"),        // marker
        good.substr(0, good.size() - 2),                   // no final CR LF
        good + "x",                                        // trailing text
        good.substr(0, good.find("%%%UserData%%%")),       // cut short
    };
    for (const std::string& body : bodies) {
        try {
            parseSubmissionBody(body);
            // ADD_FAILURE rather than FAIL so the loop still checks the remaining cases.
            ADD_FAILURE() << "accepted: " << body.substr(0, 60);
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), kMsgSubmissionDamaged);
        }
    }

    // 836 is the length of a block with no descriptions (12 + 824), but this block holds one.
    Bytes wrongLength = block;
    putLE32(&wrongLength[4], 836);
    Bytes hugeCount = block;
    // A count of 0xFFFFFFFF with the length of a one-description block (836 + 720): the count must
    // be checked against the length, not trusted.
    putLE32(&hugeCount[0], 0xFFFFFFFF);
    putLE32(&hugeCount[4], 836 + 720);
    for (const Bytes& b : {wrongLength, hugeCount, Bytes(block.begin(), block.end() - 1), Bytes(10)}) {
        try {
            parseUserBlock(b);
            ADD_FAILURE() << "accepted a block of " << b.size() << " bytes";
        } catch (const MessageError& e) {
            EXPECT_EQ(e.id(), kMsgSubmissionDamaged);
        }
    }
}

// Settings written under kUserInfoKey: the address as Base64 text, ShowPrefs as a 32-bit number.
TEST(InternetSubmissionTest, UserInfoInTheSettings) {
    TempDir dir("kvinternet");
    desktop::SettingsStore store(dir.file("registry"));
    EXPECT_EQ(loadUserInfo(store), UserInfo{});  // nothing stored: empty, no preference

    ASSERT_TRUE(saveUserInfo(store, sampleUser()));
    EXPECT_EQ(loadUserInfo(store), sampleUser());
    const auto stored = store.read(kUserInfoKey, "Address");
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::get<std::string>(*stored), base64Encode(std::string_view("1 High Street\r\nSpringfield")));
    EXPECT_EQ(std::get<std::uint32_t>(*store.read(kUserInfoKey, "ShowPrefs")), 2u);

    UserInfo noAddress = sampleUser();
    noAddress.address.clear();
    ASSERT_TRUE(saveUserInfo(store, noAddress));
    // An empty address is stored as an empty string, which is also its Base64 form.
    EXPECT_EQ(std::get<std::string>(*store.read(kUserInfoKey, "Address")), "");

    // An address that is not Base64 (typed in by hand) reads as empty.
    ASSERT_TRUE(store.write(kUserInfoKey, "Address", std::string("1 High Street")));
    EXPECT_EQ(loadUserInfo(store).address, "");
}

}  // namespace
}  // namespace kv::codewell::internet
