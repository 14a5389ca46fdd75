#include "tools/Command.h"

#include "base/MessageError.h"
#include "tools/Args.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace kv::tools {
namespace {

std::vector<Command>& registry() {
    static std::vector<Command> commands;
    return commands;
}

std::vector<std::string> splitWords(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

void printHelp(const char* tool, std::ostream& out) {
    auto cmds = registry();
    std::sort(cmds.begin(), cmds.end(), [](const Command& a, const Command& b) { return a.words < b.words; });
    out << "usage: " << tool << " COMMAND [ARGS]\n\ncommands:\n";
    for (const auto& c : cmds) {
        std::string line = "  " + c.words + (c.usage.empty() ? "" : " " + c.usage);
        out << line << "\n      " << c.summary << "\n";
    }
}

}  // namespace

CommandRegistration::CommandRegistration(Command c) { registry().push_back(std::move(c)); }

int runTool(const char* toolName, int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        printHelp(toolName, args.empty() ? std::cerr : std::cout);
        return args.empty() ? 2 : 0;
    }
    const Command* best = nullptr;
    std::size_t bestLen = 0;
    for (const auto& c : registry()) {
        auto words = splitWords(c.words);
        if (words.size() > args.size() || words.size() <= bestLen) continue;
        if (std::equal(words.begin(), words.end(), args.begin())) {
            best = &c;
            bestLen = words.size();
        }
    }
    if (!best) {
        std::cerr << toolName << ": unknown command '" << args[0] << "' (try " << toolName << " --help)\n";
        return 2;
    }
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(bestLen), args.end());
    try {
        Args a(std::move(rest), best->usage);
        return best->run(a);
    } catch (const UsageError& e) {
        std::cerr << toolName << " " << best->words << ": " << e.what() << "\nusage: " << toolName << " "
                  << best->words << " " << best->usage << "\n";
        return 2;
    } catch (const MessageError& e) {
        std::cerr << toolName << ": ";
        if (e.id() != 0) std::cerr << "[" << e.id() << "] ";
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << toolName << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace kv::tools
