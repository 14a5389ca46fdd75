/*
 * Parses a command's arguments in two passes over one list of raw words, each marked once it is
 * consumed. Option queries (flag, option, options, optionGroups) mark what they match. Positional
 * arguments are then built from whatever is left. finish() turns any word still unmarked into a
 * usage error. Queries must come before pos() or finish(): "--out x" queried afterwards finds "x"
 * already taken as positional and throws.
 */
#include "tools/Args.h"

#include <cerrno>
#include <cstdlib>

namespace kv::tools {

Args::Args(std::vector<std::string> args, std::string usage) : usage_(std::move(usage)) {
    for (auto& a : args) raw_.push_back({std::move(a), false});
}

namespace {
// A leading '-' followed by a digit ("-5") is a negative number, not an option, and a lone "-" is
// positional too.
bool isOptionName(const std::string& s) {
    return s.size() >= 2 && s[0] == '-' && !(s[1] >= '0' && s[1] <= '9');
}
}  // namespace

// Marks every unused occurrence, so "--yes --yes" is accepted.
bool Args::flag(const std::string& name) {
    bool found = false;
    for (auto& r : raw_)
        if (!r.used && r.text == name) { r.used = true; found = true; }
    return found;
}

std::optional<std::string> Args::option(const std::string& name) {
    auto all = options(name);
    if (all.empty()) return std::nullopt;
    return all.back();
}

std::string Args::option(const std::string& name, const std::string& fallback) {
    auto v = option(name);
    return v ? *v : fallback;
}

std::vector<std::string> Args::options(const std::string& name) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < raw_.size(); ++i) {
        auto& r = raw_[i];
        if (r.used) continue;
        if (r.text == name) {
            // The value is the next word whatever it looks like, so "--name --x" takes "--x" as
            // the value; a last or already used word throws.
            if (i + 1 >= raw_.size() || raw_[i + 1].used) throw UsageError(Message(kMsgOptionNeedsValue, {name}));
            r.used = true;
            raw_[i + 1].used = true;
            out.push_back(raw_[i + 1].text);
            ++i;
        } else if (r.text.rfind(name + "=", 0) == 0) {
            r.used = true;
            out.push_back(r.text.substr(name.size() + 1));
        }
    }
    return out;
}

std::vector<std::vector<std::string>> Args::optionGroups(const std::string& name, std::size_t count) {
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < raw_.size(); ++i) {
        if (raw_[i].used || raw_[i].text != name) continue;
        // Example: "--remote A B" with count 3 has too few words left and throws.
        if (i + count >= raw_.size()) throw UsageError(Message(kMsgOptionNeedsValues, {name, count}));
        std::vector<std::string> group;
        raw_[i].used = true;
        for (std::size_t k = 1; k <= count; ++k) {
            raw_[i + k].used = true;
            group.push_back(raw_[i + k].text);
        }
        out.push_back(std::move(group));
        i += count;
    }
    return out;
}

// Built once, on the first pos() or finish(); later option queries do not change it.
void Args::buildPositional() {
    if (positionalBuilt_) return;
    positionalBuilt_ = true;
    bool rest = false;
    for (auto& r : raw_) {
        if (r.used) continue;
        // Only the first "--" is dropped; every word after it is positional, even "-x" or a second
        // "--".
        if (!rest && r.text == "--") { r.used = true; rest = true; continue; }
        // Unqueried option words stay unused here so that finish() can report them.
        if (!rest && isOptionName(r.text)) continue;
        positional_.push_back(r.text);
        r.used = true;
    }
}

const std::string& Args::pos(std::size_t i) const {
    const_cast<Args*>(this)->buildPositional();
    if (i >= positional_.size()) throw UsageError(Message(kMsgMissingArgument));
    return positional_[i];
}

void Args::finish(std::size_t minPositional, std::size_t maxPositional) {
    buildPositional();
    for (const auto& r : raw_)
        if (!r.used) throw UsageError(Message(kMsgUnknownOption, {r.text}));
    if (positional_.size() < minPositional) throw UsageError(Message(kMsgMissingArgument));
    if (positional_.size() > maxPositional) throw UsageError(Message(kMsgTooManyArguments));
}

std::int64_t parseNumber(const std::string& text, const std::string& what, std::int64_t lo, std::int64_t hi) {
    if (text.empty()) throw UsageError(Message(kMsgNumberNeeded, {what}));
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    // Overflow (ERANGE), no digits, or trailing text such as "12x" all count as not a number.
    if (errno != 0 || end == text.c_str() || *end != '\0') throw UsageError(Message(kMsgNotANumber, {what, text}));
    if (v < lo || v > hi)
        throw UsageError(Message(kMsgNumberOutside, {what, text, static_cast<long long>(lo), static_cast<long long>(hi)}));
    return v;
}

}  // namespace kv::tools
