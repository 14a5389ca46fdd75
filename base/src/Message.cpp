/*
 * Fills printf-style message templates and keeps them by number. fillMessage scans a template,
 * markerLength finds each marker, and the next MessageArg formats its value to suit that marker
 * through printfOne. StringTable merges spans of MessageText into one id-sorted list without
 * duplicates. Its text() then builds a line from a Message's arguments, cause and where prefix.
 */
#include "base/Message.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kv {

const char* messageKindName(MessageKind kind) {
    switch (kind) {
    case MessageKind::Error: return "error";
    case MessageKind::Warning: return "warning";
    case MessageKind::Question: return "question";
    case MessageKind::Information: return "information";
    }
    return "error";
}

namespace {

// Length of the printf marker starting at text[i] ('%'), or 0 when
// none starts there. Flags, width, precision and length modifiers as printf
// takes them; '*' is not used by any table.
std::size_t markerLength(std::string_view text, std::size_t i) {
    std::size_t j = i + 1;
    while (j < text.size() && std::string_view("-+ #0").find(text[j]) != std::string_view::npos) ++j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j < text.size() && text[j] == '.') {
        ++j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    }
    while (j < text.size() && std::string_view("hlLqjzt").find(text[j]) != std::string_view::npos) ++j;
    // Only a known conversion letter ends a marker, so in "50%!" the '%' yields 0 and is copied as
    // text.
    if (j < text.size() && std::string_view("diouxXcseEfgGaA").find(text[j]) != std::string_view::npos)
        return j + 1 - i;
    return 0;
}

// When the result is too long for the 128-byte buffer, the first snprintf measures it and the
// second writes it into a string one byte longer, whose terminator resize drops. An encoding error
// gives empty text.
std::string printfOne(const std::string& fmt, auto value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
    if (n < 0) return {};
    if (std::size_t(n) < sizeof small) return std::string(small, std::size_t(n));
    std::string big(std::size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt.c_str(), value);
    big.resize(std::size_t(n));
    return big;
}

}  // namespace

// Drops the marker's own length modifiers and adds ones that match the stored type, e.g. "%05ld"
// with 42 becomes "%05lld" and gives "00042".
std::string MessageArg::format(std::string_view marker) const {
    // The marker without its length modifiers; ours are fixed by the value.
    std::string flags;
    for (char c : marker.substr(0, marker.size() - 1))
        if (std::string_view("hlLqjzt").find(c) == std::string_view::npos) flags += c;
    const char conv = marker.empty() ? 's' : marker.back();
    const bool wantsInt = std::string_view("diouxXc").find(conv) != std::string_view::npos;
    const bool wantsReal = std::string_view("eEfgGaA").find(conv) != std::string_view::npos;

    if (const auto* s = std::get_if<std::string>(&v_)) {
        if (conv == 's') return printfOne(flags + "s", s->c_str());
        return *s;  // text where a number was expected: shown as it is
    }
    if (const auto* n = std::get_if<std::int64_t>(&v_)) {
        if (wantsInt) {
            if (conv == 'c') return printfOne(flags + "c", int(*n));
            // Conversions o, u, x and X print the value's bits as unsigned long long, e.g. -1
            // under %x gives ffffffffffffffff.
            const bool isUnsigned = conv != 'd' && conv != 'i';
            return isUnsigned ? printfOne(flags + "ll" + conv, static_cast<unsigned long long>(*n))
                              : printfOne(flags + "ll" + conv, static_cast<long long>(*n));
        }
        // An integer under a real conversion is widened to double. Under %s or any other letter it
        // is printed in decimal with the marker's flags.
        if (wantsReal) return printfOne(flags + conv, static_cast<double>(*n));
        return printfOne(flags + "s", std::to_string(*n).c_str());
    }
    const double d = std::get<double>(v_);
    if (wantsReal) return printfOne(flags + conv, d);
    // A double under an integer conversion is truncated and printed as signed decimal whatever the
    // letter, e.g. 255.9 under %x gives "255". Under %c or %s it is printed with plain %g, without
    // the marker's flags.
    if (wantsInt && conv != 'c') return printfOne(flags + "lld", static_cast<long long>(d));
    return printfOne("%g", d);
}

// Arguments fill markers in order, and extra ones are ignored. "%%" gives one '%'. A '%' that
// starts no marker or finds no argument left is copied as text, so "%d of %d" with the single
// argument 5 gives "5 of %d".
std::string fillMessage(std::string_view text, const std::vector<MessageArg>& args) {
    std::string out;
    out.reserve(text.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        const std::size_t len = markerLength(text, i);
        if (len == 0 || next >= args.size()) {
            out += text[i];
            continue;
        }
        out += args[next++].format(text.substr(i, len));
        i += len - 1;
    }
    return out;
}

StringTable::StringTable(std::initializer_list<std::span<const MessageText>> parts) {
    for (const auto& part : parts) entries_.insert(entries_.end(), part.begin(), part.end());
    std::stable_sort(entries_.begin(), entries_.end(), [](const MessageText& a, const MessageText& b) { return a.id < b.id; });
    // The same module may be carried twice (through two others): one text per
    // number is all that is required.
    auto out = entries_.begin();
    // out marks the end of the kept entries. An entry repeating the last kept id is dropped when
    // its text and kind match; otherwise the constructor throws.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (out != entries_.begin() && std::prev(out)->id == it->id) {
            if (std::prev(out)->text != it->text || std::prev(out)->kind != it->kind)
                throw std::logic_error("message " + std::to_string(it->id) + " has two texts");
            continue;
        }
        *out++ = *it;
    }
    entries_.erase(out, entries_.end());
}

const MessageText* StringTable::find(int id) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id, [](const MessageText& e, int n) { return e.id < n; });
    return it != entries_.end() && it->id == id ? &*it : nullptr;
}

MessageKind StringTable::kind(int id) const {
    const MessageText* e = find(id);
    return e ? e->kind : MessageKind::Error;
}

std::string StringTable::text(const Message& m) const {
    std::string out;
    if (const MessageText* e = find(m.id)) {
        out = fillMessage(e->text, m.args);
    } else {
        out = "Message " + std::to_string(m.id);
        // An unknown id still gives readable text: "Message " and the number, then each argument's
        // text after ": " and between ", ".
        for (std::size_t i = 0; i < m.args.size(); ++i) out += (i ? ", " : ": ") + m.args[i].text();
    }
    // A cause follows a text that ends a sentence in brackets, any other
    // after a colon: "Unable to read file: …", "Error opening library. (…)".
    if (!m.cause.empty()) {
        const char last = out.empty() ? '\0' : out.back();
        out += (last == '.' || last == '!' || last == '?') ? " (" + m.cause + ")" : ": " + m.cause;
    }
    // The where prefix is added last, so it leads the whole line: "where: text: cause".
    return m.where.empty() ? out : m.where + ": " + out;
}

namespace {

// nameFromUtf8 passes what and the byte offset to the text with a %d. It passes what, the
// description and the character number to the other two, matching their markers in order.
constexpr MessageText kBaseTexts[] = {
    {kMsgDataEndsEarly, MessageKind::Error, "The data ends early."},
    {kMsgNameNotUtf8, MessageKind::Warning, "The %s is not valid UTF-8 text (byte %d)."},
    {kMsgNameCharacter, MessageKind::Warning,
     "The %s contains %s at character %d, which Windows-1252 cannot represent."},
    {kMsgNameControl, MessageKind::Warning, "The %s contains %s at character %d, which a name cannot hold."},
    {kMsgCancelled, MessageKind::Information, "The operation was cancelled."},
};

}  // namespace

std::span<const MessageText> baseMessageTexts() { return kBaseTexts; }

const StringTable& baseMessages() {
    static const StringTable table({baseMessageTexts()});
    return table;
}

}  // namespace kv
