#include "LibraryAccess.h"

#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "desktop/ProcessRegistry.h"
#include "irstore/irstore.h"

#include <iostream>

namespace kv::tools::cml {

void fail(const std::string& text) { throw MessageError(0, text); }

std::string out(const std::string& stored) { return cp1252::toUtf8(stored); }

std::string nameArg(const std::string& utf8, const char* what) {
    std::string s = cp1252::fromUtf8(utf8);
    if (s.empty()) fail(std::string("Please enter a ") + what + " name.");
    if (!ircode::isValidName(s))
        throw UsageError(std::string(what) + " name \"" + utf8 + "\" is longer than 20 characters");
    return s;
}

ircode::RemoteKey keyArgs(const std::string& mfr, const std::string& type, const std::string& model) {
    return {nameArg(mfr, "manufacturer"), nameArg(type, "type"), nameArg(model, "model")};
}

std::string keyText(const ircode::RemoteKey& k) { return out(k.manufacturer) + "\t" + out(k.type) + "\t" + out(k.model); }

WriteOptions writeOptions(Args& a) {
    WriteOptions o;
    o.admin = a.flag("--admin");
    if (auto v = a.option("--extra-space"))
        o.extraSpace = static_cast<std::uint16_t>(parseNumber(*v, "--extra-space", 0, 0xFFFF));
    return o;
}

void beforeWrite(const std::string& lib) { desktop::requireLibraryFree(lib); }

namespace {
int printPrompt(void*, void*, IRPromptKind, IRPromptIcon, const char* title, const char* text) {
    std::cerr << "cmltool: " << title << ": " << text << "\n";
    return 1;
}
}  // namespace

void installPromptHandler() { IRSetPromptHandler(printPrompt, nullptr); }

std::unique_ptr<ircode::Library> openForReading(const std::string& path) {
    installPromptHandler();
    return std::make_unique<ircode::Library>(path, ircode::kOpenReadOnly, false);
}

std::unique_ptr<ircode::Library> openForWriting(const std::string& path, const WriteOptions& o) {
    beforeWrite(path);
    installPromptHandler();
    auto lib = std::make_unique<ircode::Library>(
        path, o.admin ? ircode::kOpenReadWrite : ircode::kOpenReadWrite | ircode::kOpenRequireIrKind, o.admin);
    if (o.extraSpace) lib->setExtraSpace(*o.extraSpace);
    return lib;
}

ircode::RemoteRecord fetchExisting(const ircode::Library& lib, const ircode::RemoteKey& key) {
    auto r = lib.fetch(key);
    if (!r) {
        if (lib.exists(key)) fail("remote cannot be read: " + keyText(key));
        fail("no such remote: " + keyText(key));
    }
    return std::move(*r);
}

ircode::RemoteRecord fetchOrNew(const ircode::Library& lib, const ircode::RemoteKey& key) {
    if (lib.exists(key)) return fetchExisting(lib, key);
    ircode::RemoteRecord remote;
    remote.manufacturer = key.manufacturer;
    remote.type = key.type;
    remote.model = key.model;
    return remote;
}

}  // namespace kv::tools::cml
