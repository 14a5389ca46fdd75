// Helpers of the desktop tests: a child process with pipes on its standard
// input and output, a private temporary directory, and a scoped environment
// variable.
#pragma once

#include "testsupport/TempDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// posix_spawn receives this process's current environment, so any ScopedEnv in force reaches the
// child.
extern char** environ;

namespace kv::desktop::test {

class ChildProcess {
public:
    // argv[0] must be a path, because posix_spawn does not search PATH. The child reads from in[0]
    // and writes to out[1].
    explicit ChildProcess(std::vector<std::string> argv) {
        int in[2], out[2];
        // Close-on-exec, so that later children do not inherit these ends.
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        // In the child, the duplicates on 0 and 1 stay open across exec (dup2 does not copy
        // close-on-exec), and all four original ends are closed.
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
        std::vector<char*> args;
        // The strings belong to argv, which outlives the call to posix_spawn.
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent drops the child's ends, so a read sees end of file once the child has exited.
        close(in[0]);
        close(out[1]);
        if (rc != 0) {
            close(in[1]);
            close(out[0]);
            throw std::runtime_error("cannot start " + argv[0]);
        }
        stdin_ = in[1];
        stdout_ = out[0];
    }
    // Closing stdin first lets a child that waits on its input finish. The child is polled every
    // 10 ms for up to 10 s, then killed and reaped.
    ~ChildProcess() {
        closeStdin();
        if (pid_ > 0) {
            // Give it the chance to leave cleanly, then insist.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
                else usleep(10000);
            }
            if (pid_ > 0) {
                ::kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (stdout_ >= 0) close(stdout_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line the child prints, without its line feed; nothing when it
    // prints none within the time or closes its output.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Bytes past the line stay in buffer_ for the next call, and a final line without a
            // line feed is never returned.
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            // The wait is recomputed each round, so all the polls together end by the deadline.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{stdout_, POLLIN, 0};
            int r = poll(&p, 1, int(left.count()));
            // A signal interrupting poll restarts the wait instead of ending it.
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return std::nullopt;
            char buf[512];
            ssize_t n = read(stdout_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, std::size_t(n));
        }
    }
    void writeLine(const std::string& line) {
        std::string l = line + "\n";
        // Everything must go out in one write; a short write counts as a failure.
        if (write(stdin_, l.data(), l.size()) != ssize_t(l.size())) throw std::runtime_error("write to child failed");
    }
    void closeStdin() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
    }
    // Exit code, or 128 + signal.
    int wait() {
        closeStdin();
        int status = 0;
        if (pid_ <= 0) return -1;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Sends the signal without reaping; wait() collects the child afterwards.
    void kill(int sig = SIGKILL) {
        if (pid_ > 0) ::kill(pid_, sig);
    }

private:
    // -1 once the child has been reaped, so the destructor does not wait again.
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

using TempDir = kv::TempDir;

// Sets (or, with nullptr, removes) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied at once, because setenv may replace the storage the pointer
        // refers to.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // Puts back the saved value, or removes a variable that was unset before.
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace kv::desktop::test
