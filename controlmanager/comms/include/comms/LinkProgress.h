// What a link tells the "Communications" progress window while an exchange
// runs, and how the one who started it stops it.
//
// The link reports four things, as the progress window takes them: the
// command being exchanged (which sets the operation text), how far the data
// phase is (percent), a retry (a block sent or read again), and, before a
// bank is sent, its number and whether it is new firmware. The caller may
// cancel from any thread; the link checks between blocks and reports at once,
// and a cancelled exchange ends with kv::Cancelled.
//
// `CommunicationsProgress` is the window's model: the operation text, the bar
// and the two retry counters ("Retries this function:", "Total:") that a
// program draws and a tool prints.
//
// Threads: a LinkProgress is called on the worker thread running the exchange
// (one at a time); cancel() and cancelled() from any thread. The
// CommunicationsProgress keeps its state under a lock and calls its listener
// on the worker thread; a program forwards that to its interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace kv::comms {

class LinkProgress {
public:
    virtual ~LinkProgress() = default;

    // The command byte of the exchange that begins (its speed bits ignored).
    virtual void command(std::uint8_t command) { (void)command; }
    virtual void percent(int percent) { (void)percent; }
    virtual void retry() {}
    // The bank a following command 15 sends (1-6) and whether it is firmware.
    virtual void bank(int number, bool firmware) { (void)number, (void)firmware; }

    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // Throws kv::Cancelled when cancel() was called.
    void throwIfCancelled() const;

    // A progress nobody watches.
    static LinkProgress& none();

private:
    std::atomic<bool> cancelled_{false};
};

// The operation text of `command` (its low 6 bits) in the progress window;
// `bank` and `firmware` are the values last given by bank(). Empty for a
// command the window has no text for.
std::string operationText(std::uint8_t command, int bank, bool firmware);

struct CommunicationsState {
    std::string operation;     // "Sending Bank 3..."
    int percent = 0;
    int retriesThisFunction = 0;
    int totalRetries = 0;
};

class CommunicationsProgress : public LinkProgress {
public:
    using Listener = std::function<void(const CommunicationsState&)>;

    explicit CommunicationsProgress(Listener listener = {}) : listener_(std::move(listener)) {}

    void command(std::uint8_t command) override;
    void percent(int percent) override;
    void retry() override;
    void bank(int number, bool firmware) override;

    CommunicationsState state() const;

private:
    void publish(std::unique_lock<std::mutex>& lock);

    Listener listener_;
    mutable std::mutex mutex_;
    CommunicationsState state_;
    int bank_ = 0;
    bool firmware_ = false;
};

}  // namespace kv::comms
