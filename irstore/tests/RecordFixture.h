// Small builders shared by the engine tests and their child process: remote
// record buffers with deterministic contents, and a temporary directory.
#pragma once

#include "testsupport/TempDir.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "irstore/irstore.h"

namespace irtest {

using Bytes = std::vector<std::uint8_t>;

inline void putName(Bytes& b, std::size_t off, const std::string& s) {
    for (std::size_t i = 0; i < 21; ++i) b[off + i] = i < s.size() ? std::uint8_t(s[i]) : 0;
}

// A remote record buffer as a caller builds it: size 67 + sum(40 + code
// length), the keys, then per function a 40-byte header and the code bytes.
// Function i has code length codeLengths[i]; the bytes follow from `seed`.
inline Bytes makeRemote(const std::string& m, const std::string& t, const std::string& model,
                        const std::vector<std::uint16_t>& codeLengths, std::uint32_t seed = 1) {
    std::size_t size = 67;
    for (auto n : codeLengths) size += 40 + n;
    Bytes b(size, 0);
    b[0] = std::uint8_t(size);
    b[1] = std::uint8_t(size >> 8);
    b[2] = std::uint8_t(codeLengths.size());
    b[3] = std::uint8_t(codeLengths.size() >> 8);
    putName(b, 4, m);
    putName(b, 25, t);
    putName(b, 46, model);
    std::size_t pos = 67;
    std::uint32_t x = seed * 2654435761u + 12345;
    for (std::size_t f = 0; f < codeLengths.size(); ++f) {
        std::uint16_t n = codeLengths[f];
        b[pos + 1] = 2;    // code format
        b[pos + 3] = std::uint8_t(n);
        b[pos + 4] = std::uint8_t(n >> 8);
        b[pos + 5] = std::uint8_t(x);  // period
        // Counts that agree with the code length: 3 x categories + sequence.
        // A code too short for a table and a sequence is stored as a
        // placeholder (code kind 0) that still carries its bytes.
        std::size_t categories = std::min<std::size_t>(n / 6, 255);
        if (categories == 0 && n >= 3) categories = 1;
        const std::size_t rest = n - 3 * categories;
        b[pos] = categories ? 1 : 0;  // code kind
        b[pos + 7] = std::uint8_t(categories);
        b[pos + 8] = std::uint8_t(rest / 2);
        b[pos + 9] = std::uint8_t((rest / 2) >> 8);
        b[pos + 10] = std::uint8_t(rest - rest / 2);
        b[pos + 11] = std::uint8_t((rest - rest / 2) >> 8);
        b[pos + 14] = 50;
        putName(b, pos + 19, "F" + std::to_string(f));
        // The duration table, then sequence entries naming table entries.
        for (std::size_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345;
            b[pos + 40 + i] = (categories == 0 || i < 3 * categories) ? std::uint8_t(x >> 16) : std::uint8_t(1 + (x >> 16) % categories);
        }
        pos += 40 + n;
    }
    return b;
}

// The stored used length of a buffer's record: 79 + sum(48 + code length).
inline std::size_t usedLength(const Bytes& remote) {
    unsigned count = remote[2] | (remote[3] << 8);
    std::size_t pos = 67, used = 79;
    for (unsigned i = 0; i < count; ++i) {
        unsigned n = remote[pos + 3] | (remote[pos + 4] << 8);
        pos += 40 + n;
        used += 48 + n;
    }
    return used;
}

// True when a fetched block holds exactly the functions and keys of `remote`
// (the fetched size field is the used length, larger than ours).
inline bool sameRemote(const unsigned char* fetched, const Bytes& remote) {
    if (!fetched) return false;
    std::size_t used = fetched[0] | (fetched[1] << 8);
    if (used != usedLength(remote)) return false;
    return std::memcmp(fetched + 2, remote.data() + 2, remote.size() - 2) == 0;
}

// Library files of the tests live in memory where the machine allows it.
class TempDir : public kv::TempDir {
public:
    TempDir() : kv::TempDir("irstore-test", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") {}
};

}  // namespace irtest
