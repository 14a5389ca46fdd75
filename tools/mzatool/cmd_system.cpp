// mzatool commands on system files (.mza): devices, directory and job info.
//
//   new SYS.mza [--force]
//   add SYS.mza --type MZA1|K2210 [--name NAME]        prints the slot taken
//   add SYS.mza --from OTHER.mza --slot N [--name NAME]  (Import Device)
//   duplicate SYS.mza SLOT --name NAME                 prints the slot taken
//   list SYS.mza [--json]  slot, used|free, type, model, name, saved, downloaded
//   rename SYS.mza SLOT NAME
//   delete SYS.mza SLOT
//   jobinfo SYS.mza [--set "Label=value"]... [--json]
//   export-stream SYS.mza SLOT -o FILE
//   import-stream SYS.mza SLOT FILE    the stream must be of the slot's device type
//
// Commands that write take --yes/--no for converting an older file
// (SystemOptions.h). Names on the command line and in the output are UTF-8;
// the file holds them as Windows-1252, and a name Windows-1252 cannot hold
// (or one with a control character) is refused rather than altered.
//
// JSON output (one object, names in UTF-8, times in seconds since 1970 or
// null for "never"):
//   list     {"slots": [{"slot": 0, "used": true, "type": 19, "model": "MZA1",
//              "name": "Lounge", "lastSaved": 1700000000, "lastDownloaded": null}, ...]}
//   jobinfo  {"Company Name": "...", "Company Phone": "...", ...}: every
//            field, in file order, keyed by its label without the colon
#include "SystemOptions.h"

#include "base/Cp1252.h"
#include "Messages.h"
#include "base/MessageError.h"
#include "model/ByteStream.h"
#include "model/DeviceStream.h"
#include "model/StreamArchive.h"
#include "model/SystemFile.h"
#include "model/SystemMessages.h"
#include "tools/Args.h"
#include "tools/Command.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

namespace kv::tools {

// Turns --yes or --no into the answer to every conversion question; without either, the question
// is asked on standard error. The question arrives as Windows-1252 text and is shown as UTF-8.
// Only y, Y, yes, Yes and YES accept, so an empty line or any other word declines. The same answer
// function also serves the transfer commands that open a system for writing.
kv::model::ConfirmConversion conversionAnswer(Args& a) {
    bool yes = a.flag("--yes");
    bool no = a.flag("--no");
    if (yes && no) throw UsageError("--yes and --no exclude each other");
    if (yes) return [](const std::string&) { return true; };
    if (no) return [](const std::string&) { return false; };
    return [](const std::string& question) {
        // Without a terminal nobody can answer, so a script that gives neither flag never converts
        // a file by accident.
        if (!::isatty(STDIN_FILENO)) return false;
        std::cerr << cp1252::toUtf8(question) << " [y/N] " << std::flush;
        std::string answer;
        // End of input, as from a closed pipe, counts as a refusal.
        if (!std::getline(std::cin, answer)) return false;
        return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
    };
}

// Only the range 0 to 65534 is checked here; whether that slot holds a device is left to the code
// that uses it.
int parseSlot(const std::string& text) { return int(parseNumber(text, "slot", 0, 65534)); }

// Maps the command line's GROUP and BUTTON onto a group name, a key and a number. For "extra", the
// zone is typed from 1 but stored from 0 as the key: "2:15" gives {kGroupExtraCommands, 1, 15}.
// For press, hold and double, the key is kButtonGroupKey and the button slot keeps its number from
// 1. The macro report looks the result up with the group, then the key and number.
ButtonAddress parseButtonAddress(const std::string& group, const std::string& button) {
    using namespace kv::model;
    if (group == "extra") {
        const auto colon = button.find(':');
        if (colon == std::string::npos) throw UsageError("an extra command is ZONE:NUMBER, e.g. 2:15");
        // Extra command numbers start at 0, while button slots start at 1.
        const auto zone = parseNumber(button.substr(0, colon), "zone", 1, kZoneCount);
        const auto number =
            parseNumber(button.substr(colon + 1), "extra command number", 0, kExtraCommandsPerZone - 1);
        return {kGroupExtraCommands, std::uint32_t(zone - 1), std::uint32_t(number)};
    }
    // Any other word leaves name null and is refused just below.
    const char* name = group == "press"    ? kGroupPress
                       : group == "hold"   ? kGroupPressAndHold
                       : group == "double" ? kGroupDoublePress
                                           : nullptr;
    if (!name) throw UsageError("GROUP is press, hold, double or extra");
    return {name, kButtonGroupKey, std::uint32_t(parseNumber(button, "button slot", 1, kButtonSlotCount))};
}

// `what` names the value in the message when UTF-8 text has no Windows-1252 form or holds a
// control character.
std::string storedName(const std::string& utf8, const std::string& what) { return cp1252::nameFromUtf8(utf8, what); }

// Reads a whole input file into memory. The status is checked first, so a folder or a device node
// gets its own reason instead of a vague stream failure. A path that does not exist is refused
// here or at the regular-file check.
std::vector<std::uint8_t> readInputFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    using kv::mzatool::toolError;
    using kv::mzatool::kMsgCannotRead;
    if (ec) throw toolError(kMsgCannotRead, {path}, ec.message());
    if (std::filesystem::is_directory(status)) throw toolError(kMsgCannotRead, {path}, "it is a folder");
    if (!std::filesystem::is_regular_file(status)) throw toolError(kMsgCannotRead, {path}, "not a file");
    std::ifstream f(path, std::ios::binary);
    if (!f) throw toolError(kMsgCannotRead, {path}, std::error_code(errno, std::generic_category()).message());
    std::vector<std::uint8_t> bytes;
    char buf[65536];
    while (f.read(buf, sizeof buf) || f.gcount() > 0) bytes.insert(bytes.end(), buf, buf + f.gcount());
    // Only bad() means a read error; eof and fail are set by the normal last read.
    if (f.bad()) throw toolError(kMsgCannotRead, {path}, "reading failed");
    return bytes;
}

}  // namespace kv::tools

namespace {

using namespace kv::tools;
using namespace kv::model;
namespace cp1252 = kv::cp1252;

// Case does not matter, and the numeric codes 19 and 20 are accepted too; these are the type
// values that list prints.
int parseType(const std::string& text) {
    std::string upper;
    for (char c : text) upper += char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "MZA1" || upper == "19") return kDeviceTypeMZA1;
    if (upper == "K2210" || upper == "20") return kDeviceTypeK2210;
    throw UsageError("unknown device type '" + text + "' (MZA1 or K2210)");
}

// Text from the file is Windows-1252 and is printed as UTF-8.
std::string shown(const std::string& text) { return cp1252::toUtf8(text); }

int runNew(Args& a) {
    bool force = a.flag("--force");
    a.finish(1, 1);
    std::error_code ec;
    // If checking for the file fails, exists returns false and creation goes ahead; the create
    // call then reports any real problem.
    if (!force && std::filesystem::exists(a.pos(0), ec))
        throw kv::mzatool::toolError(kv::mzatool::kMsgFileExists, {a.pos(0)});
    kv::tools::createSystem(a.pos(0));
    return 0;
}

// Either adds a new device of --type, or copies slot --slot of another system (--from). The name
// is converted and its length checked before any file is opened, so a bad argument never triggers
// a conversion question.
int runAdd(Args& a) {
    auto type = a.option("--type");
    auto name = a.option("--name");
    auto from = a.option("--from");
    auto fromSlot = a.option("--slot");
    auto confirm = conversionAnswer(a);
    a.finish(1, 1);
    std::string newName = name ? storedName(*name, "device name") : std::string();
    if (name && newName.empty()) throw UsageError("--name needs a name");
    // After conversion every character is one byte, so the byte size is the character count.
    if (newName.size() > kDeviceNameInputMax) throw UsageError("a device name holds at most 128 characters");
    int slot = 0;
    if (from) {
        if (type) throw UsageError("--type does not go with --from (the device keeps its type)");
        if (!fromSlot) throw UsageError("--from needs --slot N");
        int source = parseSlot(*fromSlot);
        auto sys = kv::tools::openSystem(a.pos(0), confirm);
        // Import Device, with the other system opened the way this one was
        // (waited for while another program holds it).
        std::error_code same;
        // When --from names this same file, the copy comes from the system already open, not from
        // a second open of it. If either path is missing, equivalent gives false and the read-only
        // open below reports the error.
        if (std::filesystem::equivalent(*from, a.pos(0), same)) {
            slot = sys.addCopyOf(sys, source, newName);
        } else {
            // The source is opened read-only with no conversion answer.
            const auto other = kv::tools::openSystem(*from, {}, SystemFile::Access::ReadOnly);
            slot = sys.addCopyOf(other, source, newName);
        }
    } else {
        if (fromSlot) throw UsageError("--slot goes with --from");
        if (!type) throw UsageError("missing --type MZA1|K2210");
        int deviceType = parseType(*type);
        auto sys = kv::tools::openSystem(a.pos(0), confirm);
        auto t = templateDevice(deviceType, programFolder());
        // A name is required only when no template device exists for the type; otherwise an empty
        // name goes to addNewDevice.
        if (!t && !name) throw UsageError("missing --name NAME");
        slot = addNewDevice(sys, deviceType, newName, programFolder());
    }
    std::cout << slot << "\n";
    return 0;
}

// Copies a device within one file. The name is checked for emptiness as typed, then converted and
// checked for length.
int runDuplicate(Args& a) {
    auto name = a.option("--name");
    auto confirm = conversionAnswer(a);
    a.finish(2, 2);
    if (!name || name->empty()) throw UsageError("missing --name NAME");
    const std::string newName = storedName(*name, "device name");
    if (newName.size() > kDeviceNameInputMax) throw UsageError("a device name holds at most 128 characters");
    int source = parseSlot(a.pos(1));
    auto sys = kv::tools::openSystem(a.pos(0), confirm);
    std::cout << sys.addCopyOf(sys, source, newName) << "\n";
    return 0;
}

// A time of 0 means never. The list shows "Unknown" for a save and "Never" for a download.
std::string timeText(std::int64_t t, const char* zeroText) { return t == 0 ? zeroText : formatDeviceTime(t); }

// The JSON form of the same rule: 0 becomes null.
std::string jsonTime(std::int64_t t) { return t == 0 ? "null" : std::to_string(t); }

int runList(Args& a) {
    const bool json = a.flag("--json");
    a.finish(1, 1);
    auto sys = kv::tools::openSystem(a.pos(0), {}, SystemFile::Access::ReadOnly);
    if (json) {
        std::cout << "{\"slots\": [";
        for (int i = 0; i < sys.slotCount(); ++i) {
            const auto& r = sys.record(i);
            // The first object is preceded by a line break and indent, and later ones by a comma
            // as well, giving one slot a line.
            std::cout << (i ? ",\n  " : "\n  ") << "{\"slot\": " << i << ", \"used\": " << (r.inUse ? "true" : "false")
                      << ", \"type\": " << r.deviceType << ", \"model\": " << jsonString(shown(r.modelName))
                      << ", \"name\": " << jsonString(shown(r.deviceName)) << ", \"lastSaved\": " << jsonTime(r.lastSaved)
                      << ", \"lastDownloaded\": " << jsonTime(r.lastDownloaded) << "}";
        }
        // With no slots the output is {"slots": []} on one line.
        std::cout << (sys.slotCount() ? "\n]}\n" : "]}\n");
        return 0;
    }
    for (int i = 0; i < sys.slotCount(); ++i) {
        const auto& r = sys.record(i);
        // Tab-separated columns in the same order as the JSON keys.
        std::cout << i << '\t' << (r.inUse ? "used" : "free") << '\t' << r.deviceType << '\t' << shown(r.modelName)
                  << '\t' << shown(r.deviceName) << '\t' << timeText(r.lastSaved, "Unknown") << '\t'
                  << timeText(r.lastDownloaded, "Never") << '\n';
    }
    return 0;
}

int runRename(Args& a) {
    auto confirm = conversionAnswer(a);
    a.finish(3, 3);
    // Converted before the empty check, so text that converts to nothing is refused too.
    std::string name = storedName(a.pos(2), "device name");
    if (name.empty()) throw UsageError("the new name is empty");
    if (name.size() > kDeviceNameInputMax) throw UsageError("a device name holds at most 128 characters");
    int slot = parseSlot(a.pos(1));
    auto sys = kv::tools::openSystem(a.pos(0), confirm);
    sys.renameDevice(slot, name);
    return 0;
}

int runDelete(Args& a) {
    auto confirm = conversionAnswer(a);
    a.finish(2, 2);
    int slot = parseSlot(a.pos(1));
    auto sys = kv::tools::openSystem(a.pos(0), confirm);
    sys.deleteDevice(slot);
    return 0;
}

// Job-info values on one line: backslash, CR, LF and tab escaped.
std::string escapeValue(const std::string& s) {
    std::string out;
    // Keeps each value on one tab-separated line: a value with a line break between "a" and "b"
    // prints as a\nb.
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// The reverse of escapeValue for --set values, so the text a\tb becomes a, a tab, then b. A lone
// backslash at the very end is kept as it is.
std::string unescapeValue(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char n = s[++i];
        switch (n) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        // Any other escape is refused, not passed through, so a typo cannot reach the file
        // silently.
        default: throw UsageError(std::string("unknown escape \\") + n + " (\\n, \\r, \\t and \\\\ are known)");
        }
    }
    return out;
}

// Without --set, the file is opened read-only and never converted. With --set, every value is
// parsed first, so one bad --set leaves the file untouched. Then the stored job info is read, only
// the named fields are replaced, and the whole record is saved. A label given twice takes its last
// value. Either way, all fields are printed afterwards.
int runJobInfo(Args& a) {
    auto sets = a.options("--set");
    const bool json = a.flag("--json");
    auto confirm = conversionAnswer(a);
    a.finish(1, 1);
    JobInfo info;
    if (sets.empty()) {
        info = kv::tools::openSystem(a.pos(0), {}, SystemFile::Access::ReadOnly).jobInfo();
    } else {
        std::vector<std::pair<JobField, std::string>> changes;
        for (const auto& s : sets) {
            auto eq = s.find('=');
            if (eq == std::string::npos) throw UsageError("--set takes \"Label=value\"");
            auto field = jobFieldByLabel(s.substr(0, eq));
            if (!field) {
                std::string known;
                for (const char* l : jobFieldLabels()) known += std::string(known.empty() ? "" : ", ") + l;
                throw UsageError("unknown job-info label '" + s.substr(0, eq) + "' (" + known + ")");
            }
            // Converted before the escapes are undone: the escapes are the
            // way to put line breaks and tabs into a value.
            std::string label = jobFieldLabels()[std::size_t(*field)];
            // Labels end in a colon; it is dropped for the message that names the value and for
            // the JSON key.
            if (!label.empty() && label.back() == ':') label.pop_back();
            changes.emplace_back(*field, unescapeValue(storedName(s.substr(eq + 1), label)));
        }
        auto sys = kv::tools::openSystem(a.pos(0), confirm);
        info = sys.jobInfo();
        // Applied in command-line order, so a later --set of the same field wins.
        for (const auto& [field, value] : changes) info[field] = value;
        sys.saveJobInfo(info);
    }
    if (json) {
        std::cout << "{";
        // JSON keys drop the colon, while the plain lines below keep the label as it stands.
        for (int i = 0; i < kJobFieldCount; ++i) {
            std::string label = jobFieldLabels()[std::size_t(i)];
            if (!label.empty() && label.back() == ':') label.pop_back();
            std::cout << (i ? ",\n  " : "\n  ") << jsonString(label) << ": "
                      << jsonString(shown(info.fields[std::size_t(i)]));
        }
        std::cout << "\n}\n";
        return 0;
    }
    for (int i = 0; i < kJobFieldCount; ++i)
        std::cout << jobFieldLabels()[std::size_t(i)] << '\t' << escapeValue(shown(info.fields[std::size_t(i)]))
                  << '\n';
    return 0;
}

int runExportStream(Args& a) {
    auto out = a.option("-o");
    a.finish(2, 2);
    if (!out) throw UsageError("missing -o FILE");
    int slot = parseSlot(a.pos(1));
    // The file is opened read-only, and the slot's stream bytes are copied out unchanged.
    kv::Bytes bytes = kv::tools::openSystem(a.pos(0), {}, SystemFile::Access::ReadOnly).deviceStreamBytes(slot);
    std::ofstream f(*out, std::ios::binary | std::ios::trunc);
    // errno from the failed open gives the system's reason.
    if (!f) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {*out}, std::error_code(errno, std::generic_category()).message());
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    f.close();
    // A write failure shows only after close, when the stream's state takes in every step.
    if (!f) throw kv::mzatool::toolError(kv::mzatool::kMsgCannotWrite, {*out});
    return 0;
}

// Replaces a slot's device with a stream read from a file. The file is read before the system is
// opened, so an unreadable input costs no conversion.
int runImportStream(Args& a) {
    auto confirm = conversionAnswer(a);
    a.finish(3, 3);
    int slot = parseSlot(a.pos(1));
    const kv::Bytes bytes = readInputFile(a.pos(2));
    auto sys = kv::tools::openSystem(a.pos(0), confirm);
    const int slotType = int(sys.record(slot).deviceType);
    // The slot's type goes into the reader through the context; the reader sets legacyNumbering
    // there when the stream uses the old numbering.
    ReadContext context;
    context.deviceType = slotType;
    DeviceData device;
    try {
        device = readDeviceStream(bytes, &context);
    } catch (const PersistError& e) {
        // A stream that fails to parse is reported as a corrupted file, with the reader's text as
        // the cause.
        throw kv::MessageError(kv::model::systemMessages(), kv::Message(kMsgFileCorrupted, {}, e.what()));
    }
    // The stream names its own device type; a design of another kind of
    // device would leave the slot holding something its device cannot run.
    if (device.deviceType != slotType)
        throw kv::mzatool::toolError(kv::mzatool::kMsgStreamOfOtherType, {a.pos(2), device.deviceType, slot, slotType});
    // Old numbering is upgraded before the save, so the slot is stored in the current form.
    if (context.legacyNumbering) upgradeLegacyDevice(device);
    sys.saveDevice(slot, device);
    return 0;
}


// Each registration pairs command words, a usage line and a summary with the function that runs
// the command.
CommandRegistration regNew{{"new", "SYS.mza [--force]", "creates an empty system file", runNew}};
CommandRegistration regAdd{
    {"add", "SYS.mza (--type MZA1|K2210 --name NAME | --from OTHER.mza --slot N [--name NAME]) [--yes|--no]",
     "adds a new device, or imports one from another system; prints the slot", runAdd}};
CommandRegistration regDuplicate{{"duplicate", "SYS.mza SLOT --name NAME [--yes|--no]",
                                  "adds a copy of a device; prints the slot", runDuplicate}};
CommandRegistration regList{{"list", "SYS.mza [--json]",
                             "one line per slot: slot, used|free, type, model, name, last saved, last downloaded",
                             runList}};
CommandRegistration regRename{{"rename", "SYS.mza SLOT NAME [--yes|--no]", "renames a device", runRename}};
CommandRegistration regDelete{{"delete", "SYS.mza SLOT [--yes|--no]", "deletes a device; its slot becomes free",
                               runDelete}};
CommandRegistration regJobInfo{{"jobinfo", "SYS.mza [--set \"Label=value\"]... [--json] [--yes|--no]",
                                "prints the job info, after storing the values given", runJobInfo}};
CommandRegistration regExport{{"export-stream", "SYS.mza SLOT -o FILE", "writes a device's data stream to FILE",
                               runExportStream}};
CommandRegistration regImport{{"import-stream", "SYS.mza SLOT FILE [--yes|--no]",
                               "replaces a device's data by the stream in FILE and saves it", runImportStream}};

}  // namespace
