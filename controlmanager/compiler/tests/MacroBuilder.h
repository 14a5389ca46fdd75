// Small builders of stored macros for the compiler tests: each returns the
// stored steps of one editing construct, block counts filled in as the macro
// editor stores them.
#pragma once

#include "compiler/MacroCompiler.h"
#include "model/DeviceData.h"

#include <map>
#include <stdexcept>
#include <vector>

namespace kv::compiler::test {

using Steps = std::vector<model::MacroStep>;

// An IR code object whose bytes depend on `id`, so different ids give
// different codes.
inline model::CodeObject irCode(int id) {
    // Two durations make a 6-byte table followed by the four-entry sequence 1, 2, 1, 2; the
    // function name varies with id as well.
    model::CodeObject c;
    c.period = 26300;
    c.categoryCount = 2;
    c.repeatStart = 2;
    c.repeatLength = 2;
    c.codeKind = 1;
    c.function = "F" + std::to_string(id);
    // Durations 560 us and 2048 - 2 * id us.
    c.code = {0xA0, 0xFB, 0x00, std::uint8_t(4 * id), 0xF0, 0x00, 1, 2, 1, 2};
    return c;
}

inline model::MacroStep ir(int id, std::uint8_t output = 0, std::uint8_t target = 0, bool repeat = false) {
    model::MacroStep s;
    s.kind = model::kStepLibrary;
    // The three data bytes are set at their model positions, and the step owns its code object.
    s.data[model::kLibraryRepeatFlagByte] = repeat ? 1 : 0;
    s.data[model::kLibraryOutputByte] = output;
    s.data[model::kLibraryTargetByte] = target;
    s.code = std::make_unique<model::CodeObject>(irCode(id));
    return s;
}

// Data bytes are filled in order from byte 0; bytes not given keep their default.
inline model::MacroStep step(std::uint32_t kind, std::initializer_list<std::uint8_t> data = {}) {
    model::MacroStep s;
    s.kind = kind;
    std::size_t k = 0;
    for (auto b : data) s.data[k++] = b;
    return s;
}

inline Steps join(std::initializer_list<Steps> parts) {
    Steps out;
    for (const auto& p : parts)
        for (const auto& s : p) out.push_back(s);
    return out;
}

inline Steps one(model::MacroStep s) {
    Steps out;
    out.push_back(std::move(s));
    return out;
}

// The toggle head (data {2}) is followed directly by the two IR steps.
inline Steps toggle(int a, int b) { return join({one(step(model::kStepToggle, {2})), one(ir(a)), one(ir(b))}); }

// Byte 2 of the head is the body's step count, so the body must already be flat steps; a nested
// block counts all of its own steps.
inline Steps repeat(std::uint8_t mode, std::uint8_t times, const Steps& body) {
    return join({one(step(model::kStepRepeat, {mode, times, std::uint8_t(body.size())})), body});
}

// Byte 3 holds the then and else step counts added together and byte 4 the then count; byte 1 is
// written as 253. The then steps come before the else steps.
inline Steps statusTest(std::uint8_t condition, const Steps& thenPart, const Steps& elsePart) {
    return join({one(step(model::kStepStatusTest, {condition, 253, 0, std::uint8_t(thenPart.size() + elsePart.size()),
                                                   std::uint8_t(thenPart.size())})),
                 thenPart, elsePart});
}

// Here the counts sit in bytes 1 and 2 and the time in bytes 3 and 4, the same counting as
// statusTest.
inline Steps buttonTest(std::uint8_t variant, std::uint8_t secs, std::uint8_t tenths, const Steps& thenPart,
                        const Steps& elsePart) {
    return join({one(step(model::kStepButtonTest, {variant, std::uint8_t(thenPart.size() + elsePart.size()),
                                                   std::uint8_t(thenPart.size()), secs, tenths})),
                 thenPart, elsePart});
}

// Past kMacroCapacity steps it throws std::length_error rather than writing beyond the fixed step
// array.
inline model::Macro macroOf(const Steps& steps) {
    model::Macro m;
    for (const auto& s : steps) {
        if (m.count == model::kMacroCapacity) throw std::length_error("test macro longer than 64 steps");
        m.steps[std::size_t(m.count)] = s;
        ++m.count;
    }
    return m;
}

// Numbers distinct code objects from 0 in the order first seen.
class NumberingResolver : public IrCodeResolver {
public:
    // Equal code objects get the same number by a linear search: ir(1), ir(2), ir(1) resolve to 0,
    // 1, 0.
    std::uint16_t resolve(const model::CodeObject& code) override {
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == code) return std::uint16_t(i);
        seen.push_back(code);
        return std::uint16_t(seen.size() - 1);
    }
    std::vector<model::CodeObject> seen;
};

// A fresh resolver per call, so numbering restarts at 0 for each compiled macro.
inline Bytes compile(const Steps& steps) {
    NumberingResolver r;
    return CompileMacro(macroOf(steps), r);
}

}  // namespace kv::compiler::test
