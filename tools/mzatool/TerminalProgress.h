// The "Communications" progress window of the transfer commands, on a
// terminal: each operation text on a line of its own with its progress bar,
// and the retries of the running function beside it when "Extended COM
// Errors" is on. Silent when standard error is not a terminal (ProgressBar).
//
// Threads: fed on the transfer's worker thread while the main thread only
// waits, and on the main thread between operations: one thread at a time.
#pragma once

#include "comms/LinkProgress.h"
#include "tools/Progress.h"

#include <memory>
#include <string>

namespace kv::mzatool {

class TerminalProgress : public comms::CommunicationsProgress {
public:
    // Whether the user's settings ask for the retry counters.
    static bool retriesWanted();

    // `label` stands for the operation until a command names one.
    explicit TerminalProgress(bool showRetries, std::string label = "Please Wait... Transferring Data");
    ~TerminalProgress() override;
    void done();

private:
    void show(const comms::CommunicationsState& s);

    bool showRetries_;
    std::string fallback_;
    std::string label_;
    std::unique_ptr<tools::ProgressBar> bar_;
};

}  // namespace kv::mzatool
