// mzatool clipboard ...: buttons, macros and keypad pages in the designer's
// clipboard block, kept in a file, so that a script can copy a page from one
// house to another.
//
//   clipboard copy SYS.mza SLOT (--button N [--macro-only] | --page P)
//                  [--group G] -o FILE
//   clipboard paste SYS.mza SLOT (--button N | --page P) FILE [--group G]
//                  [--engineering] [--yes|--no]
//
// SLOT is the device's slot in the system file. N is a button slot 1-532 of
// group G (press, hold or double; press by default); with --macro-only, G may
// also be extra and N then ZONE:NUMBER. P is a page 0-6.
//
// Paste puts buttons and pages onto the page of button N or onto page P, as
// the designer's Paste does on the page it shows; a block holding a macro
// alone goes onto button N (Paste Macro). A block of the other device type
// is pasted only with --engineering. --yes and --no answer the questions a
// paste asks (the warning before buttons are overwritten, whether to take
// the zone setup with a page) and whether an older system file may be
// converted; without them the questions are asked on a terminal and answered
// No otherwise. "Options"/"Hide Paste Warning" is honoured as the designer
// does. A paste that is answered No or Cancel changes nothing and fails with
// the cancelled message; the device is saved into the system otherwise.
#include "Messages.h"
#include "SystemOptions.h"
#include "base/Cp1252.h"
#include "base/Progress.h"
#include "desktop/Settings.h"
#include "desktop/SettingsStore.h"
#include "model/ClipboardBlock.h"
#include "model/DeviceDocument.h"
#include "model/ModelMessages.h"
#include "model/SystemFile.h"
#include "tools/Args.h"
#include "tools/Command.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace {

using namespace kv::tools;
using namespace kv::model;

constexpr std::string_view kOptionsSubKey = "Options";
constexpr std::string_view kHidePasteWarningValue = "Hide Paste Warning";

enum class Answer { Ask, Yes, No };

Answer answerFlags(Args& a) {
    const bool yes = a.flag("--yes");
    const bool no = a.flag("--no");
    if (yes && no) throw UsageError("--yes and --no exclude each other");
    return yes ? Answer::Yes : no ? Answer::No : Answer::Ask;
}

// Yes from the flags, or from the terminal when there is one.
bool ask(Answer answer, const std::string& question) {
    if (answer != Answer::Ask) return answer == Answer::Yes;
    if (!::isatty(STDIN_FILENO)) return false;
    std::cerr << kv::cp1252::toUtf8(question) << " [y/N] " << std::flush;
    std::string reply;
    if (!std::getline(std::cin, reply)) return false;
    return reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes" || reply == "YES";
}

struct Place {
    std::optional<std::uint32_t> button;  // --button N (key 254) ...
    std::optional<ButtonAddress> address;  // ... as an address of group G
    std::optional<int> page;              // --page P
};

Place parsePlace(Args& a, const std::string& group) {
    Place p;
    const auto button = a.option("--button");
    const auto page = a.option("--page");
    if (button.has_value() == page.has_value()) throw UsageError("give either --button N or --page P");
    if (page) p.page = int(parseNumber(*page, "page", 0, kPageCount - 1));
    if (button) {
        p.address = parseButtonAddress(group, *button);
        if (p.address->key == kButtonGroupKey) p.button = p.address->number;
    }
    return p;
}

int pageOf(std::uint32_t button) { return int((button - 1) / kKeysPerPage); }

void writeBlockFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {path},
                                     std::error_code(errno, std::generic_category()).message());
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.flush();
    if (!out) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {path});
}

std::string describe(const ClipboardBlock& b) {
    switch (b.kind) {
    case ClipboardKind::Macro:
        return "a macro of " + std::to_string(b.macro.count) + (b.macro.count == 1 ? " step" : " steps");
    case ClipboardKind::KeypadPage: return "a keypad page of " + std::to_string(b.slots.size()) + " slots";
    default:
        return std::to_string(b.slots.size()) + (b.slots.size() == 1 ? " button" : " buttons") +
               (b.kind == ClipboardKind::ButtonWithMacro ? " with macros" : "");
    }
}

int runCopy(Args& a) {
    const auto out = a.option("-o");
    const bool macroOnly = a.flag("--macro-only");
    const std::string group = a.option("--group", "press");
    const Place place = parsePlace(a, group);
    a.finish(2, 2);
    if (!out) throw UsageError("missing -o FILE");
    if (macroOnly && !place.address) throw UsageError("--macro-only copies the macro of one --button");
    if (place.address && !place.button && !macroOnly) throw UsageError("only a macro is copied from an extra command");

    const DeviceData device = kv::tools::readDevice(a.pos(0), parseSlot(a.pos(1)));
    ClipboardBlock block;
    if (place.page) {
        block = copyKeypadPage(device, *place.page);
    } else if (macroOnly) {
        const ButtonAddress& at = *place.address;
        block = copyMacro(device, {at.group, at.key, at.number}, place.button ? pageOf(*place.button) : 0);
    } else {
        const std::uint32_t buttons[] = {*place.button};
        block = copyButtons(device, place.address->group, buttons, true, pageOf(*place.button));
    }
    writeBlockFile(*out, block.bytes());
    std::cout << "copied " << describe(block) << "\n";
    return 0;
}

int runPaste(Args& a) {
    const bool engineering = a.flag("--engineering");
    const Answer answer = answerFlags(a);
    const std::string group = a.option("--group", "press");
    const Place place = parsePlace(a, group);
    a.finish(3, 3);
    if (place.address && !place.button) throw UsageError("paste onto a button of press, hold or double");
    const std::string& path = a.pos(0);
    const int slot = parseSlot(a.pos(1));
    const ClipboardBlock block = ClipboardBlock::parse(readInputFile(a.pos(2)));

    kv::desktop::SettingsStore store;
    const kv::desktop::Settings settings(store, std::string(kv::desktop::kDesignerProgramKey));
    PasteQuestions questions;
    questions.hidePasteWarning = settings.ReadSettingInt(kOptionsSubKey, kHidePasteWarningValue, 0, false) != 0;
    questions.pasteWarning = [&](const std::string& text) { return PasteWarningReply{ask(answer, text), false}; };
    questions.pasteZoneSetup = [&](const std::string& text) {
        return ask(answer, text) ? PasteAnswer::Yes : PasteAnswer::Cancel;
    };
    const ConfirmConversion convert = [&](const std::string& text) { return ask(answer, text); };

    PasteResult result;
    kv::tools::editDevice(path, slot, convert, [&](DeviceData& device) {
        DeviceDocument document(std::move(device));
        if (block.kind == ClipboardKind::Macro) {
            if (!place.button) throw modelError(kMsgMacroNeedsButton);
            pasteMacro(document, block, {place.address->group, kButtonGroupKey, *place.button}, engineering);
            result.pasted = true;
        } else {
            PasteTarget target;
            target.page = place.page ? *place.page : pageOf(*place.button);
            target.group = place.address ? place.address->group : std::string(kGroupPress);
            target.engineeringMode = engineering;
            result = paste(document, block, target, questions);
        }
        if (!result.pasted) throw kv::Cancelled();
        device = document.device();
        return document.modified();
    });
    std::cout << "pasted " << describe(block) << (result.zone >= 0 ? " with the zone setup" : "") << "\n";
    return 0;
}

CommandRegistration regCopy{{"clipboard copy",
                             "SYS.mza SLOT (--button N [--macro-only] | --page P) [--group G] -o FILE",
                             "copies a button, its macro or a keypad page into a clipboard block file", runCopy}};
CommandRegistration regPaste{{"clipboard paste",
                              "SYS.mza SLOT (--button N | --page P) FILE [--group G] [--engineering] [--yes|--no]",
                              "pastes a clipboard block file onto a page or button and saves the device", runPaste}};

}  // namespace
