// The error that reaches the user as a message of a program's string table.
//
// Core code throws (or returns) it with the message number and the text
// already filled in from that table; a program shows the text in a message
// box, a command-line tool prints it on standard error and exits non-zero.
#pragma once

#include <stdexcept>
#include <string>

namespace kv {

class MessageError : public std::runtime_error {
public:
    MessageError(int id, const std::string& text) : std::runtime_error(text), id_(id) {}
    // 0 when the failure has no number in a string table.
    int id() const { return id_; }

private:
    int id_;
};

}  // namespace kv
