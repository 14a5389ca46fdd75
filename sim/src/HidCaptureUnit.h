// The units behind the HID socket (sim/README.md), and the USB capture unit
// among them.
//
// The HID simulator keeps what every unit shares: the connections, the
// report counter, the faults of Options::faults and the unplugging. A
// `HidUnit` answers the reports themselves.
//
// Threads: every call comes from a connection's thread with the unit's lock
// held (the lock the simulator keeps for the device); inputReport may release
// it while it waits, and holds it again when it returns.
#pragma once

#include "Simulator.h"

#include "base/Bytes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kv::sim {

class HidUnit {
public:
    // One line for the unit's log (stderr with --verbose, reports.log in its
    // state folder); called with the lock held.
    using Log = std::function<void(const std::string&)>;

    virtual ~HidUnit() = default;
    // The stored state, at start.
    virtual void load() {}
    // An output report (report id first); returns how many bytes were taken.
    virtual std::uint16_t outputReport(const Bytes& report) = 0;
    // A feature report request (report id, u16 LE length); empty = refused.
    virtual Bytes featureReport(const Bytes& request) = 0;
    // The next input report within `ms` (0xFFFFFFFF: no limit), report id
    // first; empty when the time ran out, or the host's connection `fd` has
    // something else to say or went away.
    virtual Bytes inputReport(std::unique_lock<std::mutex>& lock, int fd, std::uint32_t ms) = 0;
    // True once the unit means to be unplugged (a fault of its own); the
    // simulator asks after each request.
    virtual bool wantsUnplug() const { return false; }
};

// The USB capture unit 13BD:1002 as the options describe it.
inline constexpr std::uint16_t kCaptureUnitProductId = 0x1002;
std::unique_ptr<HidUnit> makeHidCaptureUnit(const Options& options, HidUnit::Log log);

// --- Codes the capture units learn (HidCaptureUnit.cpp) ---------------------

// A code as a remote sends it while its button is held, in microseconds,
// mark first: `once` is sent at the press, `repeat` again and again after
// it.
struct LearnCode {
    std::vector<std::uint32_t> once;
    std::vector<std::uint32_t> repeat;
    int minRepeat = 0;
};
// "nec:ADDR:CMD", "sircs:ADDR:CMD" (12 bits) or "raw:US,US,..."; throws
// std::invalid_argument otherwise.
LearnCode parseLearnCode(const std::string& text);
// The unit's carrier count for a frequency (65536 minus the 6 MHz clocks of
// one period; 0 without a carrier).
std::uint16_t carrierCount(double kHz);

}  // namespace kv::sim
