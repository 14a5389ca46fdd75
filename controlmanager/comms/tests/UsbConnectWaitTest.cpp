// Waiting for a unit to be plugged in, against korvane-sim started while the
// wait is already running.
#include "comms/UsbConnectWait.h"
#include "comms/UsbHidManager.h"

#include "testsupport/SimProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <future>

namespace kv::comms {
namespace {

using namespace std::chrono_literals;

// Both ids pair the shared vendor id with a product id, and the test compares the result's product
// and vendor ids one field at a time.
constexpr UsbDeviceId kController{kUsbVendorId, kUsbProductMza1};
constexpr UsbDeviceId kKeypad{kUsbVendorId, kUsbProductK2210};

// The wait is started before the simulator and must still be running after 200 ms, so each case
// proves it notices a unit that appears later. In the second case the simulator has no controller,
// so the keypad, given as the alternative, is what comes back.
TEST(UsbConnectWait, SeesAUnitThatArrivesAfterItStarted) {
    struct Case {
        std::vector<std::string> units;
        std::optional<UsbDeviceId> alternative;
        UsbDeviceId found;
    } const cases[] = {
        {{}, std::nullopt, kController},
        {{"--no-controller"}, kKeypad, kKeypad},  // the second pair of the firmware update
    };
    for (const Case& c : cases) {
        TempDir dir("usbwait");
        const std::string socket = dir.file("hid.sock");
        auto backend = platform::makeSimulatorHidBackend(socket);
        UsbConnectWait waiting(*backend, 50ms);
        // The wait runs on its own thread because the test thread has to start the simulator while
        // it blocks; the lambda captures by reference, and every case calls get() before its
        // locals go out of scope.
        auto result = std::async(std::launch::async, [&] { return waiting.wait(kController, c.alternative); });
        EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);  // nothing there yet

        std::vector<std::string> args{"--hid-socket", socket};
        args.insert(args.end(), c.units.begin(), c.units.end());
        // The simulator gets the same socket path the backend was made with; otherwise the wait
        // could never see it.
        test::SimProcess sim(KV_SIM, args);
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        const auto found = result.get();
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->productId, c.found.productId);
        EXPECT_EQ(found->vendorId, c.found.vendorId);
    }
}

// No simulator is ever started here, so only cancel() can end the wait, and it must then return an
// empty optional.
TEST(UsbConnectWait, CancelEndsTheWaitAtOnce) {
    TempDir dir("usbwait");
    auto backend = platform::makeSimulatorHidBackend(dir.file("hid.sock"));
    UsbConnectWait waiting(*backend);
    auto result = std::async(std::launch::async, [&] { return waiting.wait(kController); });
    EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);
    waiting.cancel();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(result.get().has_value());
}

}  // namespace
}  // namespace kv::comms
