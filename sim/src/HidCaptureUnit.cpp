// The simulated USB capture unit (13BD:1002), written from its description
// in sim/README.md.
//
// It keeps a mode set by the host's output reports (1 alignment, 2 learning,
// 3 idle, 5 send the capture). Input reports are made when the host reads:
// in alignment a status report every --align-every MS (50); in learning, --press-after MS
// after the mode was entered, a "button captured" report, and after command
// 5 the raw capture of --learn-code in data reports of up to 60 bytes.
#include "HidCaptureUnit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <poll.h>

namespace kv::sim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kReportLength = 65;
constexpr std::size_t kPayloadPerReport = 60;
constexpr std::size_t kRawCaptureSize = 1600;
constexpr milliseconds kHostCheck{20};  // how often a waiting read looks at the host's connection

// The receiver stretches each mark by about 40 us at the expense of the
// space after it.
constexpr std::uint32_t kStretchTicks = 80;

std::vector<std::uint32_t> necBits(std::uint32_t data) {
    std::vector<std::uint32_t> f{9000, 4500};
    for (int k = 0; k < 32; ++k) {
        f.push_back(560);
        f.push_back((data >> k) & 1 ? 1690 : 560);
    }
    f.push_back(560);
    return f;
}

// Pads a frame with its final space to `periodUs`.
void gapTo(std::vector<std::uint32_t>& f, std::uint32_t periodUs, std::uint32_t minimumGap) {
    std::uint32_t total = 0;
    for (auto v : f) total += v;
    f.push_back(std::max(minimumGap, periodUs > total ? periodUs - total : 0));
}

unsigned long number(const std::string& text) {
    std::size_t used = 0;
    const unsigned long v = std::stoul(text, &used, 0);
    if (used != text.size()) throw std::invalid_argument("not a number: " + text);
    return v;
}

std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, by);) out.push_back(part);
    return out;
}

}  // namespace

LearnCode parseLearnCode(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("a code is KIND:...");
    const std::string kind = text.substr(0, colon);
    const auto fields = split(text.substr(colon + 1), kind == "raw" ? ',' : ':');
    LearnCode c;
    if (kind == "nec" && fields.size() == 2) {
        const unsigned long addr = number(fields[0]), cmd = number(fields[1]);
        if (addr > 0xFFFF || cmd > 0xFF) throw std::invalid_argument("NEC address or command too large");
        // An 8-bit address is sent with its complement, a 16-bit one as it is.
        const std::uint32_t address = addr > 0xFF ? std::uint32_t(addr) : std::uint32_t(addr | ((~addr & 0xFF) << 8));
        c.once = necBits(address | std::uint32_t(cmd << 16) | std::uint32_t((~cmd & 0xFF) << 24));
        gapTo(c.once, 108000, 20000);
        c.repeat = {9000, 2250, 560};
        gapTo(c.repeat, 108000, 20000);
        c.minRepeat = 1;
    } else if (kind == "sircs" && fields.size() == 2) {
        const unsigned long addr = number(fields[0]), cmd = number(fields[1]);
        if (addr > 0x1F || cmd > 0x7F) throw std::invalid_argument("SIRCS address or command too large");
        const std::uint32_t bits = std::uint32_t(cmd | (addr << 7));
        c.repeat = {2400};
        for (int k = 0; k < 12; ++k) {
            c.repeat.push_back(600);
            c.repeat.push_back((bits >> k) & 1 ? 1200 : 600);
        }
        gapTo(c.repeat, 45000, 15000);
        c.minRepeat = 3;
    } else if (kind == "raw" && !fields.empty()) {
        for (const auto& f : fields) {
            const unsigned long us = number(f);
            if (us == 0 || us > 8000000) throw std::invalid_argument("a raw duration is 1 to 8000000 us");
            c.once.push_back(std::uint32_t(us));
        }
        if (c.once.size() % 2) c.once.push_back(20000);  // end on a space
    } else {
        throw std::invalid_argument("unknown code " + text);
    }
    return c;
}

std::uint16_t carrierCount(double kHz) {
    if (kHz <= 0) return 0;
    const double clocks = std::round(6000.0 / kHz);
    return clocks >= 65536 ? 1 : std::uint16_t(65536 - clocks);
}

namespace {

class HidCaptureUnit final : public HidUnit {
public:
    HidCaptureUnit(const Options& o, Log log) : o_(o), log_(std::move(log)), presses_(o.presses) {
        for (const auto& code : o.learnCodes) raws_.push_back(rawCapture(parseLearnCode(code)));
        failedRaw_ = failedCapture();
    }

    std::uint16_t outputReport(const Bytes& r) override {
        log_("W " + hexPrefix(r));
        if (r.size() != kReportLength || r[0] != 0) return 0;
        const auto now = Clock::now();
        switch (r[1]) {
        case 1:
            mode_ = Mode::Align;
            pending_.clear();
            nextAlign_ = now + milliseconds(o_.alignEveryMs);
            break;
        case 2:
            mode_ = Mode::Learn;
            pending_.clear();
            pressAt_.reset();
            if (o_.pressAfterMs >= 0 && presses_ != 0) pressAt_ = now + milliseconds(o_.pressAfterMs);
            break;
        case 3:
            mode_ = Mode::Idle;
            pending_.clear();
            break;
        case 5:
            if (captured_) queueCapture(captureOf(pressesMade_ - 1));
            captured_ = false;
            break;
        default: break;
        }
        changed_.notify_all();
        return std::uint16_t(r.size());
    }

    Bytes featureReport(const Bytes&) override { return {}; }

    Bytes inputReport(std::unique_lock<std::mutex>& lock, int fd, std::uint32_t ms) override {
        const auto deadline = ms == 0xFFFFFFFF ? Clock::time_point::max() : Clock::now() + milliseconds(ms);
        for (;;) {
            if (!pending_.empty()) {
                Bytes r = std::move(pending_.front());
                pending_.pop_front();
                if (r[1] == 6) {
                    log_("data " + std::to_string(r[2]));
                    if (o_.captureFault.kind == Options::CaptureFault::Unplug) unplug_ = true;
                }
                return r;
            }
            const auto now = Clock::now();
            const bool reporting = mode_ == Mode::Align && o_.alignEveryMs > 0;
            if (reporting && now >= nextAlign_) {
                nextAlign_ = now + milliseconds(o_.alignEveryMs);
                return alignmentReport();
            }
            if (mode_ == Mode::Learn && pressAt_ && now >= *pressAt_) {
                pressAt_.reset();
                if (presses_ > 0) --presses_;
                ++pressesMade_;
                captured_ = true;
                log_("press");
                return report(1);
            }
            if (now >= deadline) return {};
            auto wake = std::min(deadline, now + kHostCheck);
            if (reporting) wake = std::min(wake, nextAlign_);
            if (mode_ == Mode::Learn && pressAt_) wake = std::min(wake, *pressAt_);
            changed_.wait_until(lock, wake);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) return {};  // the host hung up or wants something else
        }
    }

    bool wantsUnplug() const override { return unplug_; }

private:
    enum class Mode { Idle, Align, Learn };

    static Bytes report(std::uint8_t type) {
        Bytes r(kReportLength, 0);
        r[1] = type;
        return r;
    }

    static std::string hexPrefix(const Bytes& r) {
        return hexBytes(ByteSpan(r.data(), std::min<std::size_t>(r.size(), 8)));
    }

    Bytes alignmentReport() const {
        Bytes r = report(2);
        const std::uint16_t count = carrierCount(o_.carrierKHz);
        r[2] = std::uint8_t(count >> 8);
        r[3] = std::uint8_t(count);
        r[4] = std::uint8_t(o_.alignFlags >= 0 ? o_.alignFlags : o_.carrierKHz > 0 ? 1 : 0);
        return r;
    }

    // What press `k` (from 0) captured: the codes in turn, or the capture
    // that cannot be learned when the learn-failed fault covers the press.
    const Bytes& captureOf(long k) const {
        const auto& f = o_.captureFault;
        if (f.kind == Options::CaptureFault::LearnFailed && (f.failedPress == 0 || f.failedPress == k + 1))
            return failedRaw_;
        return raws_[std::size_t(k) % raws_.size()];
    }

    void queueCapture(const Bytes& raw) {
        std::uint8_t seq = 0;
        for (std::size_t at = 0; at < raw.size(); at += kPayloadPerReport, ++seq) {
            const std::size_t n = std::min(kPayloadPerReport, raw.size() - at);
            Bytes r = report(6);
            r[2] = seq;
            r[3] = std::uint8_t(n);
            std::copy_n(raw.begin() + long(at), n, r.begin() + 4);
            if (o_.captureFault.kind == Options::CaptureFault::OutOfSequence && seq == 2) continue;
            pending_.push_back(std::move(r));
            if (o_.captureFault.kind == Options::CaptureFault::MissingReport) break;  // the rest never comes
        }
    }

    // The capture of one press of `c`: the items in ticks of 0.5 us, the end
    // marker and the flags byte, zero-filled.
    Bytes rawCapture(const LearnCode& c) const {
        const int frames = o_.frames > 0 ? o_.frames : c.once.empty() ? 3 : 4;
        std::vector<std::uint32_t> us = c.once;
        for (int i = c.once.empty() ? 0 : 1; i < frames && !c.repeat.empty(); ++i)
            us.insert(us.end(), c.repeat.begin(), c.repeat.end());
        std::vector<std::uint32_t> items;
        for (std::size_t i = 0; i < us.size(); ++i)
            items.push_back(i % 2 == 0 ? 2 * us[i] + kStretchTicks : 2 * us[i] - kStretchTicks);
        return packCapture(items);
    }

    // More distinct durations than a code may have.
    static Bytes failedCapture() {
        std::vector<std::uint32_t> items;
        double v = 200;
        for (int i = 0; i < 24; ++i, v *= 1.4) items.push_back(std::uint32_t(v));
        return packCapture(items);
    }

    static Bytes packCapture(const std::vector<std::uint32_t>& items) {
        Bytes b;
        for (auto v : items) {
            if (b.size() + 7 > kRawCaptureSize) break;
            b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
        }
        b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0x00});
        b.resize(kRawCaptureSize, 0);
        return b;
    }

    const Options o_;
    const Log log_;
    std::vector<Bytes> raws_;  // per --learn-code
    Bytes failedRaw_;
    std::condition_variable changed_;
    Mode mode_ = Mode::Idle;
    std::deque<Bytes> pending_;
    Clock::time_point nextAlign_{};
    std::optional<Clock::time_point> pressAt_;
    long presses_;
    long pressesMade_ = 0;
    bool captured_ = false;  // a press waits for command 5
    bool unplug_ = false;
};

}  // namespace

std::unique_ptr<HidUnit> makeHidCaptureUnit(const Options& options, HidUnit::Log log) {
    return std::make_unique<HidCaptureUnit>(options, std::move(log));
}

}  // namespace kv::sim
