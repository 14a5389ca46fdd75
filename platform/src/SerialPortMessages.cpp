#include "platform/Messages.h"

namespace kv::platform {
namespace {

// Numbers 60340-60369.
constexpr MessageText kTexts[] = {
    {60340, MessageKind::Error, "placeholder"},
};

}  // namespace

std::span<const MessageText> serialPortMessageTexts() { return kTexts; }

}  // namespace kv::platform
