// Feeds arbitrary bytes to the USB capture manager as a stream of input
// reports (each a length byte and up to 65 bytes), the way its capture thread
// takes them: alignment reports through the alignment filter, data reports
// into a collection, and a finished collection through the analysis. Nothing
// may be written past the raw capture, and the suggested carrier period stays
// within its limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "capture/LearnedCodeAnalysis.h"
#include "capture/UsbCaptureManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::capture;
    usb::AlignmentFilter filter;
    usb::Collector collector;
    std::uint16_t period = 0;
    std::int64_t now = 0;
    bool collecting = false;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t wanted = data[pos++] % (usb::kInputReportSize + 1);
        const std::size_t n = std::min(wanted, size - pos);
        const kv::ByteSpan report(data + pos, n);
        pos += n;
        now += 7;
        const std::uint8_t type = n > 1 ? report[1] : 0;
        if (collecting) {
            if (collector.take(report)) {
                if (collector.filled() > kRawCaptureSize) std::abort();
                analyseCapture(kv::ByteSpan(collector.capture().data(), kRawCaptureSize), period);
                collecting = false;
            }
        } else if (type == usb::kCaptureComplete) {
            collector.start();
            collecting = true;
        } else if (type == usb::kAlignStatus && n >= 5) {
            auto notice = filter.update(std::uint16_t(report[2] << 8 | report[3]), report[4], now, period);
            if (period > 65500 || (notice && !(notice->frequencyKHz >= 0))) std::abort();
        }
    }
    return 0;
}
