// Starts korvane-sim as a real process for a test and stops it again.
//
// The simulator prints one line per link it serves ("hid PATH", "serial
// PATH", "serial-capture PATH", "library-server PORT") and then "ready"; the constructor waits for that (or for the
// program to end) and keeps the paths. The destructor sends SIGTERM and
// reaps the process (SIGKILL after two seconds).
#pragma once

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kv::test {

class SimProcess {
public:
    SimProcess(const std::string& program, const std::vector<std::string>& args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> argvStore{program};
        argvStore.insert(argvStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argvStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + program);
        }
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (text.find("ready\n") == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
            char buf[256];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, std::size_t(n));
        }
        ::close(out[0]);
        if (text.find("ready\n") == std::string::npos) {
            stop();
            throw std::runtime_error("korvane-sim did not start: " + text);
        }
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t nl = text.find('\n', pos);
            const std::string line = text.substr(pos, nl - pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            if (line.rfind("hid ", 0) == 0) hidSocket_ = line.substr(4);
            if (line.rfind("serial ", 0) == 0) serialPath_ = line.substr(7);
            if (line.rfind("serial-capture ", 0) == 0) serialCapturePath_ = line.substr(15);
            if (line.rfind("library-server ", 0) == 0) libraryPort_ = std::stoi(line.substr(15));
        }
    }
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& hidSocket() const { return hidSocket_; }
    const std::string& serialPath() const { return serialPath_; }
    const std::string& serialCapturePath() const { return serialCapturePath_; }
    // The loopback port of `korvane-sim library-server`; 0 for the other modes.
    int libraryPort() const { return libraryPort_; }
    pid_t pid() const { return pid_; }

    // Ends the simulator now (a unit switched off); returns its exit status.
    int stop() {
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    int libraryPort_ = 0;
    std::string hidSocket_, serialPath_, serialCapturePath_;
};

}  // namespace kv::test
