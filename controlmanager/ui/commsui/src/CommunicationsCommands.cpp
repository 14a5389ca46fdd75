// Placeholder until the communications windows land.
#include "designer/commsui/CommunicationsCommands.h"

namespace kv::designer {

CommunicationsCommands::CommunicationsCommands(QWidget* window, platform::HidBackend& backend, QObject* parent)
    : QObject(parent), window_(window), backend_(backend) {}
CommunicationsCommands::~CommunicationsCommands() = default;
bool CommunicationsCommands::sendToDevice(model::SystemDocument&, int) { return false; }
std::optional<int> CommunicationsCommands::receiveFromDevice(model::SystemDocument&) { return std::nullopt; }
void CommunicationsCommands::getFirmwareVersion() {}
bool CommunicationsCommands::updateFirmware() { return false; }
void CommunicationsCommands::showDownloadList(model::SystemDocument&) {}

}  // namespace kv::designer
