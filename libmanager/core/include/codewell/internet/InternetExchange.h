// The Internet command library client: "Import from Internet" and "Export to
// Internet", each one exchange with the library server.
//
// An exchange runs its network steps on a worker thread, one at a time, and
// decides the next step on the interface thread:
//   1 attempt connection, 2 configuration (from the configuration URL),
//   3 message of the day, then for an import 4 the index and the library
//   browser, for an export the description pages, the user information and
//   6 the submission; 7 ends it.
// Everything it asks of the user or shows goes through an InternetUi, which
// the program implements with dialogs and tests with scripted answers. While
// a step runs, run() keeps the interface thread's events flowing (as a modal
// window would), so the window never freezes and Cancel always answers.
//
// Failures: every network failure is shown once through the InternetUi as
// kMsgInternetError with the system's text and ends the exchange; an
// incomplete configuration shows kMsgInternetUnavailable; a server that needs
// a newer client ends the exchange after the message of the day. In every
// case the library is unchanged unless remotes were imported.
//
// InternetSession is the blocking HTTP/1.1 client under it (QtNetwork), for
// the worker thread and the command-line tool; it reports each connection
// phase and stops at the next chance once its cancel flag is set. One
// request per connection (Host, User-Agent, "Connection: close"); an answer
// is read by Content-Length, chunked, or to the close of the connection, and
// one cut short fails; up to 5 redirects (301, 302, 303, 307, 308) are
// followed, a redirected POST turning into a GET except after 307 and 308;
// any other status outside 2xx fails as "HTTP NNN Reason". Waits run in
// slices of about 50 ms, so a cancel is answered within one; a connection
// that makes no progress for the time-out (30 s unless set) fails.
//
// The exchange's temporary files (codewell/internet/TempFile.h) are removed
// whatever ends it. A cancel from the progress window during a download
// started from the library browser abandons that download only; the browser
// stays open for another choice.
//
// Threads: InternetExchange and InternetUi on the interface thread;
// InternetSession on any one thread at a time (never the interface thread
// of a program).
#pragma once

#include "base/Bytes.h"
#include "base/Message.h"
#include "codewell/LibraryCommands.h"
#include "codewell/internet/InternetConfig.h"
#include "codewell/internet/InternetIndex.h"
#include "codewell/internet/Submission.h"
#include "ircode/LibraryDocument.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv::desktop {
class SettingsStore;
}

namespace kv::codewell::internet {

inline constexpr std::string_view kUserAgent = "ZO Redurad Avozare/2.0";
// The configuration URL is the setting "Internet"/"Config URL" of the
// program's tree; without it, the library's public address.
inline constexpr std::string_view kDefaultConfigUrl = "http://www.korvane.com/irlib/library.ini";
inline constexpr std::string_view kConfigUrlSubKey = "Internet";
inline constexpr std::string_view kConfigUrlValue = "Config URL";
// The configuration URL from the tree of program `programKey` (the library
// editor's, for the program and the command-line tool alike), or
// kDefaultConfigUrl when it is not set.
std::string configUrlSetting(desktop::SettingsStore& store, std::string_view programKey);

// How long a connection may go without any progress (a byte sent or
// received) before it fails as timed out.
inline constexpr std::chrono::milliseconds kDefaultNetworkTimeout{30000};

// The connection phases, each shown with its status text (kStatus*).
enum class Phase { Resolving, Resolved, Connecting, Connected, Sending, Sent, Receiving, Received, Redirect,
                   Closing, Closed };
int statusMessage(Phase phase);

class InternetSession {
public:
    using PhaseSink = std::function<void(Phase)>;
    // `cancel` is polled while waiting on the network; once set, the
    // session gives up with kv::Cancelled.
    InternetSession(PhaseSink sink, std::shared_ptr<std::atomic<bool>> cancel, std::string agent = std::string(kUserAgent));
    ~InternetSession();

    void setTimeout(std::chrono::milliseconds timeout);

    // GET, following redirects. Failures throw MessageError(kMsgInternetError,
    // {the system's text}); a status other than 2xx is a failure too.
    Bytes download(const std::string& url);
    // GET into `path` (created or truncated); a failure leaves no file behind.
    void downloadToFile(const std::string& url, const std::string& path);
    // POST `body` to `object` on `host` ("name" or "name:port"; port 80 by default).
    void post(const std::string& host, const std::string& object, std::string_view body);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Joins the configuration's LibFilePrefix with an index entry's file name as
// a browser would resolve a relative reference.
std::string combineUrl(const std::string& prefix, const std::string& fileName);

class InternetUi {
public:
    virtual ~InternetUi() = default;

    // The "Connection Progress" window: opened when the exchange starts,
    // closed when it ends; its Escape key calls `cancel`. Hidden while the
    // message of the day and the export's dialogs are up.
    virtual void openProgress(std::function<void()> cancel) = 0;
    virtual void setProgressVisible(bool visible) = 0;
    virtual void setStatus(const std::string& text) = 0;
    virtual void closeProgress() = 0;

    // A message box with the program's title and the icon's beep.
    virtual void showMessage(const kv::Message& message, MessageIcon icon) = 0;
    // "Message of the Day" (modal): the downloaded rich text; when it opens
    // it shows the version message for `check`, and for MustUpdate its
    // button reads "Close" instead of "Open the Internet Command Library".
    virtual void showMessageOfTheDay(const std::string& richText, ProtocolCheck check) = 0;
    // "Internet Command Library" (modal): the index as a tree; each
    // "Import" calls `import` with the chosen entry; "Close" returns.
    virtual void browseLibrary(const InternetIndex& index, const std::function<void(const IndexEntry&)>& import) = 0;
    // "Export to Internet": one page per remote (fills `descriptions`), then
    // the user information (filled from and stored back to the settings by
    // the caller). False when cancelled.
    virtual bool describeRemotes(std::vector<RemoteDescription>& descriptions) = 0;
    virtual bool editUserInfo(UserInfo& info) = 0;
};

struct ExchangeOptions {
    std::string configUrl = std::string(kDefaultConfigUrl);
    // Where the user information is kept (nullptr: not kept).
    desktop::SettingsStore* userInfoStore = nullptr;
    // See InternetSession::setTimeout.
    std::chrono::milliseconds timeout = kDefaultNetworkTimeout;
};

class InternetExchange {
public:
    // `commands` imports a downloaded library into the document (its
    // conflict questions and report, as library import).
    InternetExchange(InternetUi& ui, LibraryCommands& commands, ExchangeOptions options);
    ~InternetExchange();

    // Import from Internet into `doc`; the remotes imported.
    std::vector<ircode::RemoteKey> importFromInternet(ircode::LibraryDocument& doc);
    // Export to Internet of `keys` (already chosen with "Select Remotes to
    // Export"): the temporary library, the dialogs, the submission. True
    // when the server accepted it.
    bool exportToInternet(ircode::LibraryDocument& doc, const std::vector<ircode::RemoteKey>& keys);

    // Ends the running exchange at the next chance (what the progress
    // window's Escape does).
    void cancel();

    // The configuration read by the last exchange.
    const InternetConfig& config() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv::codewell::internet
