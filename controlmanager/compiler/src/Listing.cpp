/*
 * Turns compiled macro blocks back into readable listings, as plain text or as HTML.
 * listingDocument lists each block in turn, and blockListing cuts a block into fixed-size
 * instructions. listingLine prints each instruction's position and raw bytes, and instructionText
 * names the opcode, handing EXC, branch, ALU, memory and special-function instructions to their
 * own formatters. In HTML, each instruction's text is coloured by isWellFormed, except special
 * functions, which colour themselves by whether the function is known.
 */
#include "compiler/Listing.h"

#include <boost/format.hpp>

namespace kv::compiler {
namespace {

// Feeds the arguments to the format one at a time, left to right, and returns the text once none
// are left.
std::string fmt(boost::format& f) { return f.str(); }
template <typename T, typename... Rest>
std::string fmt(boost::format& f, const T& v, const Rest&... rest) {
    f % v;
    return fmt(f, rest...);
}
// Bytes go to boost::format as ints so that %d and %X print numbers.
template <typename... A>
std::string format(const char* pattern, const A&... args) {
    boost::format f(pattern);
    return fmt(f, args...);
}

// Reads a big-endian 16-bit value from bytes hi and hi + 1.
int u16At(const Instruction& ins, int hi) { return (ins[hi] << 8) | ins[hi + 1]; }

// Without the no-delay bit a single space is returned, so the number after it is still set apart.
const char* noDelayText(const Instruction& ins) { return (ins[3] & kExcNoDelay) ? "(nodelay) " : " "; }

// The sub-kind is byte 3 without bit 7. The address forms print byte 6 and then bytes 4-5 as a
// 16-bit hex address; in HTML, the plain IR address form links to an anchor named from that
// address in lowercase hex.
std::string excText(const Instruction& ins, bool html) {
    const int b4 = ins[4], b5 = ins[5], b6 = ins[6];
    const int address = u16At(ins, 4);
    switch (ins[3] & 0x7F) {
    case kExcIrTriple:
        return format("IR %s%d/%d/%d", noDelayText(ins), b4, b6, b5);
    case kExcIrAddress:
        if (html) return format("IR %s%d.<a href=\"#index%04x\">%04X</a>", noDelayText(ins), b6, address, address);
        return format("IR %s%d.%04X", noDelayText(ins), b6, address);
    case kExcIrRepeatTriple:
        return format("IR RPT %s%d/%d/%d", noDelayText(ins), b4, b5, b6);
    case kExcIrRepeatAddress:
        return format("IR RPT %s%d.%04X", noDelayText(ins), b6, address);
    case kExcMacroTriple:
        return format("MACRO %d/%d/%d", b4, b6, b5);
    case kExcMacroAddress:
        return format("MACRO %d.%04X", b6, address);
    // Sub-kinds not handled give a fixed marker instead of failing.
    default:
        return "UNKNOWN!";
    }
}

// A byte 3 of zero prints as a forward (+) branch and any other value as backward, with byte 2 as
// the distance. The absolute target from branchTarget follows in brackets as three digits; opcodes
// other than BRA and BEQ print as BNE.
std::string branchText(const Instruction& ins, int pos) {
    const char* sign = ins[3] == 0 ? "+" : "-";
    const int target = branchTarget(ins, pos);
    switch (ins[0]) {
    case kOpBra: return format("BRA %s%d (%03d)", sign, int(ins[2]), target);
    case kOpBeq: return format("BEQ R%d %s%d (%03d)", int(ins[1]), sign, int(ins[2]), target);
    default: return format("BNE R%d %s%d (%03d)", int(ins[1]), sign, int(ins[2]), target);
    }
}

std::string aluText(const Instruction& ins) {
    // Byte 1 is the destination register; byte 3 is a source register or a hex immediate,
    // depending on the operation in byte 2.
    const int d = ins[1], s = ins[3];
    switch (ins[2]) {
    case kAluAddReg: return format("ADD R%d, R%d", d, s);
    case kAluAddImm: return format("ADD R%d, #%02X", d, s);
    case kAluSubReg: return format("SUB R%d, R%d", d, s);
    case kAluSubImm: return format("SUB R%d, #%02X", d, s);
    case kAluAndReg: return format("AND R%d, R%d", d, s);
    case kAluAndImm: return format("AND R%d, #%02X", d, s);
    case kAluOrReg: return format("OR R%d, R%d", d, s);
    case kAluOrImm: return format("OR R%d, #%02X", d, s);
    case kAluNot: return format("NOT R%d", d);
    case kAluCopy: return format("COPY R%d, R%d", d, s);
    default: return "Unknown!";
    }
}

std::string memText(const Instruction& ins) {
    // Byte 3 picks the space, S for zero and F otherwise; the 8-bit forms take their address from
    // byte 4, the 16-bit forms from bytes 5-6.
    const char space = ins[3] == 0 ? 'S' : 'F';
    const int reg = ins[1];
    switch (ins[2]) {
    case kMemWrite8: return format("MEMW %c #%02X, R%d", space, int(ins[4]), reg);
    case kMemRead8: return format("MEMR R%d, %c #%02X", reg, space, int(ins[4]));
    case kMemWrite16: return format("MMWB %c #%04X, R%d", space, u16At(ins, 5), reg);
    case kMemRead16: return format("MMRB R%d, %c #%04X", reg, space, u16At(ins, 5));
    default: return "Unknown!";
    }
}

// Special functions carry their own colours: known names blue, the mute
// relay with an unknown argument and every unnamed function red.
std::string spfnText(const Instruction& ins, bool html) {
    // Byte 2 selects the function; functions 8, 9 and 10 take their argument from byte 3.
    std::string name;
    bool known = true;
    switch (ins[2]) {
    case 1: name = "[Q4 Backlight ON]"; break;
    case 2: name = "[Q4 Backlight OFF]"; break;
    case 3: name = "[Q4 Contrast UP]"; break;
    case 4: name = "[Q4 Contrast DOWN]"; break;
    case 5: name = "[Beep Always]"; break;
    case 6: name = "[Beep if beeper enabled]"; break;
    case 7: name = "[Q4 Power Down]"; break;
    case 8: name = format("[Set Backlight Level: %d]", int(ins[3])); break;
    case 9:
        // Bit 0 of byte 3 drives green and bit 1 drives red, so 3 shows both on.
        name = format("[Set Power LED: Green %s | Red %s]", (ins[3] & 1) ? "On" : "Off", (ins[3] & 2) ? "On" : "Off");
        break;
    case 10:
        if (ins[3] == 0) name = "[Unmute Mute Relay]";
        else if (ins[3] == 1) name = "[Mute Mute Relay]";
        else if (ins[3] == 2) name = "[Toggle Mute Relay]";
        else { name = "[Mute Relay ????]"; known = false; }
        break;
    default:
        known = false;
        break;
    }
    // A function without a name prints only its number in hex.
    std::string text = format("SPFN #%X", int(ins[2]));
    if (!name.empty()) text += " " + name;
    if (!html) return text;
    return (known ? "<font color=\"blue\">" : "<font color =\"red\">") + text + "</font>";
}

// True when every byte from first to the end of the instruction is zero.
bool zeroFrom(const Instruction& ins, int first) {
    for (int i = first; i < kInstructionSize; ++i)
        if (ins[i] != 0) return false;
    return true;
}

bool aluSourceIsRegister(std::uint8_t op) {
    return op == kAluAddReg || op == kAluSubReg || op == kAluAndReg || op == kAluOrReg || op == kAluCopy;
}

}  // namespace

// Checks the fields each opcode leaves fixed: registers at most 8, delay digits at most 9,
// direction bytes 0 or 1 and unused bytes zero. NOP passes with any bytes, and an unknown opcode
// fails.
bool isWellFormed(const Instruction& ins) {
    const auto b = [&](int i) { return int(ins[i]); };
    switch (ins[0]) {
    case kOpExc: {
        const int sub = b(3) & 0x7F;
        // EXC needs zero bytes 1 and 2, and a sub-kind (bit 7 ignored) of 0 or of 2 to 6.
        return b(1) == 0 && b(2) == 0 && sub <= 6 && sub != 1;
    }
    case kOpDly: return b(1) == 0 && b(2) <= 9 && b(3) <= 9 && zeroFrom(ins, 4);
    case kOpLoad: return b(1) <= 8 && zeroFrom(ins, 3);
    case kOpRds: return b(1) <= 8 && b(2) == kSourceButton && b(3) == 0 && zeroFrom(ins, 5);
    case kOpRdst: return b(1) <= 8 && b(2) == kSourceButton && b(3) == 0 && b(5) <= 9 && b(6) <= 9;
    case kOpBra: return b(1) == 0 && b(3) <= 1 && zeroFrom(ins, 4);
    case kOpBeq:
    case kOpBne: return b(1) <= 8 && b(3) <= 1 && zeroFrom(ins, 4);
    case kOpChpg: return b(1) == 0 && zeroFrom(ins, 4);
    case kOpAlu:
        // Byte 3 is held to register range only when the operation reads a register.
        return b(1) <= 8 && b(2) <= 10 && (!aluSourceIsRegister(ins[2]) || b(3) <= 8) && zeroFrom(ins, 4);
    case kOpMem: return b(1) <= 8 && b(2) <= 4 && b(3) <= 1;
    case kOpStop: return zeroFrom(ins, 1);
    case kOpNop: return true;
    default: return false;
    }
}

std::string instructionText(const Instruction& ins, int pos, ListingFormat format) {
    const bool html = format == ListingFormat::Html;
    std::string text;
    switch (ins[0]) {
    case kOpExc: text = "EXC " + excText(ins, html); break;
    case kOpDly: text = compiler::format("DLY %d.%d", int(ins[2]), int(ins[3])); break;
    case kOpLoad: text = compiler::format("LOAD R%d, #%X", int(ins[1]), int(ins[2])); break;
    case kOpRds:
        text = compiler::format("RDS R%d, BUTTON %s", int(ins[1]), ins[4] ? "PRESSED" : "NOT PRESSED");
        break;
    case kOpRdst:
        text = compiler::format("RDST R%d, BUTTON %s, %d.%d", int(ins[1]), ins[4] ? "PRESSED" : "NOT PRESSED",
                                int(ins[5]), int(ins[6]));
        break;
    case kOpBra:
    case kOpBeq:
    case kOpBne: text = branchText(ins, pos); break;
    // Special functions return at once with their own colouring, so isWellFormed's colour is never
    // applied to them.
    case kOpSpfn: return spfnText(ins, html);
    case kOpChpg: text = compiler::format("CHPG %d %d", int(ins[2]), int(ins[3])); break;
    case kOpAlu: text = aluText(ins); break;
    case kOpMem: text = memText(ins); break;
    case kOpStop: text = "STOP"; break;
    case kOpNop: text = "NOP"; break;
    // Unknown opcodes give uncoloured text, even in HTML.
    default: return "Unknown!";
    }
    if (!html) return text;
    const char* colour = isWellFormed(ins) ? "<font color=\"blue\">" : "<font color=\"red\">";
    return colour + text + "</font>";
}

// A line is the position as three digits, the seven raw bytes in hex and the instruction text;
// HTML colours the first two parts.
std::string listingLine(const Instruction& ins, int pos, ListingFormat format) {
    if (format == ListingFormat::Html) {
        return compiler::format(
                   "<font color=\"green\">%03d</font>  <font color=\"gray\">%02X %02X %02X %02X %02X %02X %02X</font>  ",
                   pos, int(ins[0]), int(ins[1]), int(ins[2]), int(ins[3]), int(ins[4]), int(ins[5]), int(ins[6])) +
               instructionText(ins, pos, format);
    }
    return compiler::format("%03d  %02X %02X %02X %02X %02X %02X %02X  ", pos, int(ins[0]), int(ins[1]), int(ins[2]),
                            int(ins[3]), int(ins[4]), int(ins[5]), int(ins[6])) +
           instructionText(ins, pos, format);
}

std::string blockListing(ByteSpan block, ListingFormat format) {
    const bool html = format == ListingFormat::Html;
    std::string out = html ? "\n<pre>\n" : "";
    if (!block.empty()) {
        // Only whole instructions after the count byte are listed, and never more than the count
        // says. Example: a 15-byte block with a count byte of 5 holds 2 instructions, so 2 lines
        // are printed. An empty block lists nothing.
        const std::size_t held = (block.size() - 1) / kInstructionSize;
        const std::size_t count = std::min<std::size_t>(block[0], held);
        for (std::size_t i = 0; i < count; ++i) {
            Instruction ins;
            std::copy_n(block.begin() + 1 + std::ptrdiff_t(i) * kInstructionSize, kInstructionSize, ins.begin());
            out += listingLine(ins, int(i), format);
            out += html ? "\n<br>" : "\n";
        }
    }
    if (html) out += "</pre>\n";
    return out;
}

std::string listingDocument(const std::vector<ByteSpan>& blocks, ListingFormat format) {
    const bool html = format == ListingFormat::Html;
    std::string out;
    if (html)
        out = "<html>\n<head>\n\t<title>MZA1 Macro Data Dump</title>\n</head>\n<body bgcolor=\"white\">\n";
    for (const auto& block : blocks) {
        out += blockListing(block, format);
        // Each block is followed by a rule in HTML or by a blank line in text.
        out += html ? "<hr noshade>\n" : "\n";
    }
    if (html) out += "</body>\n</html>\n";
    return out;
}

}  // namespace kv::compiler
