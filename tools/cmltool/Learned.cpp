#include "Learned.h"

#include "LibraryAccess.h"
#include "Messages.h"

namespace kv::tools::cml {

void storeLearned(const PutTarget& put, const capture::KVOCode& code, std::uint8_t protocolVersion) {
    const ircode::RemoteKey& key = put.key;
    const std::string& name = put.function;
    ircode::FunctionBlock f = capture::functionFromLearnedCode(code, protocolVersion);
    auto lib = openForWriting(put.library, {});
    // A remote that is not there yet is added, as hex text puts do.
    ircode::RemoteRecord remote = fetchOrNew(*lib, key);
    if (ircode::FunctionBlock* existing = remote.findFunction(name)) {
        f.name = existing->name;  // keep the stored spelling
        *existing = std::move(f);
    } else {
        f.name = name;
        remote.functions.push_back(std::move(f));
    }
    try {
        writeRemote(*lib, remote);
    } catch (const ircode::RecordError& e) {
        fail(kMsgCodeNotTaken, {}, e.what());
    }
}

}  // namespace kv::tools::cml
