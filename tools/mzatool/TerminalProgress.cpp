/*
 * Shows communications progress on a terminal. Each state change reaches show, which starts a new
 * ProgressBar line whenever the operation text changes. It passes the percent, and the retry count
 * only when wanted.
 */
#include "TerminalProgress.h"

#include "desktop/CommPorts.h"
#include "desktop/SettingsStore.h"

namespace kv::mzatool {

bool TerminalProgress::retriesWanted() {
    desktop::SettingsStore store;
    return desktop::extendedComErrors(desktop::Settings(store, std::string(desktop::kDesignerProgramKey)));
}

TerminalProgress::TerminalProgress(bool showRetries, std::string label)
    : CommunicationsProgress([this](const comms::CommunicationsState& s) { show(s); }),
      showRetries_(showRetries),
      fallback_(std::move(label)) {}

TerminalProgress::~TerminalProgress() { done(); }

void TerminalProgress::done() {
    if (bar_) bar_->done();
}

void TerminalProgress::show(const comms::CommunicationsState& s) {
    // An empty operation text falls back to the label given at construction.
    const std::string& label = s.operation.empty() ? fallback_ : s.operation;
    if (!bar_ || label != label_) {
        // The old bar's line is ended before the new bar starts.
        done();
        label_ = label;
        bar_ = std::make_unique<tools::ProgressBar>(label_);
    }
    bar_->update(s.percent, showRetries_ ? s.retriesThisFunction : 0);
}

}  // namespace kv::mzatool
