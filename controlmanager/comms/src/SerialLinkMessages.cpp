#include "comms/Messages.h"

namespace kv::comms {
namespace {

// Numbers 60810-60849.
constexpr MessageText kTexts[] = {
    {60810, MessageKind::Warning, "Unable to determine device type."},
};

}  // namespace

std::span<const MessageText> serialLinkMessageTexts() { return kTexts; }

}  // namespace kv::comms
