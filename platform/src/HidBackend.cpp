/*
 * Chooses the HID backend: the simulator one for a non-empty socket path, otherwise
 * makeHidapiBackend's.
 */
#include "platform/HidBackend.h"

namespace kv::platform {

std::unique_ptr<HidBackend> makeHidBackend(const std::string& simulatorSocket) {
    if (!simulatorSocket.empty()) return makeSimulatorHidBackend(simulatorSocket);
    return makeHidapiBackend();
}

}  // namespace kv::platform
