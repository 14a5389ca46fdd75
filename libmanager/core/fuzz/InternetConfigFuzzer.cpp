// Feeds arbitrary bytes to the configuration reader and checks that what it
// gives fits the widths the values are read into and that the protocol
// verdict agrees with the versions.
#include "codewell/internet/InternetConfig.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kv::codewell::internet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InternetConfig c = InternetConfig::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (c.motdFile.size() >= kUrlWidth || c.libIndex.size() >= kUrlWidth || c.libFilePrefix.size() >= kUrlWidth ||
        c.submitScript.size() >= kUrlWidth || c.submitHost.size() >= kHostWidth)
        __builtin_trap();
    const bool complete = c.complete();
    if (complete && (c.submitHost.empty() || c.minProtoVer == -1 || c.curProtoVer == -1)) __builtin_trap();
    if ((c.protocolCheck() == ProtocolCheck::MustUpdate) != (c.minProtoVer > kClientProtocolVersion)) __builtin_trap();
    if (c.usable() && protocolMessage(c.protocolCheck()) == 0 && c.curProtoVer > kClientProtocolVersion)
        __builtin_trap();
    return 0;
}
