// Storing a learned code as a function of a remote: what `learn --put` and
// `capture learn --put` share.
#pragma once

#include "capture/KVOCode.h"
#include "ircode/Library.h"
#include "ircode/RemoteRecord.h"

#include <cstdint>
#include <string>

namespace kv::tools::cml {

// Where a learned code goes, names as stored.
struct PutTarget {
    std::string library;
    ircode::RemoteKey key;
    std::string function;
};

// Writes `code` (learned by a unit of capture protocol `protocolVersion`) as
// the function of the target remote, replacing one of the same name and
// adding the remote when it is missing.
void storeLearned(const PutTarget& put, const capture::KVOCode& code, std::uint8_t protocolVersion);

}  // namespace kv::tools::cml
