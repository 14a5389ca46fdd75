/*
 * Draws a text progress bar on standard error, redrawn in place after a carriage return, and done
 * ends its line with a newline. The destructor also calls done. Nothing is drawn when standard
 * error is not a terminal.
 */
#include "tools/Progress.h"

#include <cstdio>
#include <unistd.h>

namespace kv::tools {

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), tty_(isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() { done(); }

void ProgressBar::update(int percent, int retries) {
    if (!tty_ || finished_) return;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    // The bar is redrawn only when the percent changes, unless a retry count is shown.
    if (percent == last_ && retries == 0) return;
    last_ = percent;
    constexpr int width = 40;
    // At 55 percent, 55 * 40 / 100 = 22 of the 40 cells are filled.
    int filled = percent * width / 100;
    std::fprintf(stderr, "\r%s [", label_.c_str());
    for (int i = 0; i < width; ++i) std::fputc(i < filled ? '#' : '.', stderr);
    std::fprintf(stderr, "] %3d%%", percent);
    if (retries > 0) std::fprintf(stderr, "  retries: %d", retries);
    std::fflush(stderr);
}

void ProgressBar::done() {
    // A last_ below zero is never stored by update, and it means no bar line is open, so no
    // newline is written.
    if (!tty_ || finished_ || last_ < 0) { finished_ = true; return; }
    finished_ = true;
    std::fputc('\n', stderr);
}

}  // namespace kv::tools
