// The error that reaches the user as a message of a program's string table.
//
// Core code throws it with the Message (number, values, kind) and the text
// already filled in from its module's table (base/Message.h); a program shows
// the text in a message box of the message's kind, a command-line tool prints
// "[number] text" on standard error and exits non-zero.
//
// Threads: an error is a value; a copy may be handed to another thread.
#pragma once

#include "base/Message.h"

#include <stdexcept>
#include <string>

namespace kv {

class MessageError : public std::runtime_error {
public:
    // The message of `table` for `m`, its text filled in.
    MessageError(const StringTable& table, Message m)
        : std::runtime_error(table.text(m)), message_(withKind(table, std::move(m))) {}
    // A message whose text the caller has filled from its own table (a
    // failure raised again with its place, by a layer that does not carry
    // the table it came from).
    MessageError(Message m, const std::string& text) : std::runtime_error(text), message_(std::move(m)) {}

    int id() const { return message_.id; }
    MessageKind kind() const { return message_.kind; }
    const Message& message() const { return message_; }

private:
    static Message withKind(const StringTable& table, Message m) {
        m.kind = table.kind(m.id);
        return m;
    }
    Message message_;
};

}  // namespace kv
