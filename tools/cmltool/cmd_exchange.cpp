// cmltool commands that exchange remotes with other IR tools: import and
// export of Pronto hex files and lircd.conf files (ircode/RemoteExchange.h
// has both formats and how names map).
//
// What a format cannot carry exactly is printed on standard error, one line
// per function or remote, and does not make the command fail. A command
// fails only when the file cannot be read or written or is malformed, or the
// library refuses. Import checks every remote before it writes any, so a
// refusal leaves the library as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "base/MessageError.h"
#include "ircode/Library.h"
#include "ircode/RemoteExchange.h"
#include "LibraryAccess.h"
#include "tools/Args.h"
#include "tools/Command.h"

namespace {

using namespace kv::tools;
using namespace kv::ircode;
using namespace kv::tools::cml;

ExchangeFormat formatArg(Args& a) {
    const auto name = a.option("--format");
    if (!name) throw UsageError("--format pronto|lircd is needed");
    try {
        return exchangeFormat(*name);
    } catch (const kv::MessageError& e) {
        throw UsageError(e);
    }
}

// The file's text; "-" reads standard input.
std::string readText(const std::string& path) {
    if (path == "-") return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(kMsgCannotRead, {path}, std::strerror(errno));
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) fail(kMsgCannotRead, {path});
    return s.str();
}

void writeText(const std::string& path, const std::string& text) {
    if (path == "-") {
        std::cout << text << std::flush;
        return;
    }
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    if (!o) fail(kMsgCannotWriteFile, {path}, std::strerror(errno));
    o << text;
    o.close();
    if (!o) fail(kMsgCannotWriteFile, {path});
}

void printIssues(const std::vector<ExchangeIssue>& issues) {
    for (const auto& i : issues) std::cerr << "cmltool: " << issueLine(i) << "\n";
}

std::size_t functionCount(const std::vector<RemoteRecord>& remotes) {
    std::size_t n = 0;
    for (const auto& r : remotes) n += r.functions.size();
    return n;
}

int runImport(Args& a) {
    auto o = writeOptions(a);
    const bool replace = a.flag("--replace");
    const ExchangeFormat format = formatArg(a);
    const auto groups = a.optionGroups("--remote", 3);
    a.finish(2, 2);
    if (groups.size() > 1) throw UsageError("import takes at most one --remote");
    const std::string& file = a.pos(1);
    RemoteKey into;
    if (!groups.empty()) into = keyArgs(groups[0][0], groups[0][1], groups[0][2]);

    // The file is read and converted before the library is touched.
    const std::string text = readText(file);
    ExchangeResult result = format == ExchangeFormat::Pronto ? readPronto(text, into) : readLircdConf(text);
    printIssues(result.issues);
    if (format == ExchangeFormat::Lircd && !groups.empty()) {
        if (result.remotes.size() != 1) fail(kMsgImportOneRemote, {file, result.remotes.size()});
        result.remotes[0].manufacturer = into.manufacturer;
        result.remotes[0].type = into.type;
        result.remotes[0].model = into.model;
    }

    auto lib = openForWriting(a.pos(0), o);
    if (!replace)
        for (const auto& r : result.remotes)
            if (lib->exists({r.manufacturer, r.type, r.model}))
                fail(kMsgImportRemoteExists, {keyText({r.manufacturer, r.type, r.model})});
    for (const auto& r : result.remotes) {
        writeRemote(*lib, r);
        std::cout << keyText({r.manufacturer, r.type, r.model}) << "\t" << r.functions.size() << " functions\n";
    }
    std::cout << "imported " << functionCount(result.remotes) << " functions into " << result.remotes.size()
              << " remotes from " << file << "\n";
    return 0;
}

int runExport(Args& a) {
    const ExchangeFormat format = formatArg(a);
    const auto groups = a.optionGroups("--remote", 3);
    const auto output = a.option("-o");
    a.finish(1, 1);
    if (!output) throw UsageError("-o FILE is needed (- for standard output)");

    auto lib = openForReading(a.pos(0));
    std::vector<RemoteKey> keys;
    for (const auto& g : groups) keys.push_back(keyArgs(g[0], g[1], g[2]));
    if (groups.empty()) keys = lib->remotes();
    std::vector<RemoteRecord> remotes;
    for (const auto& k : keys) remotes.push_back(fetchExisting(*lib, k));

    std::vector<ExchangeIssue> issues;
    std::string text;
    if (format == ExchangeFormat::Pronto) {
        for (std::size_t i = 0; i < remotes.size(); ++i) text += (i ? "\n" : "") + writePronto(remotes[i], issues);
    } else {
        text = writeLircdConf(remotes, issues);
    }
    printIssues(issues);
    writeText(*output, text);
    // What the file holds, as a reader sees it.
    const ExchangeResult back = format == ExchangeFormat::Pronto ? readPronto(text) : readLircdConf(text);
    (*output == "-" ? std::cerr : std::cout)
        << "exported " << functionCount(back.remotes) << " functions of " << remotes.size() << " remotes to "
        << *output << "\n";
    return 0;
}

CommandRegistration regImport{{"import",
                               "LIB --format pronto|lircd FILE [--remote MFR TYPE MODEL] [--replace] "
                               "[--extra-space N] [--admin]",
                               "adds the remotes of a Pronto hex or lircd.conf file (FILE - reads standard input)",
                               runImport}};
CommandRegistration regExport{{"export", "LIB --format pronto|lircd [--remote MFR TYPE MODEL]... -o FILE",
                               "writes remotes (all, or the named ones) as a Pronto hex or lircd.conf file",
                               runExport}};

}  // namespace
