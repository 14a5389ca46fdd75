// The user-level transfers with the controller and the keypad: send a
// device's program, receive one back, read the firmware identification,
// update the firmware.
//
// The workflows talk to a unit through `UnitPort` (find, open) and
// `UnitConnection` (write a region, read a region, end), which the USB
// transport implements (comms/UsbUnitPort.h); they report to a LinkProgress
// (commands, percent, retries, bank numbers) and ask the user only through
// the callbacks of `TransferPrompts`, so a program shows its dialogs and a
// tool answers from its flags.
//
// Every failure of the unit or the cable ends the workflow with message
// 26011 ("An error occured during communications.") and the transport's
// reason as cause; a cancel ends it with kv::Cancelled. Either way the
// connection is closed and nothing is recorded in the system file: the last
// download time and digest are written only after the real general data
// block has gone out, which is also the last thing a send writes (the block
// is zeroed first, so an interrupted send leaves no valid program behind).
//
// Threads: a workflow runs on the caller's thread and blocks it (the
// transport runs each operation on its own worker, comms/Worker.h); the
// progress may be cancelled from any thread.
#pragma once

#include "base/Bytes.h"
#include "base/MessageError.h"
#include "comms/FirmwareFile.h"
#include "comms/LinkProgress.h"
#include "comms/UsbHidManager.h"
#include "model/DeviceData.h"
#include "model/SystemDocument.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::comms {

// The product id a device type is sent to: 0x100C for the K2210, else 0x100B.
std::uint16_t productIdOf(int deviceType);

// One open unit; closed when destroyed.
class UnitConnection {
public:
    virtual ~UnitConnection() = default;
    virtual void write(std::uint8_t region, ByteSpan data) = 0;
    virtual Bytes read(std::uint8_t region, std::size_t length) = 0;
    virtual void end() = 0;
};

class UnitPort {
public:
    virtual ~UnitPort() = default;
    virtual bool isPresent(std::uint16_t productId) = 0;
    // The first present unit with the family's vendor id and `productId`,
    // reporting to `progress` while it is used.
    virtual std::unique_ptr<UnitConnection> open(std::uint16_t productId, LinkProgress& progress) = 0;
};

struct TransferPrompts {
    // The cable prompt: returns once one of `productIds` is present (true) or
    // the user gave up (false). `modelName` names the unit in the text.
    std::function<bool(const std::vector<std::uint16_t>& productIds, const std::string& modelName)> waitForUnit;
    // An OK/Cancel question (26502, 21122); true is OK.
    std::function<bool(const Message& question)> confirm;
    // A message that does not end the work (21123, 21124, 21131).
    std::function<void(const Message& notice)> notify;
};

// Sends the program of `slot` (its open document, unsaved edits included,
// or the stored device) to the unit of its type, then records the time and
// the image digest in the slot's directory record. Returns false when the
// user cancelled the cable prompt (nothing was sent).
bool SendToDevice(model::SystemDocument& system, int slot, UnitPort& port, LinkProgress& progress,
                  const TransferPrompts& prompts);

// The device type of the unit that is present: 19 for a controller, else
// 20 for a keypad; with neither, 26502 is asked and the test repeated once.
// nullopt when the user cancels or no unit appears.
std::optional<int> presentDeviceType(UnitPort& port, const TransferPrompts& prompts);

struct ReceivedProgram {
    model::DeviceData device;
    std::string designName;  // empty for a rebuilt design: the caller titles it "Recevied File"
    // The banks held no usable copy of the design: it was rebuilt from the
    // banks (21124 was shown), every IR code titled "(unknown)".
    bool rebuilt = false;
};

// Reads the program of the unit of `deviceType`. An empty bank 0 gives 21113
// "All pages are empty."; a general data block whose bank lengths cannot be
// a program gives 26011 with the reason. When the banks hold no usable copy
// of the design (it did not fit when it was sent, or it fails a check), 21124
// is shown and the design is rebuilt from the banks themselves
// (compiler/BankDecompiler.h); banks that cannot be read back give the
// rebuild's error. The unit's current general settings
// (tuner region and auto-mute, presets, each zone's bass, treble, balance
// and paging volume) are taken into the received design.
ReceivedProgram ReceiveFromDevice(int deviceType, UnitPort& port, LinkProgress& progress,
                                  const TransferPrompts& prompts);

// Takes the settings the unit keeps in its general data block into `device`.
void applyUnitSettings(model::DeviceData& device, ByteSpan generalData);

struct FirmwareIdentity {
    std::string maker;    // the block's first name (Windows-1252 as stored)
    std::string product;  // the second name
    std::string version;  // "%d.%01d%01d": major, then the two digits of the minor
    int deviceType = 0;
};

// Reads the identification block (region 0x81) of the unit `productId`.
// nullopt when it does not start with the identification magic; the
// identification's own errors (a block too short for its names, a type this
// program cannot talk to, named with `programName`) are thrown.
std::optional<FirmwareIdentity> CheckFirmwareVersion(std::uint16_t productId, UnitPort& port, LinkProgress& progress,
                                                     const std::string& programName);

// Updates a unit's firmware from the contents of a ".kfw" file: the unit the
// file is for when it is present, else the keypad, else the controller.
// Returns false when the user declined (21122) or gave up waiting for a unit.
// The file is
// refused (nothing sent) with 21125, 21130 or 21127, and, because loading the
// other product's firmware would leave the unit unusable, when it is meant
// for another product than the unit present.
bool UpdateFirmware(ByteSpan firmwareFile, ProgramVersion program, const std::string& programName, UnitPort& port,
                    LinkProgress& progress, const TransferPrompts& prompts);

}  // namespace kv::comms
