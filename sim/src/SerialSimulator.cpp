#include "Simulator.h"

#include <stdexcept>

namespace kv::sim {

std::unique_ptr<Simulator> makeSerialSimulator(const Options&) {
    throw std::runtime_error("not built yet");
}

}  // namespace kv::sim
