// Text listing of compiled macro blocks.
//
// One line per instruction: its position, its seven bytes in hex and its
// mnemonic text. The HTML form is the engineering page "~ldmacro.htm": each
// line colours the position green and the bytes gray, and wraps the text in
// blue when the instruction is well formed (unnamed bytes zero, fields in
// range) or red when it is not. The plain form carries the same lines
// without mark-up.
//
// Threads: the functions keep no state of their own; they may be called from
// any thread at once, each call on its own data.
#pragma once

#include "base/Bytes.h"
#include "compiler/Instruction.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kv::compiler {

enum class ListingFormat { Text, Html };

// The mnemonic text of one instruction at position `pos` (the position fills
// in branch targets). In HTML it carries its colour mark-up.
std::string instructionText(const Instruction& ins, int pos, ListingFormat format);

// True when every byte the instruction does not name is 0 and its fields lie
// in range; the listing prints such instructions in blue.
bool isWellFormed(const Instruction& ins);

// One listing line without its line break.
std::string listingLine(const Instruction& ins, int pos, ListingFormat format);

// The section of one block (count byte and instructions). A block shorter
// than its count byte says lists the instructions it holds.
std::string blockListing(ByteSpan block, ListingFormat format);

// A whole listing: the HTML page with one section per block, each followed by
// a rule, or the plain text with a blank line after each block.
std::string listingDocument(const std::vector<ByteSpan>& blocks, ListingFormat format);

// File name of the engineering page in the temporary directory.
inline constexpr const char* kListingFileName = "~ldmacro.htm";

}  // namespace kv::compiler
