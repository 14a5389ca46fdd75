// The hidapi (hidraw) backend: a thin wrapper, since it only runs against
// real units. hidapi keeps global state that hid_init sets up; it is called
// once before any other use so that devices may be opened from several
// threads.
#include "platform/HidBackend.h"
#include "platform/Messages.h"

#include <hidapi.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace kv::platform {
namespace {

// hidapi reports its errors as wide strings; they are plain ASCII text in
// practice, anything else is shown as '?'.
std::string narrow(const wchar_t* w) {
    // Each wide character from 1 to 0x7F is copied as one char and any other becomes '?', so a
    // character 0xE9 turns into '?'. A null pointer gives an empty string.
    std::string s;
    if (!w) return s;
    for (; *w; ++w) s += (*w > 0 && *w < 0x80) ? char(*w) : '?';
    return s;
}

// The path becomes the message's only argument, and only when it is not empty; the enumerate
// failure passes an empty path and so formats with no argument. The cause text is attached
// separately.
MessageError hidError(int id, const std::string& path, std::string cause) {
    std::vector<MessageArg> args;
    if (!path.empty()) args.emplace_back(path);
    return MessageError(platformMessages(), Message(id, std::move(args), std::move(cause)));
}

// std::call_once runs hid_init once even when several threads arrive together. Its result stays in
// rc, so after a failed init every later call throws the same error instead of trying again.
void initOnce() {
    static std::once_flag once;
    static int rc = 0;
    std::call_once(once, [] { rc = hid_init(); });
    if (rc != 0) throw hidError(kMsgHidCannotEnumerate, {}, narrow(hid_error(nullptr)));
}

class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(std::string path, hid_device* dev) : HidDevice(std::move(path)), dev_(dev) {}
    // The device owns the handle that hid_open_path returned and closes it when destroyed.
    ~HidapiDevice() override { hid_close(dev_); }

    std::size_t write(ByteSpan report) override {
        // hid_write returns the byte count or a negative value on failure; the count is passed on
        // as it is, so a short write shows only in the result.
        const int n = hid_write(dev_, report.data(), report.size());
        if (n < 0) throw hidError(kMsgHidCannotWrite, path(), narrow(hid_error(dev_)));
        return std::size_t(n);
    }

    std::size_t getFeatureReport(std::uint8_t reportId, std::span<std::uint8_t> buffer) override {
        if (buffer.empty()) throw hidError(kMsgHidCannotRead, path(), "no room for the report");
        // hidapi reads the report id from the first byte of the buffer, so the buffer needs at
        // least that byte. A result of zero counts as a failure, just like a negative one.
        buffer[0] = reportId;
        const int n = hid_get_feature_report(dev_, buffer.data(), buffer.size());
        if (n <= 0) throw hidError(kMsgHidCannotRead, path(), narrow(hid_error(dev_)));
        return std::size_t(n);
    }

    std::size_t readInput(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> timeout) override {
        int ms = -1;
        // No timeout becomes -1, which makes hid_read_timeout wait without limit. A negative
        // duration is clamped to 0 and one above INT_MAX to INT_MAX: -5 ms gives 0, 2500 ms gives
        // 2500. A result of 0 means nothing arrived in time.
        if (timeout) ms = timeout->count() > INT_MAX ? INT_MAX : int(std::max<long long>(0, timeout->count()));
        const int n = hid_read_timeout(dev_, buffer.data(), buffer.size(), ms);
        if (n < 0) throw hidError(kMsgHidCannotRead, path(), narrow(hid_error(dev_)));
        return std::size_t(n);
    }

private:
    hid_device* dev_;
};

class HidapiBackend final : public HidBackend {
public:
    std::vector<HidDeviceInfo> enumerate() override {
        initOnce();
        std::vector<HidDeviceInfo> out;
        // Vendor and product 0 ask for every device. The list is copied into owned values and
        // freed before returning, and a missing path becomes an empty string.
        hid_device_info* list = hid_enumerate(0, 0);
        for (const hid_device_info* d = list; d; d = d->next) {
            HidDeviceInfo info;
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.release = d->release_number;
            info.path = d->path ? d->path : "";
            out.push_back(std::move(info));
        }
        hid_free_enumeration(list);
        return out;
    }

    std::unique_ptr<HidDevice> open(const std::string& path) override {
        initOnce();
        hid_device* dev = hid_open_path(path.c_str());
        // A failed open has no device handle, so the error text is read with a null one.
        if (!dev) throw hidError(kMsgHidCannotOpen, path, narrow(hid_error(nullptr)));
        return std::make_unique<HidapiDevice>(path, dev);
    }
};

}  // namespace

std::unique_ptr<HidBackend> makeHidapiBackend() { return std::make_unique<HidapiBackend>(); }

}  // namespace kv::platform
