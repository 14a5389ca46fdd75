// Fuzzes the host side of the serial link with whatever a device might
// answer. The first input byte picks the case: the identification parser on
// the rest (0), a receive of command 17 whose answer is the rest, then its
// result parsed as an identification block (1), or a send of 300 bytes
// whose replies are the rest (2); bits 2-3 pick the speed setting. Every
// input must end in a result or a MessageError, never read past its data.
//
// The fake line never waits: a read past the end of the input is a
// time-out at once.
#include "comms/SerialLink.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class FakeLine : public kv::platform::ByteLine {
public:
    explicit FakeLine(kv::ByteSpan answers) : answers_(answers) {}
    std::size_t read(std::uint8_t* data, std::size_t n) override {
        const std::size_t take = std::min(n, answers_.size() - pos_);
        if (take) std::memcpy(data, answers_.data() + pos_, take);
        pos_ += take;
        return take;
    }
    std::size_t write(const std::uint8_t*, std::size_t n) override { return n; }
    void setSpeed(int) override {}
    void setTimeouts(std::chrono::milliseconds, std::chrono::milliseconds) override {}
    void purge() override {}
    void pause(std::chrono::milliseconds) override {}

private:
    kv::ByteSpan answers_;
    std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const kv::ByteSpan rest(data + 1, size - 1);
    try {
        switch (selector % 3) {
        case 0:
            kv::comms::parseIdentification(rest, "fuzz");
            break;
        case 1: {
            kv::comms::SerialLink link(std::make_unique<FakeLine>(rest), 1, nullptr);
            link.setSpeedOverride((selector >> 2) % 3);
            const kv::Bytes block = link.receiveBlock(kv::comms::kCmdIdentify);
            if (block.size() > 0xFFFF) __builtin_trap();
            kv::comms::parseIdentification(block, "fuzz");
            break;
        }
        default: {
            kv::comms::SerialLink link(std::make_unique<FakeLine>(rest), 1, nullptr);
            link.setSpeedOverride((selector >> 2) % 3);
            kv::Bytes payload(300);
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = std::uint8_t(i);
            link.sendBlock(kv::comms::kCmdSendBank, payload, 1);
            break;
        }
        }
    } catch (const kv::MessageError&) {
        // LinkError, an identification refused, or a cancel: all expected.
    }
    return 0;
}
