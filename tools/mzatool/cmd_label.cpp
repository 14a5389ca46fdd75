// mzatool label ...: the texts shown on the keys of a device.
//
//   label set SYS.mza SLOT GROUP BUTTON TEXT [--yes|--no]
//   label get SYS.mza SLOT GROUP BUTTON
//
// GROUP and BUTTON as for `macro`. Setting a text on a button that has no
// slot yet adds an empty slot carrying it; an empty TEXT clears the text and
// leaves the macro alone. The text is stored in Windows-1252; a character it
// cannot hold is refused.
#include "Messages.h"
#include "SystemOptions.h"
#include "base/Cp1252.h"
#include "model/SystemFile.h"
#include "tools/Args.h"
#include "tools/Command.h"

#include <iostream>

namespace {

using namespace kv::tools;
using namespace kv::model;

const std::string kAddress = "SYS.mza SLOT press|hold|double|extra BUTTON|ZONE:NUMBER";

int runSet(Args& a) {
    const auto confirm = conversionAnswer(a);
    a.finish(5, 5);
    const int slot = parseSlot(a.pos(1));
    const ButtonAddress at = parseButtonAddress(a.pos(2), a.pos(3));
    const std::string text = storedName(a.pos(4), "key text");
    kv::tools::editDevice(a.pos(0), slot, confirm, [&](DeviceData& device) {
        CommandGroup* group = device.group(at.group);
        if (!group) throw kv::mzatool::toolError(kv::mzatool::kMsgNoSuchSlot, {at.number, at.group});
        if (CommandSlot* s = group->find(at.key, at.number)) {
            if (s->text == text) return false;
            s->text = text;
        } else {
            if (text.empty()) return false;
            group->slots.emplace_back(at.key, at.number, text);
        }
        return true;
    });
    return 0;
}

int runGet(Args& a) {
    a.finish(4, 4);
    const int slot = parseSlot(a.pos(1));
    const ButtonAddress at = parseButtonAddress(a.pos(2), a.pos(3));
    const DeviceData device = kv::tools::readDevice(a.pos(0), slot);
    const CommandGroup* group = device.group(at.group);
    const CommandSlot* s = group ? group->find(at.key, at.number) : nullptr;
    if (!s) throw kv::mzatool::toolError(kv::mzatool::kMsgNoSuchSlot, {at.number, at.group});
    std::cout << kv::cp1252::toUtf8(s->text) << "\n";
    return 0;
}

CommandRegistration regSet{{"label set", kAddress + " TEXT [--yes|--no]", "sets the text shown on a key", runSet}};
CommandRegistration regGet{{"label get", kAddress, "prints the text shown on a key", runGet}};

}  // namespace
