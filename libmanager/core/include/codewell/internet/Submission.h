// What "Export to Internet" sends: a description of each chosen remote, the
// submitter's optional contact information, and the library file holding
// the remotes, wrapped in a text body for an HTTP POST.
//
// Records (all integers little-endian, all texts zero-terminated and cut to
// their field less one byte):
//   description (720 bytes): "%s / %s / %s" of manufacturer, type and model
//     (128), equipment model number (40), remote model number (40), comments
//     (512).
//   user information (824 bytes): name (80), company (80), address (340),
//     phone (32), fax (32), e-mail (256), show preference u32.
//   user block: u32 remote count n, u32 block length 836 + 720 n, u32 length
//     of the library file, the n descriptions, the user information.
//
// Body (CR LF line ends; the CRCs are the standard CRC-32 as eight upper-case
// hex digits, the data Base64 without line breaks):
//     %%%LibraryCRC%%%  / crc of the library file / blank
//     %%%LibraryData%%% / Base64 of the library file / blank
//     %%%UserCRC%%%     / crc of the user block / blank
//     %%%UserData%%%    / Base64 of the user block / blank
//     %%%END%%%
//
// The user information lives in the settings under
// Software\Korvane\Z4Ozeder\Internet User Info: "Name", "Company",
// "Address" (Base64 of the text, since it has several lines; an empty
// address is stored as an empty string, and a value that is not Base64
// reads as empty), "Phone", "Fax", "EMail", and "ShowPrefs" (DWORD, 0 when
// unset: no preference chosen).
//
// Threads: the functions keep no state; the settings functions are as
// thread-safe as the store they are given.
#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::desktop {
class SettingsStore;
}

namespace kv::codewell::internet {

inline constexpr std::size_t kDescriptionSize = 720;
inline constexpr std::size_t kUserInfoSize = 824;
inline constexpr std::size_t kUserBlockFixedSize = 836;  // the three words and the user information
inline constexpr std::string_view kUserInfoKey = "Software\\Korvane\\Z4Ozeder\\Internet User Info";

struct RemoteDescription {
    std::string title;           // "%s / %s / %s", at most 127 characters
    std::string equipmentModel;  // at most 39
    std::string remoteModel;     // at most 39
    std::string comments;        // at most 511

    // A description of a remote with empty fields.
    static RemoteDescription of(std::string_view manufacturer, std::string_view type, std::string_view model);
    bool operator==(const RemoteDescription&) const = default;
};

enum ShowPreference : std::uint32_t {
    kShowUnset = 0,           // nothing chosen yet
    kShowNone = 1,            // "None"
    kShowNameCompany = 2,     // "Name / Company Only"
    kShowAll = 3,             // "All Contact Information"
};

struct UserInfo {
    std::string name;     // at most 79 characters
    std::string company;  // at most 79
    std::string address;  // at most 339, lines ended by CR LF
    std::string phone;    // at most 31
    std::string fax;      // at most 31
    std::string email;    // at most 255
    std::uint32_t showPreference = kShowUnset;
    bool operator==(const UserInfo&) const = default;
};

Bytes packDescription(const RemoteDescription& d);
// Throws ShortRead when fewer than kDescriptionSize bytes remain.
RemoteDescription unpackDescription(ByteReader& r);
Bytes packUserInfo(const UserInfo& u);
UserInfo unpackUserInfo(ByteReader& r);

// The stored user information (defaults for what is missing) and storing it
// back; false when the store could not be written.
UserInfo loadUserInfo(const desktop::SettingsStore& store);
bool saveUserInfo(desktop::SettingsStore& store, const UserInfo& u);

struct UserBlock {
    std::vector<RemoteDescription> descriptions;
    UserInfo user;
    std::uint32_t libraryLength = 0;
};

Bytes buildUserBlock(const std::vector<RemoteDescription>& descriptions, const UserInfo& user,
                     std::uint32_t libraryLength);
// Throws MessageError kMsgSubmissionDamaged when the block's words do not
// match its size.
UserBlock parseUserBlock(ByteSpan block);

// The POST body for the library file `library` and the user block.
std::string buildSubmissionBody(ByteSpan library, ByteSpan userBlock);

struct SubmissionBody {
    Bytes library;
    std::uint32_t libraryCrc = 0;
    Bytes userBlock;
    std::uint32_t userCrc = 0;
};
// Reads a body laid out exactly as buildSubmissionBody writes it and checks
// both CRCs; throws MessageError kMsgSubmissionDamaged naming what is wrong.
SubmissionBody parseSubmissionBody(std::string_view body);

}  // namespace kv::codewell::internet
