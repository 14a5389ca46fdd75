// Placeholder until the library commands land: opening only.
#include "codewell/LibraryCommands.h"

namespace kv::codewell {

LibraryCommands::LibraryCommands(LibraryUi& ui, desktop::ProcessRegistry* registry, LibraryCommandsOptions options)
    : ui_(ui), registry_(registry), options_(std::move(options)) {}
LibraryCommands::~LibraryCommands() = default;

std::unique_ptr<ircode::LibraryDocument> LibraryCommands::openLibrary(const std::string& path) {
    try {
        return std::make_unique<ircode::LibraryDocument>(
            std::make_unique<ircode::Library>(path, ircode::kOpenReadWrite, false));
    } catch (const MessageError& e) {
        ui_.showMessage(e.message(), MessageIcon::Exclamation);
        return nullptr;
    }
}
std::unique_ptr<ircode::LibraryDocument> LibraryCommands::newLibrary() { return nullptr; }
void LibraryCommands::newRemote(ircode::LibraryDocument&, const ircode::RemoteKey&) {}
void LibraryCommands::duplicateRemote(ircode::LibraryDocument&) {}
void LibraryCommands::renameRemote(ircode::LibraryDocument&) {}
void LibraryCommands::deleteRemote(ircode::LibraryDocument&) {}
std::vector<ircode::RemoteKey> LibraryCommands::importRemotes(ircode::LibraryDocument&, bool) { return {}; }
std::vector<ircode::RemoteKey> LibraryCommands::importFrom(ircode::LibraryDocument&, const std::string&) { return {}; }
int LibraryCommands::exportRemotes(ircode::LibraryDocument&) { return 0; }
bool LibraryCommands::saveAs(ircode::LibraryDocument&) { return false; }
void LibraryCommands::compact(ircode::LibraryDocument&) {}

}  // namespace kv::codewell
