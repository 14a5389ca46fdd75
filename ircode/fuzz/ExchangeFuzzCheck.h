// What the Pronto and lircd.conf fuzz targets hold every reader result to:
// only the exchange messages as failures; well-formed codes within the
// exchange limits that pack into a record; and a writer result that reads
// back, exactly (lircd.conf) or within a carrier period (Pronto), whenever
// the writer named no issue.
#pragma once

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/MessageError.h"
#include "ircode/Messages.h"
#include "ircode/RemoteExchange.h"

namespace kv::ircode::fuzz {

inline void checkFailure(const MessageError& e) {
    if ((e.id() < kMsgExchangeUnknownFormat || e.id() > kMsgLircdRawNoName) && e.id() != kMsgNameTooLong) std::abort();
}

inline void checkRemotes(const std::vector<RemoteRecord>& remotes) {
    for (const auto& r : remotes) {
        for (const auto& f : r.functions) {
            if (!f.hasCode() || !f.isWellFormed() || f.categoryCount > kMaxExchangeCategories) std::abort();
            if (std::size_t(f.repeatStart) + f.repeatLength > kMaxExchangeSequence) std::abort();
            if (!isValidName(f.name) || f.name.empty()) std::abort();
        }
        (void)packRemote(r);  // throws, and so fails the run, when a name or the size does not fit
    }
}

// `back` must hold the functions of `written` with the same structure and
// durations within `tolerance(f)` microseconds.
template <typename Tolerance>
void checkReadBack(const std::vector<RemoteRecord>& written, const std::vector<RemoteRecord>& back, Tolerance tolerance) {
    if (written.size() != back.size()) std::abort();
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i].functions.size() != back[i].functions.size()) std::abort();
        for (std::size_t j = 0; j < written[i].functions.size(); ++j) {
            const auto& a = written[i].functions[j];
            const auto& b = back[i].functions[j];
            if (a.repeatStart != b.repeatStart || a.repeatLength != b.repeatLength) std::abort();
            const auto da = a.sequenceMicros(), db = b.sequenceMicros();
            const double t = tolerance(a);
            for (std::size_t k = 0; k < da.size(); ++k)
                if (std::abs(double(da[k]) - double(db[k])) > t) std::abort();
        }
    }
}

}  // namespace kv::ircode::fuzz
