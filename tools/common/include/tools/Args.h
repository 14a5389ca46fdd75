// The arguments of one command, after its words.
//
// Options are "--name value", "--name=value", "-o value" or flags ("--yes");
// everything else is positional. Commands state what they accept; anything
// left over is a usage error, so a mistyped option never passes silently.
//
// Threads: one object is used by one thread at a time; distinct objects are
// independent of each other.
#pragma once

#include "tools/Messages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::tools {

// A command line the command cannot take. The tool reports it with the
// command's usage and exit code 2.
struct UsageError : MessageError {
    // A message of the dispatch's table (tools/Messages.h).
    explicit UsageError(Message m) : MessageError(toolMessages(), std::move(m)) {}
    // A message of another table that the command line caused.
    explicit UsageError(const MessageError& e) : MessageError(e) {}
    // A command's own text (61000).
    explicit UsageError(const std::string& text) : MessageError(toolMessages(), Message(kMsgUsage, {text})) {}
};

class Args {
public:
    Args(std::vector<std::string> args, std::string usage);

    // Positional argument i (0-based); throws UsageError when missing.
    const std::string& pos(std::size_t i) const;
    std::size_t posCount() const { return positional_.size(); }
    const std::vector<std::string>& positional() const { return positional_; }

    // Boolean flag such as "--yes"; consumed on first query.
    bool flag(const std::string& name);
    // Single-valued option ("--name V" or "--name=V"); the last one wins.
    std::optional<std::string> option(const std::string& name);
    std::string option(const std::string& name, const std::string& fallback);
    // Every value of a repeatable option, in order.
    std::vector<std::string> options(const std::string& name);
    // Option that takes `count` values in a row ("--remote MFR TYPE MODEL"),
    // each occurrence one group.
    std::vector<std::vector<std::string>> optionGroups(const std::string& name, std::size_t count);

    // Throws UsageError when options remain that no query consumed, or when
    // the positional count lies outside [min, max].
    void finish(std::size_t minPositional, std::size_t maxPositional);

    const std::string& usage() const { return usage_; }

private:
    struct Raw {
        std::string text;
        bool used = false;
    };
    std::vector<Raw> raw_;
    std::vector<std::string> positional_;
    std::string usage_;
    bool positionalBuilt_ = false;
    void buildPositional();
};

// Numbers as users type them: decimal or 0x-hex; throws UsageError naming
// `what` when the text is not a number in [lo, hi].
std::int64_t parseNumber(const std::string& text, const std::string& what, std::int64_t lo, std::int64_t hi);

}  // namespace kv::tools
