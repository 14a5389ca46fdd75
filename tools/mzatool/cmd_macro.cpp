// mzatool macro ... and rs232 ...: the macros of a device in their text form,
// and the RS-232 string escapes.
//
//   macro set SYS.mza SLOT GROUP BUTTON [--library LIB] < SCRIPT
//   macro get|show|clear SYS.mza SLOT GROUP BUTTON
//   rs232 parse [--hex] TEXT
//   rs232 format [--hex] [--radix 10] HEXBYTES
//
// SLOT is the device's slot in the system file; GROUP is press, hold, double
// or extra. For press, hold and double BUTTON is the button slot 1-532; for
// extra it is ZONE:NUMBER (zone 1-6, number 0-199).
//
// `set` and `clear` take --yes or --no to answer whether an older system
// file may be converted. `set` checks the macro as closing the macro editor with OK does (the step
// limit of the slot, the toggle rules, the Stop Macro warnings, the repeat
// property), answering every question with "return to the editor": a macro
// that breaks a rule is refused with the editor's message and the file is
// left as it was. An empty script removes the slot's macro.
#include "Messages.h"
#include "compiler/MacroCompiler.h"
#include "libaccess/FunctionSource.h"
#include "libaccess/LibraryAccess.h"
#include "model/MacroMessages.h"
#include "model/MacroText.h"
#include "model/ModelMessages.h"
#include "model/Rs232Escapes.h"
#include "model/SystemFile.h"
#include "SystemOptions.h"
#include "tools/BusyFiles.h"
#include "tools/BusyWait.h"
#include "tools/Args.h"
#include "tools/Command.h"

#include <cctype>
#include <iostream>
#include <iterator>
#include <memory>

namespace {

using namespace kv::tools;
using namespace kv::model;

using SlotAddress = ButtonAddress;

struct Target {
    std::string path;
    int slot;
    SlotAddress address;
};

Target parseTarget(Args& a) {
    const int slot = parseSlot(a.pos(1));
    return {a.pos(0), slot, parseButtonAddress(a.pos(2), a.pos(3))};
}

CommandSlot& findSlot(DeviceData& device, const SlotAddress& at) {
    CommandGroup* g = device.group(at.group);
    CommandSlot* s = g ? g->find(at.key, at.number) : nullptr;
    if (!s) throw kv::mzatool::toolError(kv::mzatool::kMsgNoSuchSlot, {at.number, at.group});
    return *s;
}

const CommandSlot& findSlot(const DeviceData& device, const SlotAddress& at) {
    return findSlot(const_cast<DeviceData&>(device), at);
}

int runSet(Args& a) {
    const auto libPath = a.option("--library");
    const auto confirm = conversionAnswer(a);
    a.finish(4, 4);
    const Target t = parseTarget(a);
    const std::string script{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};

    LibraryCodeSource source;
    if (libPath)
        source = kv::libaccess::librarySource(kv::tools::retryWhileBusy(
            [&] { return kv::libaccess::openForReading(*libPath); },
            [&](const std::exception& e) { return kv::tools::libraryBusy(e, *libPath, false); }));
    const EditList list = readMacroText(script, source);

    kv::tools::editDevice(t.path, t.slot, confirm, [&](DeviceData& device) {
        CommandSlot& slot = findSlot(device, t.address);
        // A macro the controller cannot hold is refused here, not first when
        // the image is built.
        Macro checked = checkedMacroForSaving(list, slot.macroLimit(), kv::compiler::CompilerFitCheck());
        if (list.empty()) {
            const bool had = slot.macro != nullptr;
            slot.macro.reset();
            return had;
        }
        slot.macro = std::make_unique<Macro>(std::move(checked));
        return true;
    });
    return 0;
}

// Prints the macro at the place the arguments name, as `format` writes it;
// nothing for a slot without a macro.
int printMacro(Args& a, std::string (*format)(const Macro&)) {
    a.finish(4, 4);
    const Target t = parseTarget(a);
    const DeviceData device = kv::tools::readDevice(t.path, t.slot);
    const CommandSlot& slot = findSlot(device, t.address);
    if (slot.macro) std::cout << format(*slot.macro);
    return 0;
}

int runGet(Args& a) { return printMacro(a, writeMacroText); }
int runShow(Args& a) { return printMacro(a, showMacro); }

int runClear(Args& a) {
    const auto confirm = conversionAnswer(a);
    a.finish(4, 4);
    const Target t = parseTarget(a);
    kv::tools::editDevice(t.path, t.slot, confirm, [&](DeviceData& device) {
        CommandSlot& slot = findSlot(device, t.address);
        const bool had = slot.macro != nullptr;
        slot.macro.reset();
        return had;
    });
    return 0;
}

int runRs232Parse(Args& a) {
    const bool hex = a.flag("--hex");
    a.finish(1, 1);
    const auto r = parseRs232Text(a.pos(0), hex ? Rs232TextForm::Hex : Rs232TextForm::Escaped);
    if (!r.ok())
        throw kv::MessageError(kv::model::modelMessages(),
                               kv::Message(r.messageId, {r.values.begin(), r.values.end()},
                                           "at character " + std::to_string(r.offset)));
    std::cout << formatRs232Text(r.bytes, Rs232TextForm::Hex) << "\n";
    return 0;
}

// The bytes given to `rs232 format`: pairs of hexadecimal digits, words
// separated by white space. Unlike the editor's hex field, which skips
// anything else and drops a lone final digit, a typo here is an error that
// names the character (counted from 1 over the words joined by one space).
void checkHexBytes(const std::string& text) {
    std::size_t wordDigits = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            ++wordDigits;
            continue;
        }
        if (c != ' ' && c != '\t') {
            const std::string shown = std::isprint(static_cast<unsigned char>(c))
                                          ? std::string("'") + c + "'"
                                          : "byte " + std::to_string(int(static_cast<unsigned char>(c)));
            throw kv::mzatool::toolError(kv::mzatool::kMsgNotHexDigit, {shown, i + 1});
        }
        if (wordDigits % 2 != 0)
            throw kv::mzatool::toolError(kv::mzatool::kMsgOddHexDigits, {i});
        wordDigits = 0;
    }
}

int runRs232Format(Args& a) {
    const bool hex = a.flag("--hex");
    const int radix = int(parseNumber(a.option("--radix", "16"), "radix", 10, 16));
    if (radix != 10 && radix != 16) throw UsageError("radix is 10 or 16");
    a.finish(0, kRs232MaxBytes);
    std::string digits;
    for (const auto& p : a.positional()) digits += (digits.empty() ? "" : " ") + p;
    checkHexBytes(digits);
    const auto r = parseRs232Text(digits, Rs232TextForm::Hex);
    if (!r.ok())
        throw kv::MessageError(kv::model::modelMessages(),
                               kv::Message(r.messageId, {r.values.begin(), r.values.end()},
                                           "at character " + std::to_string(r.offset)));
    std::cout << formatRs232Text(r.bytes, hex ? Rs232TextForm::Hex : Rs232TextForm::Escaped, radix) << "\n";
    return 0;
}

const std::string kAddress = "SYS.mza SLOT press|hold|double|extra BUTTON|ZONE:NUMBER";

CommandRegistration regSet{{"macro set", kAddress + " [--library LIB] [--yes|--no] < SCRIPT",
                            "checks a macro text and stores it in a button or extra command", runSet}};
CommandRegistration regGet{{"macro get", kAddress, "prints a macro in its text form", runGet}};
CommandRegistration regShow{{"macro show", kAddress, "prints a macro's steps as the macro editor lists them", runShow}};
CommandRegistration regClear{{"macro clear", kAddress + " [--yes|--no]", "removes the macro of a button or extra command", runClear}};
CommandRegistration regParse{{"rs232 parse", "[--hex] TEXT", "prints the bytes of an RS-232 string as hex pairs",
                              runRs232Parse}};
CommandRegistration regFormat{{"rs232 format", "[--hex] [--radix 10] HEXBYTES",
                               "prints bytes as RS-232 escaped text (or hex)", runRs232Format}};

}  // namespace
