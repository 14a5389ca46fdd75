// Remotes exchanged as text with the IR tools found on other systems: Pronto
// hex codes and lircd.conf remote definitions. The library editor's
// Import/Export and cmltool's import/export both call these.
//
// Rule for both formats: a code the target format cannot hold exactly is
// never changed silently. The reader or writer either skips it or writes it
// with a stated approximation, and in both cases adds an ExchangeIssue that
// names the remote and the function. Text that cannot be parsed at all
// throws kv::MessageError (numbers 60460-60479 of Messages.h); its `where`
// is "line N".
//
// Exchange files are UTF-8. Names are converted to and from the stored
// Windows-1252 form here. A name that cannot be stored (a character outside
// Windows-1252, more than 20 characters, a duplicate of an earlier function
// without regard to case) is an issue and that entry is skipped.
//
// Codes that are read back hold at most kMaxExchangeCategories distinct
// durations and kMaxExchangeSequence entries, which is what a controller can
// send. A longer code is an issue and is not imported. Imported codes get
// sustain on and a 50 % duty cycle, as codes from hex text do.
//
// Pronto file (plain text, one entry per function, as Pronto code databases
// list them):
//
//   # manufacturer: Aldane        <- optional key comments; each one sets
//   # type: DVD                      that key for the entries below it, so
//   # model: DV-100                  one file can hold several remotes
//   POWER                         <- a line of its own: the function name
//   0000 006D 0000 0022 0156 ...  <- its words, on one line or on several
//
// Lines that start with '#' are comments and blank lines are ignored. When
// a name is expected, any line is a name (even "BEEF"), except a line of
// four or more 4-digit hex words, which means a code is missing its name.
// A 0000 (learned) or 0100 (unmodulated) code ends when the word count from
// its pair counts is reached. Any other code type ends at the next blank
// line or the next line that is not hex words, and becomes an issue.
//   0000: word 1 is the carrier word F (period F x 0.241246 us, 15 to
//         460 kHz as for hex text), word 2 the once pairs and word 3 the
//         repeated pairs. These map onto the code's once and repeated parts.
//         Bursts are counted in carrier periods.
//   0100: same layout, no carrier (period 0). F only gives the time unit.
// Writing uses 0000 for codes with a carrier and 0100 for codes without. The
// bursts are counted in the period the carrier word stands for, not the
// exact stored period, so every reader gets the durations back to within half
// a carrier period. The stored period comes back as the nearest one the
// carrier word can express. A code whose once or repeated part is not whole
// on/off pairs, or that has no code, cannot be written and is an issue.
// Repeats other than 1 and sustain off are not kept; the code is written and
// the loss is an issue. A name that starts with '#' would read back as a
// comment, so it is an issue and is skipped.
//
// lircd.conf (as the Linux IR daemon reads it):
//   Reading takes every "begin remote ... end remote" block. Fields:
//   name, flags, bits, header, one, zero, ptrail, plead, pre_data_bits,
//   pre_data, post_data_bits, post_data, pre, post, foot, repeat, gap,
//   repeat_gap, frequency (default 38000; 0 = no carrier), min_repeat.
//   eps, aeps, duty_cycle, toggle_bit_mask and the other fields that only
//   tune reception or toggling are ignored. Flags:
//   RAW_CODES (or a raw_codes section), SPACE_ENC (a pulse then a space per
//   bit: pulse distance and pulse width alike), SPACE_FIRST (a space then a
//   pulse), CONST_LENGTH (gap is the whole frame's length), REVERSE (bits
//   least significant first), REPEAT_HEADER, and NO_HEAD_REP and
//   NO_FOOT_REP (which only change repeats of whole frames). Any other
//   encoding (RC5, RC6, bi-phase, ...), an unknown flag or field, or a code
//   line with several codes is an issue naming the remote (or the
//   function). Nothing of it is imported.
//   A space-encoded frame is: header, plead, pre_data, pre, data, post,
//   post_data, ptrail, foot. Bits go most significant first unless REVERSE.
//   After the frame comes the gap: with CONST_LENGTH, the gap minus the
//   frame's length. Without a "repeat" line, the frame and its gap are the
//   repeated part and Repeats is 1 + min_repeat. With one, the frame and gap
//   are the once part. The repeated part is then [header if REPEAT_HEADER]
//   repeat, ptrail and the gap (repeat_gap when given), and Repeats is
//   min_repeat. Leading silence (a frame that starts with a space) is dropped.
//   A raw code is its durations followed by the gap as its closing space,
//   all of it repeated. A code that ends on a pulse without a gap is sent once.
//   Writing gives raw_codes, exact to the microsecond, one block per remote:
//   - frequency: the carrier most functions have. A function whose carrier
//     is within 1 % of it is written with it (an issue states the change);
//     one further off is skipped (issue).
//   - gap: each raw code leaves out its closing space. When all functions
//     close with the same space, that space is the gap. When instead all
//     frames have the same length, the gap is that length with CONST_LENGTH.
//     Otherwise the most common closing space is the gap, and each function
//     whose closing space differs is written with it (issue).
//   - a code with both a once part and a repeated part is written as the
//     once part followed by one repeat (what a short press sends); an issue
//     says that holding the button then repeats all of it.
//   - min_repeat: the most common Repeats minus 1. Other Repeats and sustain
//     off are issues.
//   Remote names: lircd gives a remote one name and the library gives it
//   three keys. Writing puts "# manufacturer: ...", "# type: ..." and
//   "# model: ..." comments before "begin remote", and the name as the three
//   keys joined by '_' with blanks and '#' turned into '-'. Reading takes the
//   keys from such comments (those since the previous remote). Failing that,
//   it splits the name at '_': "A" gives (A, Remote, A), "A_B" gives
//   (A, Remote, B), and "A_B_C..." gives (A, B, C...). Function names with
//   blanks or '#' are written with '_' and a "# function: exact name"
//   comment on the line before, which reading prefers to the name token.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ircode/Library.h"
#include "ircode/RemoteRecord.h"

namespace kv::ircode {

enum class ExchangeFormat { Pronto, Lircd };

// "pronto" or "lircd" (also "lircd.conf"), without regard to case.
std::optional<ExchangeFormat> parseExchangeFormat(std::string_view name);
// Throws MessageError 60460 naming the text when it is no format.
ExchangeFormat exchangeFormat(std::string_view name);
const char* exchangeFormatName(ExchangeFormat f);

// Most distinct durations and sequence entries of a code read from an
// exchange file: what a controller takes.
constexpr std::size_t kMaxExchangeCategories = 32;
constexpr std::size_t kMaxExchangeSequence = 500;

// Something a reader or writer could not carry over exactly. `remote` holds
// the keys as stored (Windows-1252; empty when not known yet, `text` then
// names the remote as the file does), `function` the stored name or empty
// for the whole remote.
struct ExchangeIssue {
    RemoteKey remote;
    std::string function;
    std::string text;
};

// The issue as one line of UTF-8 text: "MFR / TYPE / MODEL, FUNCTION: text".
std::string issueLine(const ExchangeIssue& issue);

struct ExchangeResult {
    std::vector<RemoteRecord> remotes;
    std::vector<ExchangeIssue> issues;
};

// Reads a Pronto file. Each key of `into` that is not empty overrides what
// the file's key comments say. When all three keys are given, every entry
// goes into that one remote. Entries without a complete key throw 60466.
ExchangeResult readPronto(std::string_view text, const RemoteKey& into = {});
// The Pronto file of one remote, its key comments first.
std::string writePronto(const RemoteRecord& remote, std::vector<ExchangeIssue>& issues);

// Reads every remote block of a lircd.conf file.
ExchangeResult readLircdConf(std::string_view text);
// A lircd.conf file holding the remotes as raw codes, one block each.
std::string writeLircdConf(const std::vector<RemoteRecord>& remotes, std::vector<ExchangeIssue>& issues);

}  // namespace kv::ircode
