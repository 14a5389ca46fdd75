/*
 * Moves programs and firmware between the model and a USB unit, and reads a unit's firmware
 * identity. Each operation first makes sure a unit is present, asking the user through the
 * optional TransferPrompts callbacks. It then opens a UnitConnection inside talking, which turns
 * any failure except a cancel into the comms-failed error. Sending clears the general data, writes
 * the banks, then writes the real general data. Receiving reads the general data, the used banks,
 * and rebuilds a model from them.
 */
#include "comms/Transfers.h"

#include "comms/DeviceFamily.h"
#include "comms/Messages.h"
#include "comms/SerialLink.h"
#include "compiler/BankDecompiler.h"
#include "compiler/Messages.h"
#include "compiler/ReceiveArchive.h"
#include "compiler/Transfer.h"
#include "base/Progress.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kv::comms {
namespace {

// Builds a MessageError from the comms table; args and cause are optional.
MessageError commsError(int id, std::vector<MessageArg> args = {}, std::string cause = {}) {
    return MessageError(commsMessages(), Message(id, std::move(args), std::move(cause)));
}

// Runs one stretch of talking to the unit: a cancel stays a cancel, every
// other failure (the transport's, or a unit's answer that makes no sense)
// becomes 26011 with its reason as cause.
template <class Work>
auto talking(Work&& work) -> decltype(work()) {
    // Exceptions not derived from std::exception pass through unchanged.
    try {
        return work();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        throw commsError(kMsgCommsFailed, {}, e.what());
    }
}

// A unit of `productId` is present, or the cable prompt made one present.
bool unitReady(UnitPort& port, const std::vector<std::uint16_t>& productIds, const std::string& modelName,
               const TransferPrompts& prompts) {
    // True as soon as any listed product is present. Otherwise the outcome is up to waitForUnit,
    // and false if there is no such prompt.
    for (std::uint16_t id : productIds)
        if (port.isPresent(id)) return true;
    if (!prompts.waitForUnit) return false;
    return prompts.waitForUnit(productIds, modelName);
}

}  // namespace

// Only K2210 has its own product id; every other type, including unknown ones, maps to MZA1.
std::uint16_t productIdOf(int deviceType) {
    return deviceType == model::kDeviceTypeK2210 ? kUsbProductK2210 : kUsbProductMza1;
}

// Returns false when no unit can be found. A slot opened here is closed again on every way out,
// exceptions included, through CloseAfter's destructor.
bool SendToDevice(model::SystemDocument& system, int slot, UnitPort& port, LinkProgress& progress,
                  const TransferPrompts& prompts) {
    const bool wasOpen = system.openedDevice(slot) != nullptr;
    struct CloseAfter {
        model::SystemDocument& system;
        int slot;
        bool keep;
        ~CloseAfter() {
            if (!keep) system.closeDevice(slot);
        }
    } closeAfter{system, slot, wasOpen};

    const model::DeviceData& device = system.openDevice(slot).device();
    const std::uint16_t productId = productIdOf(device.deviceType);
    if (!unitReady(port, {productId}, model::modelName(device.deviceType), prompts)) return false;

    compiler::TransferSet set = compiler::PrepareTransfer(device, system.file().record(slot).deviceName);
    if (set.notice && prompts.notify) prompts.notify(set.notice->message());
    // Taken before the transfer, but recorded only once talking has returned without throwing.
    const compiler::ImageDigest digest = compiler::ComputeImageDigest(device);

    talking([&] {
        progress.command(16);
        const std::unique_ptr<UnitConnection> unit = port.open(productId, progress);
        // No valid general data on the unit until every bank is in.
        unit->write(kUsbGeneralDataRegion, Bytes(compiler::kGeneralDataSize, 0));
        for (int b = 0; b < compiler::kBankCount; ++b) {
            // Banks with nothing in them are not sent.
            if (set.banks[std::size_t(b)].empty()) continue;
            progress.throwIfCancelled();
            progress.bank(b + 1, false);
            progress.command(15);
            unit->write(std::uint8_t(b), set.banks[std::size_t(b)]);
        }
        progress.throwIfCancelled();
        progress.command(16);
        // Sent last, replacing the zeros written earlier.
        unit->write(kUsbGeneralDataRegion, set.generalData);
    });
    system.recordDownload(slot, digest, std::int64_t(std::time(nullptr)));
    return true;
}

// MZA1 is checked first, so it wins when both units are plugged in. The confirm prompt is shown at
// most once, and a missing or declined prompt gives nullopt.
std::optional<int> presentDeviceType(UnitPort& port, const TransferPrompts& prompts) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (port.isPresent(kUsbProductMza1)) return model::kDeviceTypeMZA1;
        if (port.isPresent(kUsbProductK2210)) return model::kDeviceTypeK2210;
        if (attempt == 0 && !(prompts.confirm && prompts.confirm(Message(kMsgConnectDevice)))) return std::nullopt;
    }
    return std::nullopt;
}

// Too little general data leaves the device untouched. A clear 0x80 bit in byte 5 means the
// European tuner; 0x40 is auto mute.
void applyUnitSettings(model::DeviceData& device, ByteSpan g) {
    if (g.size() < compiler::kGeneralDataSize) return;
    device.tunerEurope = !(g[5] & 0x80);
    device.autoMute = (g[5] & 0x40) != 0;
    // Preset p has a big-endian frequency at 51+2p and a name length at 75+9p, capped at 8,
    // followed by the name. Preset 1 uses bytes 53-54, with its length at 84 and the name from 85.
    for (int p = 0; p < model::kPresetCount; ++p) {
        device.presetFrequencies[std::size_t(p)] = getBE16(&g[51 + 2 * p]);
        const std::size_t n = std::min<std::size_t>(g[75 + 9 * p], 8);
        device.presetNames[std::size_t(p)].assign(reinterpret_cast<const char*>(&g[76 + 9 * p]), n);
    }
    for (int z = 0; z < model::kZoneCount; ++z) {
        model::ZoneSettings& zs = device.zones[std::size_t(z)];
        // Zone z reads signed bytes: bass at 15+z, treble at 21+z, balance at 27+z, paging volume
        // at 33+z.
        zs.bass = std::int8_t(g[15 + z]);
        zs.treble = std::int8_t(g[21 + z]);
        zs.balance = std::int8_t(g[27 + z]);
        zs.pagingVolume = std::int8_t(g[33 + z]);
    }
}

ReceivedProgram ReceiveFromDevice(int deviceType, UnitPort& port, LinkProgress& progress,
                                  const TransferPrompts& prompts) {
    Bytes general;
    std::array<Bytes, compiler::kBankCount> banks;
    talking([&] {
        const std::unique_ptr<UnitConnection> unit = port.open(productIdOf(deviceType), progress);
        progress.command(30);
        general = unit->read(kUsbGeneralDataRegion, compiler::kGeneralDataSize);
        if (general.size() != compiler::kGeneralDataSize) throw commsError(kMsgBadGeneralData, {}, "short general data");
        for (int b = 0; b < compiler::kBankCount; ++b) {
            // Each bank's used length is a big-endian word at kUsedLengthOffset+2b. Zero skips the
            // bank; anything over kBankSize rejects the whole general data.
            const std::uint16_t used = getBE16(&general[compiler::kUsedLengthOffset + 2 * std::size_t(b)]);
            if (used == 0) continue;
            if (used > compiler::kBankSize)
                throw commsError(kMsgBadGeneralData, {}, "bank " + std::to_string(b) + " longer than a bank");
            progress.throwIfCancelled();
            progress.command(std::uint8_t(b + 3));
            banks[std::size_t(b)] = unit->read(std::uint8_t(b), used);
        }
    });
    // Runs outside talking, so an empty first bank raises the compiler's all-pages-empty message
    // rather than comms-failed.
    if (getBE16(&general[compiler::kUsedLengthOffset]) == 0)
        throw MessageError(compiler::compilerMessages(), Message(compiler::kMsgAllPagesEmpty));

    std::array<ByteSpan, 6> spans;
    for (int b = 0; b < compiler::kBankCount; ++b) spans[std::size_t(b)] = banks[std::size_t(b)];
    ReceivedProgram out;
    try {
        compiler::ReceivedDesign design = compiler::readTransferSet(general, spans, deviceType);
        out.device = std::move(design.device);
        out.designName = std::move(design.designName);
    } catch (const MessageError&) {
        // Rebuilt first, so a unit holding garbage gives the rebuild's error
        // without the notice announcing a design that never comes.
        out.device = compiler::rebuildFromBanks(general, spans, deviceType).device;
        out.rebuilt = true;
        if (prompts.notify) prompts.notify(Message(kMsgNoTitleInformation));
    }
    // Applied to both the read and the rebuilt model, so the unit's own settings overwrite
    // whatever the design held.
    applyUnitSettings(out.device, general);
    return out;
}

// Returns nullopt when the identity region does not start with the magic word 0x8888.
std::optional<FirmwareIdentity> CheckFirmwareVersion(std::uint16_t productId, UnitPort& port, LinkProgress& progress,
                                                     const std::string& programName) {
    Bytes block;
    talking([&] {
        const std::unique_ptr<UnitConnection> unit = port.open(productId, progress);
        progress.command(17);
        block = unit->read(kUsbIdentityRegion, kUsbIdentityLength);
    });
    if (block.size() < 2 || getLE16(block.data()) != 0x8888) return std::nullopt;
    const DeviceIdentity id = parseIdentification(block, programName);
    char version[16];
    // The major number, then each nibble of the minor byte: major 2 with minor 0x15 gives "2.15".
    std::snprintf(version, sizeof version, "%d.%01d%01d", id.firmwareMajor, id.firmwareMinor >> 4,
                  id.firmwareMinor & 0x0F);
    return FirmwareIdentity{id.maker, id.model, version, id.type};
}

bool UpdateFirmware(ByteSpan file, ProgramVersion program, const std::string& programName, UnitPort& port,
                    LinkProgress& progress, const TransferPrompts& prompts) {
    // Order matters: the header is read, the erase is confirmed and a unit found before the
    // version check and the full image read.
    const FirmwareHeader header = readFirmwareHeader(file);
    if (!prompts.confirm || !prompts.confirm(Message(kMsgFirmwareWillErase, {"device"}))) return false;
    if (!unitReady(port, {kUsbProductMza1, kUsbProductK2210}, "device", prompts)) return false;
    checkFirmwareVersion(header, program, programName);
    const FirmwareImage image = readFirmwareImage(file);

    // With both units plugged in, the one the file is for; loading the other
    // product's firmware is refused below.
    const std::uint16_t fileProduct = productIdOf(header.productType);
    // The file's own product if it is plugged in, else K2210 if present, else MZA1. A file for
    // MZA1 with only a K2210 attached picks K2210, fails the check below, and names both models.
    const std::uint16_t productId = port.isPresent(fileProduct)         ? fileProduct
                                    : port.isPresent(kUsbProductK2210) ? kUsbProductK2210
                                                                       : kUsbProductMza1;
    const int unitType = productId == kUsbProductK2210 ? model::kDeviceTypeK2210 : model::kDeviceTypeMZA1;
    if (header.productType != unitType)
        throw commsError(kMsgFirmwareForOtherUnit, {model::modelName(header.productType), model::modelName(unitType)});

    talking([&] {
        const std::unique_ptr<UnitConnection> unit = port.open(productId, progress);
        // Clears the general data first, as SendToDevice does, before any firmware bank goes out.
        unit->write(kUsbGeneralDataRegion, Bytes(compiler::kGeneralDataSize, 0));
        for (int b = 0; b < kFirmwareBanks; ++b) {
            if (!image.banks[std::size_t(b)]) continue;
            progress.throwIfCancelled();
            progress.bank(b + 1, true);
            progress.command(15);
            unit->write(std::uint8_t(b), *image.banks[std::size_t(b)]);
        }
        // After the banks comes region 5: the start code followed by the mask of banks present,
        // then end.
        Bytes start(kFirmwareStartCode.begin(), kFirmwareStartCode.end());
        start.push_back(image.bankMask);
        progress.bank(5, true);
        progress.command(15);
        unit->write(5, start);
        unit->end();
    });
    if (prompts.notify) prompts.notify(Message(kMsgUnplugForFirmware, {"device"}));
    return true;
}

}  // namespace kv::comms
