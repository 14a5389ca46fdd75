// korvane-sim: simulated devices of the family for tests, benchmarks and the
// demo. See README.md beside this folder for the options and the wire
// protocol of the HID socket.
#include "HidCaptureUnit.h"
#include "LibraryServer.h"
#include "Simulator.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>
#include <signal.h>

namespace {

// Printed on standard output by --help, which then exits 0, and after the message of every usage
// error on standard error, which then exits 2.
constexpr const char* kUsage = R"(usage: korvane-sim [options]

Serves simulated devices until it is interrupted (SIGINT or SIGTERM). When
everything is up it prints one line per device link ("hid PATH", "serial
PATH", "serial-capture PATH") and then "ready".

USB units (controller 13BD:100B, keypad 13BD:100C, capture unit 13BD:1002):
  --hid-socket PATH     serve them on this Unix-domain socket
  --no-controller       leave the controller out
  --no-keypad           leave the keypad out
  --duplicate           add a second controller with the same ids
Serial family device:
  --serial              serve one on a new pseudo-terminal
  --serial-link PATH    also make PATH a symbolic link to that terminal
  --serial-type N       its device type (default 19)
Identification:
  --maker NAME          maker's name (default Korvane)
  --model NAME          model name (default: by device type)
  --firmware M.NN       firmware version (default 1.23)
  --device-value N      the 32-bit device value (default 0x12345678)
State:
  --state DIR           load the stored regions and banks from DIR, save them after each change
Faults:
  --nak N               send N NAKs before each ACK of a received block
  --wrong-echo          echo the command with other low 6 bits
  --stray-byte          answer each block with a byte other than ACK or NAK
  --silent-after N      stop answering after N bytes (serial) or reports (USB)
  --unplug-after N      unplug after N reports (USB) or bytes (serial)
  --echo-delay MS       serial: wait before echoing the length of a send
  --bad-checksum N      serial: send each block N times with a wrong checksum first
Capture units:
  --capture-unit        the USB capture unit 13BD:1002 on the HID socket (after the others)
  --serial-capture      the serial capture unit on a new pseudo-terminal of its own
  --carrier-khz F       the carrier they see (default 38; 0: none)
  --align-every MS      USB: an alignment report every MS (default 50; 0: none)
  --align-flags N       USB: the signal flags of alignment reports (default 1 with a carrier, else 0)
  --press-after MS      a button is pressed MS after learning starts (USB) or after the host
                        opened the port and after each delivered code (serial); default: never
  --presses N           how many presses (default: no limit)
  --learn-code CODE     what the button sends: nec:ADDR:CMD, sircs:ADDR:CMD or raw:US,US,...
                        (default nec:0x04:0x08); given more than once, the presses send
                        the codes in turn, starting over after the last
  --frames N            USB: frames captured per press (default 4 for NEC, 3 for SIRCS)
  --capture-fault KIND  out-of-sequence, missing-report, unplug, learn-failed[:N] or bad-sum:N
Command library server (a mode of its own):
  korvane-sim library-server --root DIR [--port N] [--fail MODE]...
                        serve the library in DIR over HTTP on 127.0.0.1 (port N, default any
                        free one); prints "library-server PORT" and "ready". MODE is
                        incomplete-config, newer-protocol, newer-available, slow:MS,
                        close-mid-body[:PATH], 404:PATH, submit-500, chunked, no-length,
                        redirect:PATH or redirect-loop:PATH (see README.md)
Other:
  --verbose             one line per exchange on standard error
  --help                this text
)";

// Written only by onSignal and read by the loop in main after each sigsuspend; volatile
// sig_atomic_t is the type a handler may set so that the main thread sees the change.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

// Exit status 2 marks a bad command line, apart from 1 for a simulator that fails to start and 0
// for --help or a stop by signal.
[[noreturn]] void usageError(const std::string& what) {
    std::fprintf(stderr, "korvane-sim: %s\n%s", what.c_str(), kUsage);
    std::exit(2);
}

// Base 0 lets strtoll take decimal, 0x hexadecimal and leading-zero octal, so "0x12345678" and
// "305419896" give the same device value and "010" gives 8. Empty text (end still at text),
// trailing characters ("12ms" leaves *end at 'm') and ERANGE overflow all end in a usage error
// naming the option.
long number(std::string_view option, const char* text) {
    char* end = nullptr;
    // strtoll sets errno only on failure, so a value left over from an earlier call would
    // otherwise reject a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 0);
    if (errno || end == text || *end) usageError(std::string(option) + " wants a number, not \"" + text + "\"");
    return long(v);
}

// One pass left to right: a repeated option overwrites the earlier value, except --learn-code,
// which accumulates. Combinations are checked only after the loop, so the order of options never
// matters.
kv::sim::Options parse(int argc, char** argv) {
    kv::sim::Options o;
    bool learnCodeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Advances the loop index itself, so the value is never looked at as an option on the next
        // round; an option in last place with no value after it is a usage error.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usageError(std::string(a) + " wants a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--hid-socket") o.hidSocket = value();
        else if (a == "--no-controller") o.controller = false;
        else if (a == "--no-keypad") o.keypad = false;
        else if (a == "--duplicate") o.duplicate = true;
        else if (a == "--serial") o.serial = true;
        else if (a == "--serial-link") o.serial = true, o.serialLink = value();
        else if (a == "--serial-type") o.serialType = int(number(a, value()));
        else if (a == "--maker") o.maker = value();
        else if (a == "--model") o.model = value();
        else if (a == "--firmware") {
            // "%d%c%2d" reads the major number, one separator that must be '.', then at most two
            // digits of minor: "1.23" gives 1 and 23, "2.5" gives 2 and 5, and "1" fills fewer
            // than three fields and is refused.
            const std::string v = value();
            int major = 0, minor = 0;
            char dot = 0;
            if (std::sscanf(v.c_str(), "%d%c%2d", &major, &dot, &minor) != 3 || dot != '.' || major < 0 ||
                major > 255 || minor < 0 || minor > 99)
                usageError("--firmware wants MAJOR.MINOR, as 1.23");
            o.firmwareMajor = major;
            o.firmwareMinor = minor;
        } else if (a == "--device-value") o.deviceValue = std::uint32_t(number(a, value()));
        else if (a == "--state") o.stateDir = value();
        else if (a == "--nak") o.faults.naks = int(number(a, value()));
        else if (a == "--wrong-echo") o.faults.wrongEcho = true;
        else if (a == "--stray-byte") o.faults.strayByte = true;
        else if (a == "--silent-after") o.faults.silentAfter = number(a, value());
        else if (a == "--unplug-after") o.faults.unplugAfter = number(a, value());
        else if (a == "--echo-delay") o.echoDelayMs = int(number(a, value()));
        else if (a == "--bad-checksum") o.badChecksum = int(number(a, value()));
        else if (a == "--verbose") o.verbose = true;
        else if (a == "--capture-unit") o.captureUnit = true;
        else if (a == "--serial-capture") o.serialCapture = true;
        else if (a == "--carrier-khz") {
            // strtod accepts forms such as "38" or "36.7"; the negated range test also refuses
            // NaN, because every comparison with NaN is false.
            const std::string v = value();
            char* end = nullptr;
            o.carrierKHz = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end || !(o.carrierKHz >= 0 && o.carrierKHz <= 6000))
                usageError("--carrier-khz wants a frequency from 0 to 6000");
        } else if (a == "--align-every") o.alignEveryMs = int(number(a, value()));
        else if (a == "--align-flags") o.alignFlags = int(number(a, value()) & 0xFF);
        else if (a == "--press-after") o.pressAfterMs = number(a, value());
        else if (a == "--presses") o.presses = number(a, value());
        else if (a == "--frames") o.frames = int(number(a, value()));
        else if (a == "--learn-code") {
            // The first one given replaces the default; later ones add to it.
            if (!learnCodeGiven) o.learnCodes.clear();
            // Set after the clear above, so only the first --learn-code drops the default and
            // every later one adds to the list.
            learnCodeGiven = true;
            o.learnCodes.push_back(value());
            // The code is parsed here only to check it and the result is dropped, so a malformed
            // code fails at startup with the parser's message and the usage text.
            try {
                kv::sim::parseLearnCode(o.learnCodes.back());
            } catch (const std::exception& e) {
                usageError(std::string("--learn-code: ") + e.what());
            }
        } else if (a == "--capture-fault") {
            using F = kv::sim::Options::CaptureFault;
            const std::string v = value();
            if (v == "out-of-sequence") o.captureFault.kind = F::OutOfSequence;
            else if (v == "missing-report") o.captureFault.kind = F::MissingReport;
            else if (v == "unplug") o.captureFault.kind = F::Unplug;
            else if (v == "learn-failed") o.captureFault.kind = F::LearnFailed;
            else if (v.rfind("learn-failed:", 0) == 0) {
                o.captureFault.kind = F::LearnFailed;
                // Skips the 13 characters of "learn-failed:", so "learn-failed:3" parses "3"; the
                // plain form above leaves failedPress at 0.
                o.captureFault.failedPress = long(number(a, v.c_str() + 13));
                if (o.captureFault.failedPress < 1) usageError("learn-failed:N wants a press from 1");
            }
            else if (v.rfind("bad-sum:", 0) == 0) {
                o.captureFault.kind = F::BadSum;
                // Skips the 8 characters of "bad-sum:", so "bad-sum:2" stores 2.
                o.captureFault.badSums = int(number(a, v.c_str() + 8));
            } else usageError("unknown capture fault " + v);
        }
        else usageError("unknown option " + std::string(a));
    }
    // The USB capture unit is served on the HID socket, so it cannot be asked for without one.
    if (o.captureUnit && o.hidSocket.empty()) usageError("--capture-unit wants --hid-socket");
    // Any one link is enough; --serial-link also sets serial, so it counts as well.
    if (o.hidSocket.empty() && !o.serial && !o.serialCapture)
        usageError("nothing to serve: give --hid-socket, --serial or --serial-capture");
    return o;
}

// Starts at index 2 to skip the "library-server" word; each --fail is passed to parseLibraryFault,
// which records it in o and returns false for a mode it does not know. --fail may be repeated.
kv::sim::LibraryServerOptions parseLibraryServer(int argc, char** argv) {
    kv::sim::LibraryServerOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usageError(std::string(a) + " wants a value");
            return argv[++i];
        };
        if (a == "--root") o.root = value();
        else if (a == "--port") {
            const long port = number(a, value());
            // 0 is allowed and stays the default, the "any free one" of the usage text.
            if (port < 0 || port > 65535) usageError("--port wants a number from 0 to 65535");
            o.port = int(port);
        } else if (a == "--fail") {
            const char* mode = value();
            if (!kv::sim::parseLibraryFault(mode, o)) usageError(std::string("unknown --fail mode ") + mode);
        } else usageError("unknown library-server option " + std::string(a));
    }
    if (o.root.empty()) usageError("library-server wants --root DIR");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const bool libraryServer = argc > 1 && std::string_view(argv[1]) == "library-server";
    // In library-server mode the options keep their defaults: hidSocket empty, serial and
    // serialCapture false, so the library server is the only entry made below.
    const kv::sim::Options options = libraryServer ? kv::sim::Options{} : parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);  // a host that goes away is a closed connection, not a reason to die
    // An empty sa_mask and no SA_RESTART; the handler is installed before anything starts, so an
    // early signal is caught instead of killing the process.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // Only this thread takes the stop signals: they stay blocked in the
    // simulators' threads and are waited for below without a race.
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The previous mask is kept for sigsuspend, which installs it atomically while it waits. A
    // signal that arrives between the flag test and the wait stays pending and ends the wait at
    // once.
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

    // Kept in creation order, which is the order of starting, announcing and stopping.
    std::vector<std::unique_ptr<kv::sim::Simulator>> running;
    try {
        if (libraryServer) running.push_back(kv::sim::makeLibraryServer(parseLibraryServer(argc, argv)));
        else if (!options.hidSocket.empty()) running.push_back(kv::sim::makeHidSimulator(options));
        if (options.serial) running.push_back(kv::sim::makeSerialSimulator(options));
        if (options.serialCapture) running.push_back(kv::sim::makeSerialCaptureUnit(options));
        // A throw from any constructor or start() ends the process with status 1 before "ready" is
        // printed, so a caller waiting for that line sees the exit.
        for (auto& s : running) s->start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane-sim: %s\n", e.what());
        return 1;
    }
    // Printed only after every start() returned; the endl after "ready" flushes, so a process
    // reading through a pipe sees the lines at once.
    for (auto& s : running) std::cout << s->announcement() << "\n";
    std::cout << "ready" << std::endl;

    while (!stopRequested) sigsuspend(&previous);
    for (auto& s : running) s->stop();
    return 0;
}
