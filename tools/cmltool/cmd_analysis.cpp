// cmltool commands on IR code analysis: naming the encoding of stored codes
// and of hex text, and the learned-code analysis of raw captures.
//
// Names are taken from the command line as UTF-8 and stored as Windows-1252;
// output converts back.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "capture/KVOCode.h"
#include "capture/LearnedCodeAnalysis.h"
#include "capture/Messages.h"
#include "ircode/Decoders.h"
#include "ircode/HexText.h"
#include "ircode/Library.h"
#include "ircode/RemoteRecord.h"
#include "Learned.h"
#include "LibraryAccess.h"
#include "tools/Args.h"
#include "tools/Command.h"

namespace {

using namespace kv::tools;
using kv::Bytes;
using kv::ByteSpan;
using kv::MessageError;
namespace ircode = kv::ircode;
namespace capture = kv::capture;

using namespace kv::tools::cml;

// What `decode` prints for one function.
std::string functionEncoding(const ircode::FunctionBlock& f) {
    // Checks run in order, so encodingText only ever sees a function with a well-formed code; an
    // empty function and a damaged one each get their own marker instead.
    if (!f.hasCode()) return "(no code)";
    if (!f.isWellFormed()) return "(malformed code)";
    return ircode::encodingText(f);
}

int runDecode(Args& a) {
    // Four or five positional words: library, the three key parts, and an optional function name.
    a.finish(4, 5);
    // Names are converted before the library opens, so a name that cannot be stored fails without
    // touching the file.
    const ircode::RemoteKey key = keyArgs(a.pos(1), a.pos(2), a.pos(3));
    const auto lib = openForReading(a.pos(0));
    const ircode::RemoteRecord remote = fetchExisting(*lib, key);
    if (a.posCount() == 5) {
        const std::string name = functionArg(a.pos(4));
        const ircode::FunctionBlock* f = remote.findFunction(name);
        // The message quotes the function as typed, not its stored form.
        if (!f) fail(kMsgNoFunctionIn, {a.pos(4), keyText(key)});
        std::cout << out(f->name) << '\t' << functionEncoding(*f) << '\n';
        return 0;
    }
    // Without a function name, every function is printed in stored order, one name-tab-encoding
    // line each.
    for (const auto& f : remote.functions) std::cout << out(f.name) << '\t' << functionEncoding(f) << '\n';
    return 0;
}

int runDecodeHex(Args& a) {
    a.finish(1, 1000);
    std::string text;
    // A lone "-" reads all of standard input as the text; otherwise the words are joined with
    // single spaces, so a code split over several arguments reads as one.
    if (a.posCount() == 1 && a.pos(0) == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        for (std::size_t i = 0; i < a.posCount(); ++i) text += (i ? " " : "") + a.pos(i);
    }
    std::cout << ircode::encodingText(ircode::readHexText(text)) << '\n';
    return 0;
}


int runLearn(Args& a) {
    std::optional<std::uint16_t> period;
    // --period overrides the period a dump carries, and also gives one to a bare raw capture,
    // which otherwise analyses with period 0.
    if (auto v = a.option("--period")) period = static_cast<std::uint16_t>(parseNumber(*v, "--period", 0, 0xFFFF));
    capture::LearnSettings settings;
    if (auto v = a.option("--tolerance")) settings.tolerance = std::uint32_t(parseNumber(*v, "--tolerance", 0, 0xFFFFFFFF));
    if (auto v = a.option("--low-freq-tolerance"))
        settings.lowFreqTolerance = std::uint32_t(parseNumber(*v, "--low-freq-tolerance", 0, 0xFFFFFFFF));
    if (a.flag("--never-match")) settings.neverMatch = 1;
    // Each --put takes five words: library, manufacturer, type, model, function.
    const auto put = a.optionGroups("--put", 5);
    if (put.size() > 1) throw UsageError("--put may be given once");
    a.finish(1, 1);
    // Refuse before any work a name that cannot be stored, or a library open
    // in another program.
    std::optional<PutTarget> target;
    if (!put.empty()) {
        const auto& p = put[0];
        target = PutTarget{p[0], keyArgs(p[1], p[2], p[3]), functionArg(p[4])};
        beforeWrite(target->library);
    }

    std::ifstream in(a.pos(0), std::ios::binary);
    if (!in) fail(kMsgCaptureUnopened, {a.pos(0)});
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ByteSpan raw;
    std::uint16_t periodNs = 0;
    // The size alone picks the format: with the registered sizes, a 1600-byte file is samples
    // only, while a 1602-byte dump gives its first two bytes, little-endian, as periodNs and the
    // remaining 1600 as samples.
    if (file.size() == capture::kRawCaptureSize) {
        raw = ByteSpan(file);
    } else if (file.size() == capture::kCaptureDumpSize) {
        periodNs = kv::getLE16(file.data());
        raw = ByteSpan(file).subspan(2);
    } else {
        // Any other size fails, naming both sizes that would have been accepted.
        fail(kMsgCaptureSize, {a.pos(0), file.size(), capture::kRawCaptureSize, capture::kCaptureDumpSize});
    }
    if (period) periodNs = *period;

    const capture::LearnResult r = capture::analyseCapture(raw, periodNs, settings);
    // A failure raises the capture module's learn-failed message against that module's table, with
    // the numeric learn error as the cause.
    if (!r.ok())
        throw kv::MessageError(capture::captureMessages(),
                               kv::Message(capture::kMsgLearnFailed, {}, "learn error " + std::to_string(r.error)));
    const capture::KVOCode& c = r.code;
    // var_data is cut to codeLength, so only the bytes in use are printed.
    std::cout << "period: " << c.period << '\n'
              << "num_of_cat: " << c.num_of_cat << '\n'
              << "repeat_start: " << c.repeat_start << '\n'
              << "repeat_length: " << c.repeat_length << '\n'
              << "min_repeat: " << c.min_repeat << '\n'
              << "sustain: " << int(c.sustain) << '\n'
              << "duty_cycle: " << c.duty_cycle << '\n'
              << "var_data: " << kv::hexBytes(ByteSpan(c.var_data).first(c.codeLength())) << '\n';
    if (target) {
        // A code read from a file has no unit to report a protocol version, so the USB capture
        // protocol version is passed for the conversion.
        storeLearned(*target, c, capture::kUsbCaptureProtocolVersion);
        std::cout << "stored: " << put[0][4] << '\n';
    }
    return 0;
}

// Each registration pairs the command word and usage with its run function.
CommandRegistration regDecode{{"decode", "LIB MFR TYPE MODEL [FUNCTION]",
                               "names the encoding of each function of a remote (name, tab, encoding)",
                               runDecode}};
CommandRegistration regDecodeHex{{"decode-hex", "HEXTEXT... | -",
                                  "names the encoding of a code given as hex text (- reads standard input)",
                                  runDecodeHex}};
CommandRegistration regLearn{
    {"learn",
     "RAWFILE [--period NS] [--tolerance N] [--low-freq-tolerance N] [--never-match] "
     "[--put LIB MFR TYPE MODEL FUNCTION]",
     "analyses a raw capture (1600 bytes, or a 1602-byte dump with its carrier period) into a learned code; "
     "--put stores it as a function of a remote (added when missing)",
     runLearn}};

}  // namespace
