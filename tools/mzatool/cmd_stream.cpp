// mzatool stream ...: device data streams as files.
//
//   stream new MZA1|K2210 -o FILE   the stream of a newly added device
//   stream dump FILE                the chunk tree, one item a line
//   stream roundtrip FILE -o OUT    load into a device and store it again
#include "Messages.h"
#include "base/Cp1252.h"
#include "model/ByteStream.h"
#include "model/DeviceStream.h"
#include "tools/Args.h"
#include "tools/Command.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

using namespace kv::tools;
using namespace kv::model;

int parseDeviceType(const std::string& text) {
    std::string upper;
    for (char c : text) upper += char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "MZA1" || upper == "19") return kDeviceTypeMZA1;
    if (upper == "K2210" || upper == "20") return kDeviceTypeK2210;
    throw UsageError("unknown device type '" + text + "' (MZA1 or K2210)");
}

// Runs `f`, turning a stream error into a message that names the file.
template <class F>
auto withFile(int id, const std::string& path, F f) {
    try {
        return f();
    } catch (const PersistError& e) {
        throw kv::mzatool::toolError(id, {path}, e.what());
    } catch (const kv::MessageError& e) {
        // The file itself would not open: the system's reason says why.
        throw kv::mzatool::toolError(id, {path}, e.message().cause.empty() ? e.what() : e.message().cause);
    }
}

void writeFile(const DeviceData& device, const std::string& path) {
    withFile(kv::mzatool::kMsgCannotWrite, path, [&] {
        FileStream out(path, FileStream::Mode::Create);
        writeDeviceStream(device, out);
        if (!out.flush()) throw PersistError(PersistError::kWriteFailed);
    });
}

int runNew(Args& a) {
    auto out = a.option("-o");
    a.finish(1, 1);
    if (!out) throw UsageError("missing -o FILE");
    writeFile(newDevice(parseDeviceType(a.pos(0))), *out);
    return 0;
}

int runRoundtrip(Args& a) {
    auto out = a.option("-o");
    a.finish(1, 1);
    if (!out) throw UsageError("missing -o FILE");
    const std::string& in = a.pos(0);
    DeviceData device = withFile(kv::mzatool::kMsgCannotRead, in, [&] {
        FileStream s(in, FileStream::Mode::Read);
        return readDeviceStream(s);
    });
    writeFile(device, *out);
    return 0;
}

// ---- dump -----------------------------------------------------------------------------

std::string hex4(std::uint16_t tag) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", tag);
    return buf;
}

bool printable(std::uint8_t c) { return c >= 0x20 && c != 0x7F; }

// True when `payload` is a complete nested sequence: items that fit, ending
// with FFFF exactly at its end.
bool isNestedSequence(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 2) return false;
    try {
        SpanStream s(payload);
        StreamArchive ar(s, StreamArchive::Direction::Load);
        while (ar.nextItem()) {
        }
        return s.tell() == payload.size();
    } catch (const PersistError&) {
        return false;
    }
}

std::string describeBlock(const std::vector<std::uint8_t>& p) {
    if (p.empty()) return {};
    // Text, with or without its NUL.
    std::size_t n = p.size();
    if (p.back() == 0) --n;
    bool text = true;
    for (std::size_t i = 0; i < n; ++i) text = text && printable(p[i]);
    auto quoted = [&](std::size_t from, std::size_t to) {
        std::string s = "\"";
        for (std::size_t i = from; i < to; ++i) {
            if (p[i] == '"' || p[i] == '\\') s += '\\';
            s += char(p[i]);
        }
        // Texts of a device stream are Windows-1252; they are shown as UTF-8.
        return kv::cp1252::toUtf8(s) + "\"";
    };
    if (text && (n > 0 || p.size() == 1)) return quoted(0, n);
    // An index byte followed by a name (source and preset names).
    bool indexed = p[0] < 0x20;
    for (std::size_t i = 1; i < n; ++i) indexed = indexed && printable(p[i]);
    if (indexed) return "#" + std::to_string(p[0]) + " " + quoted(1, n);
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < p.size() && i < 32; ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", p[i]);
        s += buf;
    }
    if (p.size() > 32) s += " ...";
    return s;
}

constexpr int kMaxDumpDepth = 32;

void dumpLevel(StreamArchive& ar, int depth, std::ostream& out) {
    const std::string indent(std::size_t(depth) * 2, ' ');
    while (ar.nextItem()) {
        std::uint16_t tag = ar.tag();
        out << indent << hex4(tag) << ' ' << ar.length();
        if (fixedWidth(tag)) {
            out << ' ' << ar.readValue() << '\n';
        } else if (lengthFieldWidth(tag)) {
            auto payload = ar.readBlock();
            // Device streams nest five levels deep; a crafted file could nest
            // far deeper, so beyond kMaxDumpDepth payloads are shown as bytes.
            if (depth < kMaxDumpDepth && isNestedSequence(payload)) {
                out << '\n';
                SpanStream inner(payload);
                StreamArchive sub(inner, StreamArchive::Direction::Load);
                dumpLevel(sub, depth + 1, out);
            } else {
                std::string v = describeBlock(payload);
                out << (v.empty() ? "" : " ") << v << '\n';
            }
        } else {
            out << '\n';
        }
    }
    out << indent << "FFFF\n";
}

int runDump(Args& a) {
    a.finish(1, 1);
    const std::string& path = a.pos(0);
    withFile(kv::mzatool::kMsgCannotRead, path, [&] {
        FileStream s(path, FileStream::Mode::Read);
        StreamArchive ar(s, StreamArchive::Direction::Load);
        dumpLevel(ar, 0, std::cout);
        if (s.tell() != s.size())
            std::cout << "(" << (s.size() - s.tell()) << " bytes after the end of the stream)\n";
    });
    return 0;
}

CommandRegistration regNew{{"stream new", "MZA1|K2210 -o FILE", "writes the data stream of a new device", runNew}};
CommandRegistration regDump{{"stream dump", "FILE", "prints the chunk tree of a device data stream", runDump}};
CommandRegistration regRoundtrip{
    {"stream roundtrip", "FILE -o OUT", "loads a device data stream and stores it again", runRoundtrip}};

}  // namespace
