// Messages: what a program tells its user, by number.
//
// Every text a user sees in a message box (or, from a command-line tool, on
// standard error) comes from the program's string table by its number. A
// `Message` is that number, the values that fill the text's printf-style
// markers, and its kind, which decides the icon and the beep. Core code
// raises failures as `MessageError` carrying a Message; the caller decides
// how to show it.
//
// Numbers
//   1 - 59999      the programs' own string tables, as the devices' and
//                  files' users know them (kept exactly, texts included).
//   60000 - 60999  failures of the core that the programs' tables have no
//                  text for (a file the system cannot open and why, a
//                  damaged stream, a name that cannot be stored ...), a
//                  hundred for each module: 60000 base, 60100 compiler,
//                  60200 model, 60300 platform, 60400 ircode, 60500 irstore,
//                  60600 capture, 60700 desktop, 60800 comms.
//   61000 - 61999  the command-line tools' own texts (usage, arguments).
// Each module declares its numbers beside its texts (`<module>/Messages.h`);
// a number belongs to one text only, checked when the tables are built.
//
// Threads: all of this is plain data; a StringTable is immutable once built
// and may be read from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv {

enum class MessageKind {
    Error,        // stop icon, error beep
    Warning,      // exclamation icon, warning beep
    Question,     // question icon, Yes/No or OK/Cancel
    Information,  // information icon
};

const char* messageKindName(MessageKind kind);

// One value filling a marker: text, an integer or a real number. Each is
// formatted by the marker it fills ("%.02f", "%04X", "%s" ...).
class MessageArg {
public:
    MessageArg(std::string s) : v_(std::move(s)) {}
    MessageArg(std::string_view s) : v_(std::string(s)) {}
    MessageArg(const char* s) : v_(std::string(s ? s : "")) {}
    MessageArg(char c) : v_(std::string(1, c)) {}  // fills %c and %s alike
    MessageArg(int n) : v_(std::int64_t(n)) {}
    MessageArg(long n) : v_(std::int64_t(n)) {}
    MessageArg(long long n) : v_(std::int64_t(n)) {}
    MessageArg(unsigned n) : v_(std::int64_t(n)) {}
    MessageArg(unsigned long n) : v_(std::int64_t(n)) {}
    MessageArg(unsigned long long n) : v_(std::int64_t(n)) {}
    MessageArg(double d) : v_(d) {}

    // Formatted by one printf marker ("%.02f"); a value of another
    // kind than the conversion wants is converted (a number for %s is shown
    // in decimal, a text for %d is shown as it is).
    std::string format(std::string_view marker) const;
    std::string text() const { return format("%s"); }
    bool operator==(const MessageArg&) const = default;

private:
    std::variant<std::string, std::int64_t, double> v_;
};

struct Message {
    Message() = default;
    Message(int number, std::vector<MessageArg> values = {}, std::string why = {})
        : id(number), args(std::move(values)), cause(std::move(why)) {}

    int id = 0;
    std::vector<MessageArg> args;
    // Set from the string table when the message is raised.
    MessageKind kind = MessageKind::Error;
    // What a lower layer said about the failure (the file and the reason),
    // shown after the table's text; empty when there is nothing to add.
    std::string cause;
    // Where the failure was found ("line 3, column 12", "Press / button 7"),
    // shown before the table's text; empty when it belongs nowhere.
    std::string where;
};

// One entry of a string table.
struct MessageText {
    int id;
    MessageKind kind;
    std::string_view text;
};

// `text` with each printf marker ("%s", "%d", "%.02f", "%04X" ...) replaced
// by the next value formatted by that marker, and "%%" by '%'. A marker with
// no value left stays as it is; values left over are ignored.
std::string fillMessage(std::string_view text, const std::vector<MessageArg>& args);

// A program's string table, built from the texts of the modules it carries.
class StringTable {
public:
    // Throws std::logic_error when one number is given two different texts.
    explicit StringTable(std::initializer_list<std::span<const MessageText>> parts);

    const MessageText* find(int id) const;
    // The kind the table gives `id`, else Error.
    MessageKind kind(int id) const;
    // "where: " when the message has a place, the filled text of `m`, then
    // the cause when it has one (": cause", or " (cause)" after a text that
    // ends a sentence). A number the table does not hold gives
    // "Message N" and the values, so nothing is lost.
    std::string text(const Message& m) const;
    std::size_t size() const { return entries_.size(); }
    const std::vector<MessageText>& entries() const { return entries_; }

private:
    std::vector<MessageText> entries_;  // sorted by number
};

// base's own messages (60000-60099).
inline constexpr int kMsgDataEndsEarly = 60000;
inline constexpr int kMsgNameNotUtf8 = 60001;      // what, byte
inline constexpr int kMsgNameCharacter = 60002;    // what, character, position
inline constexpr int kMsgNameControl = 60003;      // what, character, position
inline constexpr int kMsgCancelled = 60004;
std::span<const MessageText> baseMessageTexts();
const StringTable& baseMessages();

}  // namespace kv
