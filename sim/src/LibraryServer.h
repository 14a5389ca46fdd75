// The command library server: a small HTTP/1.1 server on the loopback
// address that stands in for the public command library for tests and demos.
//
// It serves, from a root folder, the configuration file (library.ini; made
// up from the folder and the port when the folder has none), the message of
// the day (motd.rtf), the index (index.txt) and the library files
// (libs/...), and takes submissions by POST to /submit: the body's two parts
// are Base64-decoded and their CRC-32s checked here, with code of its own,
// before they are stored under ROOT/submissions/N/. The faults a test needs
// (incomplete configuration, newer protocol, slow or broken responses, 404,
// refused submissions) are switched on from the command line.
//
// One thread accepts; each connection is served on a thread of its own, one
// request per connection ("Connection: close"). stop() closes every
// connection still open and joins the threads.
#pragma once

#include "Simulator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sim {

struct LibraryServerOptions {
    std::string root;                 // --root DIR (required)
    int port = 0;                     // --port N (0: any free port)
    // Faults (--fail MODE, repeatable).
    bool incompleteConfig = false;    // incomplete-config: the made-up configuration lacks SubmitHost
    bool newerRequired = false;       // newer-protocol: MinProtoVer 2, CurProtoVer 2
    bool newerAvailable = false;      // newer-available: MinProtoVer 1, CurProtoVer 2
    int slowMs = 0;                   // slow:MS: a pause before each 512-byte piece of a response body
    std::vector<std::string> closeMidBody;  // close-mid-body[:PATH]: half the body, then close ("" = all)
    std::vector<std::string> notFound;      // 404:PATH
    bool submitFails = false;         // submit-500: every submission gets 500
    // Other framings and redirects (--fail MODE as well: a client must take them).
    bool chunked = false;             // chunked: bodies in chunked transfer encoding
    bool noLength = false;            // no-length: no Content-Length; the body ends at the close
    std::vector<std::string> redirect;      // redirect:PATH: 302 (307 for POST) to /moved/PATH
    std::vector<std::string> redirectLoop;  // redirect-loop:PATH: PATH redirects to itself
};

// Parses one --fail value into `o`; false when it is not a known mode.
bool parseLibraryFault(std::string_view mode, LibraryServerOptions& o);

// The checks of a submission body, apart from the server so a test can
// call them: splits the body into its four parts, decodes the data, checks
// the CRC-32s and the user block's lengths.
struct Submission {
    std::vector<std::uint8_t> library;
    std::vector<std::uint8_t> userBlock;
    std::uint32_t remotes = 0;
};
// Returns the submission, or nullopt with the reason in `error`.
std::optional<Submission> parseSubmission(std::string_view body, std::string& error);

// Strict Base64 (standard alphabet, "=" padding, no line breaks) and the
// reflected CRC-32 (0xEDB88320); both ours, not the host side's.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

// The announcement is "library-server PORT".
std::unique_ptr<Simulator> makeLibraryServer(const LibraryServerOptions& options);

}  // namespace kv::sim
