// Placeholder of the Internet exchange: the seam the program builds against.
#include "codewell/internet/InternetExchange.h"

#include "codewell/Messages.h"
#include "codewell/internet/InternetMessages.h"

namespace kv::codewell::internet {

int statusMessage(Phase phase) { return kStatusResolving + static_cast<int>(phase); }

struct InternetSession::Impl {};
InternetSession::InternetSession(PhaseSink, std::shared_ptr<std::atomic<bool>>, std::string) {}
InternetSession::~InternetSession() = default;
Bytes InternetSession::download(const std::string&) { throw codewellError(kMsgInternetUnavailable, {}); }
void InternetSession::downloadToFile(const std::string&, const std::string&) {
    throw codewellError(kMsgInternetUnavailable, {});
}
void InternetSession::post(const std::string&, const std::string&, std::string_view) {
    throw codewellError(kMsgInternetUnavailable, {});
}
std::string combineUrl(const std::string& prefix, const std::string& fileName) { return prefix + fileName; }

struct InternetExchange::Impl {
    InternetConfig config;
};
InternetExchange::InternetExchange(InternetUi&, LibraryCommands&, ExchangeOptions) : impl_(std::make_unique<Impl>()) {}
InternetExchange::~InternetExchange() = default;
std::vector<ircode::RemoteKey> InternetExchange::importFromInternet(ircode::LibraryDocument&) { return {}; }
bool InternetExchange::exportToInternet(ircode::LibraryDocument&, const std::vector<ircode::RemoteKey>&) { return false; }
void InternetExchange::cancel() {}
const InternetConfig& InternetExchange::config() const { return impl_->config; }

}  // namespace kv::codewell::internet
