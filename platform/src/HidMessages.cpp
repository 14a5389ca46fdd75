#include "platform/Messages.h"

namespace kv::platform {
namespace {

// Numbers 60370-60399.
constexpr MessageText kTexts[] = {
    {60370, MessageKind::Error, "placeholder"},
};

}  // namespace

std::span<const MessageText> hidMessageTexts() { return kTexts; }

}  // namespace kv::platform
