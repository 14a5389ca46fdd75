// The simulated devices korvane-sim serves, and the faults it can inject.
//
// Each simulator runs on threads of its own from start() until stop(); the
// main program starts those the command line asks for, prints where they can
// be reached, and stops them on SIGINT or SIGTERM.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::sim {

// Faults a test asks for; each applies to every simulated device that can
// show it. -1 = never.
struct Faults {
    int naks = 0;              // NAKs sent before each ACK of a received block
    bool wrongEcho = false;    // the command echo has other low 6 bits
    bool strayByte = false;    // a byte other than ACK or NAK answers each block
    long silentAfter = -1;     // stop answering after this many bytes (serial) or reports (USB)
    long unplugAfter = -1;     // unplug after this many reports (USB) or bytes (serial: close the terminal)
};

struct Options {
    // USB units behind the simulator HID socket.
    std::string hidSocket;     // --hid-socket PATH (empty: no USB units)
    bool controller = true;    // --no-controller drops it
    bool keypad = true;        // --no-keypad drops it
    bool duplicate = false;    // --duplicate: a second controller with the same ids
    // A serial family device on a new pseudo-terminal.
    bool serial = false;       // --serial
    std::string serialLink;    // --serial-link PATH: also a symbolic link to the terminal here
    int serialType = 19;       // --serial-type N: device type of its identification block
    // Identification of every simulated device.
    std::string maker = "Korvane";      // --maker NAME
    std::string model;                  // --model NAME (default: by device type)
    int firmwareMajor = 1;              // --firmware MAJOR.MINOR (minor two decimal digits)
    int firmwareMinor = 23;
    std::uint32_t deviceValue = 0x12345678;  // --device-value N
    // Stored regions and banks: loaded at start, saved after each change.
    std::string stateDir;               // --state DIR
    Faults faults;
    // Serial device only: a pause before the length echo of a send, and
    // blocks sent with a wrong checksum before each good one.
    int echoDelayMs = 0;                // --echo-delay MS
    int badChecksum = 0;                // --bad-checksum N
    bool verbose = false;               // --verbose: one line per exchange on stderr
    // Capture units: the USB one on the HID socket, the serial one on a
    // pseudo-terminal of its own.
    bool captureUnit = false;           // --capture-unit
    bool serialCapture = false;         // --serial-capture
    double carrierKHz = 38.0;           // --carrier-khz F (0: no carrier)
    int alignEveryMs = 50;              // --align-every MS: alignment report interval (0: none)
    int alignFlags = -1;                // --align-flags N (default: 1 with a carrier, 0 without)
    long pressAfterMs = -1;             // --press-after MS (-1: no button is pressed)
    long presses = -1;                  // --presses N (-1: no limit)
    int frames = 0;                     // --frames N: frames captured per press (0: by code)
    // --learn-code CODE, repeatable: press k (from 0) sends code k modulo
    // their number, so that a host can tell which press landed where.
    std::vector<std::string> learnCodes{"nec:0x04:0x08"};
    struct CaptureFault {
        enum Kind { None, OutOfSequence, MissingReport, Unplug, LearnFailed, BadSum } kind = None;
        int badSums = 0;
        long failedPress = 0;           // learn-failed:N: only the N-th press (from 1) fails; 0: every one
    } captureFault;                     // --capture-fault KIND
};

class Simulator {
public:
    virtual ~Simulator() = default;
    // Throws std::runtime_error when it cannot start (socket in use, no pty).
    virtual void start() = 0;
    virtual void stop() = 0;
    // What the main program prints for the caller: "hid PATH", "serial PATH",
    // "serial-capture PATH".
    virtual std::string announcement() const = 0;
};

std::unique_ptr<Simulator> makeHidSimulator(const Options& options);     // HidSimulator.cpp
std::unique_ptr<Simulator> makeSerialSimulator(const Options& options);  // SerialSimulator.cpp
std::unique_ptr<Simulator> makeSerialCaptureUnit(const Options& options);  // SerialCaptureUnit.cpp

}  // namespace kv::sim
