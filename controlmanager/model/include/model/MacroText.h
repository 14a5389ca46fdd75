// A text form of macros: one step a line, blocks indented and closed by `end`.
//
//   # comment lines and blank lines are ignored; indentation is not checked
//   ir MFR TYPE MODEL FUNCTION [port=N|mask=N] [sel=N] [target=N] [hold] [CODE]
//   rs232 "ESCAPED TEXT" [baud=9600] [format=8N1] [port=N|mask=N] [sel=N] [target=N] [hold]
//   delay S.T                      seconds and tenths (tenths one digit)
//   stop
//   direct B1 B2 B3 B4 B5 B6 B7    hex bytes
//   toggle [p1=N] [p2=N]           ... end
//   repeat N|released|pressed|forever [count=N]      ... end  (N 1-60)
//   repeat mode=M [count=N]        any stored mode    ... end
//   if COND [zone=Z] [b2=N]        ... [else ...] end  (COND: condition number)
//   internal CMD PARAM [unit=U|this] [zone=Z|this|party|all]
//   raw KIND B0 ... B9             a stored step as it stands (hex bytes)
//
// Numbers are decimal or 0x-hex; units 1-4 and zones 1-6 count as the user
// counts them (stored 0-3 and 0-5; "this" unit is 255, zones "this",
// "party", "all" are 253, 254, 255). Words with blanks, quotes or '=' are
// written in double quotes, a quote inside doubled (""). `sel` and `target`
// are data bytes 5 and 6 of a library step; `hold` is its "repeat while
// button is pressed" property.
//
// Library IR steps. Without CODE the step is taken from the command library
// the caller supplies, exactly as the editor adds a library command (the IR
// code check, minimum repeats, the port as port mask; port 1 when none is
// given). With CODE the code object is given in full and no library is
// asked:
//   period=N cats=N start=N len=N minrep=N flags=N duty=N kind=N
//   [b6=N] [b7=N] [b8=N] code=HEX
// (b6, b7, b8 are the stored bytes reserved 1, framing and reserved 2). The
// writer always gives CODE, so a written macro reads back without a library
// and carries the code it was stored with, even when the library changed.
//
// RS-232 steps made by `rs232` have baud index and framing from `baud` and
// `format` (default 9600 and 8N1), code kind 1, empty names and every other
// code field 0. The writer uses `rs232` for code objects of that shape and
// the `ir` form with CODE for any other code object without a duration
// table.
//
// The text is UTF-8. Names are stored as Windows-1252: reading converts them
// and refuses a name Windows-1252 cannot hold (or one with a control
// character); writing and showing give them back as UTF-8.
//
// Round trip. Writing and reading back gives the same stored macro: steps
// whose bytes the readable forms cannot express are written as `raw`, and a
// macro whose block counts do not nest (a damaged one) is written flat, its
// block heads as `raw`. Stored kinds 0, 2 and 4 are always `raw`.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include "base/MessageError.h"
#include "model/DeviceData.h"
#include "model/MacroEditList.h"
#include "model/MacroSteps.h"

#include <span>
#include <string>
#include <string_view>

namespace kv::model {

// A text that does not read: the message (with its string-table number, e.g.
// 21450 for a bad RS-232 escape, 21255 for a macro with more than 64 steps,
// 60270-60299 for the text form's own rules) and where it was found. what()
// is "line L, column C: text".
class MacroTextError : public MessageError {
public:
    MacroTextError(Message m, std::size_t line, std::size_t column);
    // A failure of a lower layer (a name, a library code) placed in the text.
    MacroTextError(const MessageError& e, std::size_t line, std::size_t column);
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }
    // The message's text without its place.
    const std::string& text() const { return text_; }

private:
    std::size_t line_, column_;
    std::string text_;
};

// The text form's own messages (60270-60299), part of the model's table.
enum MacroTextMessage : int {
    kMsgTextQuoteInWord = 60270,
    kMsgTextQuoteNotClosed = 60271,
    kMsgTextBlankAfterQuote = 60272,
    kMsgTextGivenTwice = 60273,      // attribute
    kMsgTextExpected = 60274,        // usage
    kMsgTextUnexpectedWord = 60275,  // usage
    kMsgTextNumberRange = 60276,     // what, lowest, highest
    kMsgTextNotKnownHere = 60277,    // attribute
    kMsgTextZone = 60278,
    kMsgTextNameTooLong = 60279,
    kMsgTextPortOrMask = 60280,
    kMsgTextCodeDigits = 60281,
    kMsgTextCodeTooLong = 60282,
    kMsgTextNeedsCode = 60283,       // attribute
    kMsgTextLibraryMask = 60284,
    kMsgTextNeedsLibrary = 60285,
    kMsgTextNotInLibrary = 60286,    // function, manufacturer, type, model
    kMsgTextBaud = 60287,
    kMsgTextFormat = 60288,
    kMsgTextDelay = 60289,
    kMsgTextByte = 60290,
    kMsgTextStepWord = 60291,
    kMsgTextNothingToClose = 60292,  // word
    kMsgTextElse = 60293,
    kMsgTextUnknownStep = 60294,     // word
    kMsgTextBlockNotClosed = 60295,
};
std::span<const MessageText> macroTextMessageTexts();

// Reads a macro text into an editing list (foreign and raw steps included).
// `library` is asked for `ir` steps without CODE; an empty source makes such
// steps an error. Throws MacroTextError.
EditList readMacroText(std::string_view text, const LibraryCodeSource& library = {});

// readMacroText followed by the conversion to the stored form, keeping raw
// and foreign steps.
Macro readMacro(std::string_view text, const LibraryCodeSource& library = {});

std::string writeMacroText(const Macro& macro);

// The step list as the editor shows it: each entry's first line indented by
// two spaces per level, library steps with their second line below it,
// indented two further spaces.
std::string showMacro(const Macro& macro);

}  // namespace kv::model
