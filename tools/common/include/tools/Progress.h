// A progress bar on standard error when it is a terminal; silent otherwise,
// so scripted runs and tests see only the results.
//
// Threads: one object is used by one thread at a time; distinct objects are
// independent of each other.
#pragma once

#include <string>

namespace kv::tools {

class ProgressBar {
public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // percent 0-100; retries > 0 is shown beside the bar.
    void update(int percent, int retries = 0);
    void done();

private:
    std::string label_;
    bool tty_;
    int last_ = -1;
    bool finished_ = false;
};

}  // namespace kv::tools
