#include "tools/Command.h"

#include "base/MessageError.h"
#include "tools/Args.h"
#include "tools/BusyWait.h"
#include "tools/Messages.h"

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

bool startsWith(const std::vector<std::string>& words, const std::vector<std::string>& prefix) {
    return words.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), words.begin());
}

std::string join(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

// The commands whose words start with `prefix` and go on beyond it, sorted.
std::vector<Command> commandsUnder(const std::vector<std::string>& prefix) {
    std::vector<Command> out;
    for (const auto& c : registry()) {
        auto words = splitWords(c.words);
        if (words.size() > prefix.size() && startsWith(words, prefix)) out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](const Command& a, const Command& b) { return a.words < b.words; });
    return out;
}

void printCommands(const std::vector<Command>& cmds, std::ostream& out) {
    for (const auto& c : cmds) out << "  " << c.words << (c.usage.empty() ? "" : " " + c.usage) << "\n      " << c.summary << "\n";
}

void printHelp(const char* tool, std::ostream& out) {
    out << "usage: " << tool << " [--wait SECONDS] COMMAND [ARGS]\n"
        << "       " << tool << " COMMAND --help    prints the usage of one command\n"
        << "       " << tool << " --version\n\n"
        << "options before the command:\n"
        << "  --wait SECONDS\n"
        << "      when another program or tool has a file open, tries again until it is free or SECONDS\n"
        << "      have passed (0, the default: fails at once)\n\ncommands:\n";
    printCommands(commandsUnder({}), out);
}

void printGroupHelp(const char* tool, const std::vector<std::string>& group, std::ostream& out) {
    out << "usage: " << tool << " " << join(group) << " COMMAND [ARGS]\n\ncommands:\n";
    printCommands(commandsUnder(group), out);
}

void printCommandHelp(const char* tool, const Command& c, std::ostream& out) {
    out << "usage: " << tool << " " << c.words << (c.usage.empty() ? "" : " " + c.usage) << "\n\n    " << c.summary
        << "\n";
    auto more = commandsUnder(splitWords(c.words));
    if (!more.empty()) {
        out << "\ncommands:\n";
        printCommands(more, out);
    }
}

// True when the user asks for help among a command's arguments ("--help"
// anywhere before a "--" that ends the options).
bool asksForHelp(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == "--help") return true;
    }
    return false;
}

// How many leading arguments name a group of commands ("macro" in "macro
// frob"): the longest run of words that starts some longer command.
std::size_t groupLength(const std::vector<std::string>& args) {
    std::size_t best = 0;
    for (const auto& c : registry()) {
        auto words = splitWords(c.words);
        std::size_t n = 0;
        while (n + 1 < words.size() && n < args.size() && words[n] == args[n]) ++n;
        best = std::max(best, n);
    }
    return best;
}

// The text of a failure with the causes a lower layer attached to it
// (std::throw_with_nested), each after ": "; a cause the message already
// quotes is not said twice.
std::string withCauses(const std::exception& e) {
    std::string text = e.what();
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        const std::string more = withCauses(cause);
        if (text.find(more) == std::string::npos) text += ": " + more;
    } catch (...) {
    }
    return text;
}

// The text on one line: the line breaks a message box shows become spaces.
std::string oneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') {
            out += text[i];
            continue;
        }
        while (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) ++i;
        if (!out.empty() && out.back() != ' ') out += ' ';
    }
    return out;
}

// Every failure is one line on standard error: "tool: [number] text".
void report(const char* tool, const MessageError& e, const std::string& usage = {}) {
    std::cerr << tool << ": [" << e.id() << "] " << oneLine(displayText(withCauses(e)));
    if (!usage.empty()) std::cerr << " (usage: " << usage << ")";
    std::cerr << "\n";
}

}  // namespace

CommandRegistration::CommandRegistration(Command c) { registry().push_back(std::move(c)); }

namespace {

// Takes the options that come before the command's words ("--wait 5" or
// "--wait=5") off the front of `args`. Throws UsageError.
void takeGlobalOptions(std::vector<std::string>& args) {
    std::size_t n = 0;
    while (n < args.size()) {
        if (args[n] == "--wait") {
            if (n + 1 >= args.size()) throw UsageError(Message(kMsgOptionNeedsValue, {args[n]}));
            setBusyTimeout(parseBusyTimeout(args[n + 1]));
            n += 2;
        } else if (args[n].rfind("--wait=", 0) == 0) {
            setBusyTimeout(parseBusyTimeout(args[n].substr(7)));
            n += 1;
        } else {
            break;
        }
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

int runTool(const char* toolName, int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        takeGlobalOptions(args);
    } catch (const UsageError& e) {
        report(toolName, e, std::string(toolName) + " [--wait SECONDS] COMMAND [ARGS]");
        return 2;
    }
    if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        printHelp(toolName, args.empty() ? std::cerr : std::cout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        std::cout << toolName << " " << KV_VERSION << "\n";
        return 0;
    }
    const Command* best = nullptr;
    std::size_t bestLen = 0;
    for (const auto& c : registry()) {
        auto words = splitWords(c.words);
        if (words.size() <= bestLen) continue;
        if (startsWith(args, words)) {
            best = &c;
            bestLen = words.size();
        }
    }
    if (!best) {
        const std::size_t g = groupLength(args);
        if (g == 0) {
            report(toolName, UsageError(Message(kMsgUnknownCommand, {args[0], toolName})));
            return 2;
        }
        const std::vector<std::string> group(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(g));
        // A group alone lists its commands; asked for, that is the answer,
        // otherwise the command line is incomplete.
        if (g < args.size() && (args[g] == "--help" || args[g] == "-h")) {
            printGroupHelp(toolName, group, std::cout);
            return 0;
        }
        if (g < args.size())
            report(toolName, UsageError(Message(kMsgUnknownCommand, {join(group) + " " + args[g], toolName})));
        else
            report(toolName, UsageError(Message(kMsgIncompleteCommand, {join(group)})));
        printGroupHelp(toolName, group, std::cerr);
        return 2;
    }
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(bestLen), args.end());
    if (asksForHelp(rest)) {
        printCommandHelp(toolName, *best, std::cout);
        return 0;
    }
    try {
        Args a(std::move(rest), best->usage);
        return best->run(a);
    } catch (const UsageError& e) {
        report(toolName, e, std::string(toolName) + " " + best->words + (best->usage.empty() ? "" : " " + best->usage));
        return 2;
    } catch (const MessageError& e) {
        report(toolName, e);
        return 1;
    } catch (const std::exception& e) {
        // Nothing below a tool should throw anything else; if it does, the
        // user still gets one numbered line.
        report(toolName, MessageError(toolMessages(), Message(kMsgUnexpected, {withCauses(e)})));
        return 1;
    }
}

}  // namespace kv::tools
