// A command library as the macro editor's source of functions.
//
// The macro model takes library functions through `model::LibraryCodeSource`
// and never opens a library itself; this adapter answers it from an open
// library. Remotes are fetched once each and kept for the life of the
// source; functions are found without regard to case. The source holds the
// library open while it lives, and like the library it serves one thread at
// a time.
#pragma once

#include "ircode/Library.h"
#include "ircode/RemoteRecord.h"
#include "model/MacroEditList.h"

#include <memory>

namespace kv::libaccess {

// The function header and code as the macro model takes them, with the
// remote's and the function's own spelling of the names.
model::LibraryFunction libraryFunction(const ircode::RemoteRecord& remote, const ircode::FunctionBlock& function);

model::LibraryCodeSource librarySource(std::shared_ptr<const ircode::Library> library);

}  // namespace kv::libaccess
