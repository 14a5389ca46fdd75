// mzatool report ...: the macro report and the system configuration report.
//
//   report macro SYS.mza SLOT GROUP BUTTON [-o FILE.html] [--icons DIR]
//   report config SYS.mza [-o FILE.rtf]
//
// SLOT, GROUP and BUTTON name a button or extra command as the macro commands
// do. Without -o the report goes to a fresh file in the temporary folder
// ($TMPDIR or /tmp), as the designer writes it, and its path is printed.
// The macro report's icons are those installed with the suite unless
// --icons names another folder. The system file is opened read-only and
// never changed.
#include "Messages.h"
#include "SystemOptions.h"
#include "model/MacroSteps.h"
#include "model/SystemFile.h"
#include "reports/ConfigurationReport.h"
#include "reports/MacroReport.h"
#include "reports/ReportMessages.h"
#include "tools/Args.h"
#include "tools/Command.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

using namespace kv::tools;
using namespace kv::model;

void writeReportFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << bytes;
    if (out) out.close();
    if (!out)
        throw kv::MessageError(kv::reports::reportMessages(),
                               kv::Message(kv::reports::kMsgUnableToCreateReport, {}, path + ": " + std::strerror(errno)));
}

int runMacro(Args& a) {
    const auto out = a.option("-o");
    const std::string icons = a.option("--icons", kv::reports::reportIconFolder());
    a.finish(4, 4);
    const int slotIndex = parseSlot(a.pos(1));
    const ButtonAddress at = parseButtonAddress(a.pos(2), a.pos(3));
    const DeviceData device = kv::tools::readDevice(a.pos(0), slotIndex);
    const CommandGroup* g = device.group(at.group);
    const CommandSlot* slot = g ? g->find(at.key, at.number) : nullptr;
    if (!slot) throw kv::mzatool::toolError(kv::mzatool::kMsgNoSuchSlot, {at.number, at.group});
    if (!slot->macro || slot->macro->empty())
        throw kv::mzatool::toolError(kv::mzatool::kMsgSlotHasNoMacro, {a.pos(3), a.pos(2)});

    const EditList list = editListFromMacro(*slot->macro);
    if (out) {
        writeReportFile(*out, kv::reports::macroReportHtml(list, slot->text, icons));
    } else {
        std::cout << kv::reports::writeMacroReport(list, slot->text, icons, kv::reports::userTempFolder()) << "\n";
    }
    return 0;
}

int runConfig(Args& a) {
    const auto out = a.option("-o");
    a.finish(1, 1);
    const auto system = kv::tools::openSystem(a.pos(0), {}, SystemFile::Access::ReadOnly);
    const kv::reports::ConfigurationInput input = kv::reports::configurationOf(system);
    if (out) {
        kv::reports::writeConfigurationReportFile(input, *out);
    } else {
        std::cout << kv::reports::writeConfigurationReportTemp(input, kv::reports::userTempFolder()) << "\n";
    }
    return 0;
}

CommandRegistration regMacro{{"report macro", "SYS.mza SLOT GROUP BUTTON [-o FILE.html] [--icons DIR]",
                              "writes the macro report of a button (HTML)", runMacro}};
CommandRegistration regConfig{{"report config", "SYS.mza [-o FILE.rtf]",
                               "writes the system configuration report (RTF)", runConfig}};

}  // namespace
