// Feeds arbitrary bytes to the serial capture unit's transfer as the unit's
// answers over a line that never waits, then converts what arrived. The
// first byte chooses the "High Speed" value. The transfer must stay within
// its buffer and end at 4800 baud; a record that comes out must hold a code
// that fits var_data and the block it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "capture/KVOCode.h"
#include "capture/SerialCaptureManager.h"
#include "platform/SerialPort.h"

namespace {

class FuzzLine : public kv::platform::ByteLine {
public:
    FuzzLine(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(std::uint8_t* out, std::size_t n) override {
        std::size_t k = 0;
        for (; k < n && pos_ < size_; ++k) out[k] = data_[pos_++];
        return k;
    }
    std::size_t write(const std::uint8_t*, std::size_t n) override { return n; }
    void setSpeed(int baud) override { speed = baud; }
    void setTimeouts(std::chrono::milliseconds, std::chrono::milliseconds) override {}
    void purge() override {}
    void pause(std::chrono::milliseconds) override {}
    int speed = 4800;

private:
    const std::uint8_t* data_;
    std::size_t size_, pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::capture;
    if (size < 1) return 0;
    FuzzLine line(data + 1, size - 1);
    kv::Bytes buffer;
    int lastPercent = 0;
    const int r = serial::transferCode(line, data[0] % 4, buffer, [&](int p) {
        if (p <= lastPercent || p > 100) std::abort();
        lastPercent = p;
    });
    if (line.speed != 4800 || buffer.size() != serial::kTransferBufferSize) std::abort();
    if (r < serial::kTransferBadSums || r > int(serial::kTransferBufferSize)) std::abort();
    if (r <= 0) {
        // The converter on its own, over the raw input.
        if (auto c = serial::convertCodeBlock(kv::ByteSpan(data, size)); c && c->codeLength() > kVarDataSize)
            std::abort();
        return 0;
    }
    if (lastPercent != 100) std::abort();
    if (auto c = serial::convertCodeBlock(kv::ByteSpan(buffer.data(), std::size_t(r)))) {
        if (c->codeLength() > kVarDataSize || c->codeLength() + 15 > std::size_t(r)) std::abort();
    }
    return 0;
}
