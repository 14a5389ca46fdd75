// Sub-command dispatch for the command-line tools.
//
// Each command area of a tool lives in its own source file and registers its
// commands with a static `CommandRegistration`; `runTool` picks the command
// whose words match the start of the argument list (longest match wins), so
// "stream dump" and "stream new" can sit beside "new".
//
// Threads: commands register during static initialisation and run on the
// tool's main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kv::tools {

class Args;

struct Command {
    std::string words;    // "stream dump"
    std::string usage;    // "FILE"  (arguments after the words)
    std::string summary;  // one line for the help text
    std::function<int(Args&)> run;
};

class CommandRegistration {
public:
    explicit CommandRegistration(Command c);
};

// Runs the tool: prints help for no arguments, "-h" or "--help", the version
// for "--version", otherwise dispatches. "--help" among a command's arguments
// prints that command's usage instead of running it; the words of a group
// alone ("stream") list the group's commands. Exceptions escaping a command are printed on standard error
// (with the message number where there is one) and give exit code 1; a usage
// error gives exit code 2. Options before the command's words belong to the
// tool as a whole: "--wait SECONDS" sets the busy time-out (tools/BusyWait.h).
int runTool(const char* toolName, int argc, char** argv);

}  // namespace kv::tools
