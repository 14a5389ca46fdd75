// The typical design the image and transfer benchmarks measure: an MZA1 with
// 320 macros of one to six steps (delays, internal commands, IR codes drawn
// from 40 NEC-like codes), the same every run.
#pragma once

#include "model/DeviceData.h"
#include "model/SampleDevices.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kv::bench {

inline kv::model::DeviceData typicalDesign() {
    kv::model::DeviceData d = kv::model::newDevice(kv::model::kDeviceTypeMZA1);
    std::mt19937 rng(42);
    std::vector<kv::model::CodeObject> codes;
    for (int c = 0; c < 40; ++c)
        codes.push_back(kv::model::necCodeObject(std::uint8_t(c / 10), std::uint8_t(c), "Maker", "TV", "M" + std::to_string(c / 10),
                                             "F" + std::to_string(c)));
    auto irStep = [&] {
        kv::model::MacroStep s(kv::model::kStepLibrary, {0, 0, 0, 0, 0, 0, 0});
        s.code = std::make_unique<kv::model::CodeObject>(codes[rng() % codes.size()]);
        return s;
    };
    int made = 0;
    for (std::size_t g = 0; g < 3; ++g) {
        for (std::uint32_t slot = 1; slot <= 532 && made < 320; slot += 2, ++made) {
            auto m = std::make_unique<kv::model::Macro>();
            const int steps = 1 + int(rng() % 6);
            for (int k = 0; k < steps; ++k) {
                switch (rng() % 4) {
                case 0: m->append(kv::model::MacroStep(kv::model::kStepDelay, {0, std::uint8_t(1 + rng() % 9)})); break;
                case 1: m->append(kv::model::MacroStep(kv::model::kStepInternal, {2, 255, 253, 0x83, 0, 0})); break;
                default: m->append(irStep()); break;
                }
            }
            d.groups[g].find(254, slot)->macro = std::move(m);
        }
    }
    return d;
}

}  // namespace kv::bench
