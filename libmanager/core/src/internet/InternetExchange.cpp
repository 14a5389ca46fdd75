// The Internet exchange: the steps on a worker thread, the decisions and the
// dialogs on the interface thread.
//
// Each network step is handed to the worker as one queued call; the
// interface thread waits for its result in a local event loop, so the
// progress window keeps painting and its Escape reaches cancel(). The
// worker's phase texts come back as queued calls too, ahead of the step's
// result, so every status of a step is shown before the next decision.
#include "codewell/internet/InternetExchange.h"

#include "base/Progress.h"
#include "codewell/Messages.h"
#include "codewell/internet/InternetMessages.h"
#include "codewell/internet/TempFile.h"
#include "ircode/Messages.h"

#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <exception>
#include <optional>
#include <string_view>

namespace kv::codewell::internet {

using ircode::Library;
using ircode::LibraryDocument;
using ircode::RemoteKey;

namespace {

Message programMessage(int id, std::vector<MessageArg> args = {}) {
    return codewellError(id, std::move(args)).message();
}

std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

struct InternetExchange::Impl {
    InternetUi& ui;
    LibraryCommands& commands;
    ExchangeOptions options;
    InternetConfig config;
    std::shared_ptr<std::atomic<bool>> cancelFlag = std::make_shared<std::atomic<bool>>(false);

    // Alive while an exchange runs.
    std::unique_ptr<QThread> thread;
    std::unique_ptr<QObject> workerContext;  // lives on `thread`
    std::unique_ptr<QObject> uiContext;      // lives on the interface thread
    std::unique_ptr<InternetSession> session;
    bool progressOpen = false;

    Impl(InternetUi& u, LibraryCommands& c, ExchangeOptions o) : ui(u), commands(c), options(std::move(o)) {}

    bool cancelled() const { return cancelFlag->load(); }

    // Opens the progress window and starts the worker; end() undoes both.
    void begin() {
        cancelFlag->store(false);
        uiContext = std::make_unique<QObject>();
        thread = std::make_unique<QThread>();
        workerContext = std::make_unique<QObject>();
        workerContext->moveToThread(thread.get());
        thread->start();
        QObject* statusTarget = uiContext.get();
        session = std::make_unique<InternetSession>(
            [this, statusTarget](Phase p) {
                // Runs on the worker: the text goes to the progress window,
                // and only while that is open.
                QMetaObject::invokeMethod(
                    statusTarget,
                    [this, p] {
                        if (progressOpen) ui.setStatus(codewellText(statusMessage(p)));
                    },
                    Qt::QueuedConnection);
            },
            cancelFlag);
        session->setTimeout(options.timeout);
        ui.openProgress([flag = cancelFlag] { flag->store(true); });
        progressOpen = true;
        ui.setStatus("");
    }

    void end() {
        if (progressOpen) ui.closeProgress();
        progressOpen = false;
        if (!thread) return;
        thread->quit();
        thread->wait();
        // The worker has stopped, so nothing is queued to it any more;
        // status texts still queued to the interface side go with uiContext.
        workerContext.reset();
        thread.reset();
        session.reset();
        uiContext.reset();
    }

    // Runs `work` on the worker and waits for it with the interface thread's
    // events flowing. A failure is shown once (as an Internet error) and
    // gives nothing, as does a cancel (which shows nothing).
    template <class R, class F>
    std::optional<R> onWorker(F work) {
        std::optional<R> result;
        std::exception_ptr error;
        bool done = false;
        QEventLoop loop;
        QObject* back = uiContext.get();
        QMetaObject::invokeMethod(
            workerContext.get(),
            [&, back] {
                try {
                    result.emplace(work());
                } catch (...) {
                    error = std::current_exception();
                }
                QMetaObject::invokeMethod(
                    back,
                    [&] {
                        done = true;
                        loop.quit();
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        if (!done) loop.exec();
        if (error) {
            result.reset();
            try {
                std::rethrow_exception(error);
            } catch (const Cancelled&) {
            } catch (const MessageError& e) {
                ui.showMessage(e.message(), MessageIcon::Exclamation);
            } catch (const std::exception& e) {
                ui.showMessage(programMessage(kMsgInternetError, {std::string(e.what())}), MessageIcon::Exclamation);
            }
        }
        if (cancelled()) result.reset();
        return result;
    }

    // Ends the exchange however its run ends.
    class Run {
    public:
        explicit Run(Impl& impl) : impl_(impl) { impl_.begin(); }
        ~Run() { impl_.end(); }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        Impl& impl_;
    };

    // Steps 1 to 3: true when the exchange may go on after the message of
    // the day, which leaves the progress window hidden.
    bool configure() {
        // Step 1 (making a connection available) has nothing to do here:
        // the system connects on demand.
        // Step 2: the configuration, through a temporary file.
        const std::string configUrl = options.configUrl;
        const auto text = onWorker<std::string>([this, configUrl] {
            TempFile file("IRC");
            session->downloadToFile(configUrl, file.path());
            return asText(readFileBytes(file.path()));
        });
        if (!text) return false;
        config = InternetConfig::parse(*text);
        if (!config.complete()) {
            ui.showMessage(programMessage(kMsgInternetUnavailable), MessageIcon::Information);
            return false;
        }
        // Step 3: the message of the day.
        const std::string motdUrl = config.motdFile;
        const auto motd = onWorker<std::string>([this, motdUrl] { return asText(session->download(motdUrl)); });
        if (!motd) return false;
        ui.setProgressVisible(false);
        ui.showMessageOfTheDay(*motd, config.protocolCheck());
        return !cancelled() && config.usable();
    }

    // The library to submit: `keys` of `doc`, with the current remote's
    // edits, in a new library at `path`. False (the message shown) when it
    // could not be made.
    bool buildSubmissionLibrary(LibraryDocument& doc, const std::vector<RemoteKey>& keys, const std::string& path) {
        auto failed = [this] {
            ui.showMessage(programMessage(kMsgTempLibraryFailed), MessageIcon::Exclamation);
            return false;
        };
        if (!Library::create(path, 0)) return failed();
        std::unique_ptr<Library> target;
        try {
            target = std::make_unique<Library>(path, ircode::kOpenReadWrite, false);
        } catch (const ircode::LibraryOpenError&) {
            return failed();
        }
        if (!doc.writeBack()) {
            const auto& current = doc.current();
            ui.showMessage(programMessage(ircode::kMsgWriteBackFailed,
                                          {current ? " " + current->manufacturer + " / " + current->type + " / " +
                                                         current->model
                                                   : std::string()}),
                           MessageIcon::Stop);
            return false;
        }
        // A remote left out would be submitted as missing without a word:
        // every one must be copied, and the index written at the close.
        try {
            for (const RemoteKey& key : keys) {
                const std::optional<ircode::RemoteRecord> remote = doc.library().fetch(key);
                if (!remote || !target->write(*remote)) return failed();
            }
        } catch (const MessageError&) {
            return failed();
        }
        if (!target->close()) return failed();
        return true;
    }
};

InternetExchange::InternetExchange(InternetUi& ui, LibraryCommands& commands, ExchangeOptions options)
    : impl_(std::make_unique<Impl>(ui, commands, std::move(options))) {}

InternetExchange::~InternetExchange() = default;

std::vector<RemoteKey> InternetExchange::importFromInternet(LibraryDocument& doc) {
    Impl& x = *impl_;
    Impl::Run run(x);
    if (!x.configure()) return {};
    // Step 4: the index.
    x.ui.setProgressVisible(true);
    const std::string indexUrl = x.config.libIndex;
    const auto text = x.onWorker<std::string>([&x, indexUrl] { return asText(x.session->download(indexUrl)); });
    if (!text) return {};
    const InternetIndex index = InternetIndex::parse(*text);
    x.ui.setProgressVisible(false);

    std::vector<RemoteKey> imported;
    x.ui.browseLibrary(index, [&](const IndexEntry& entry) {
        // A cancel in the progress window abandons this download only; the
        // browser stays for another choice.
        x.cancelFlag->store(false);
        const std::string url = combineUrl(x.config.libFilePrefix, entry.fileName);
        x.ui.setProgressVisible(true);
        std::optional<TempFile> file = x.onWorker<TempFile>([&x, url] {
            TempFile f("IRL");
            x.session->downloadToFile(url, f.path());
            return f;
        });
        x.ui.setProgressVisible(false);
        if (!file) return;
        const std::vector<RemoteKey> got = x.commands.importFrom(doc, file->path());
        imported.insert(imported.end(), got.begin(), got.end());
    });
    return imported;
}

bool InternetExchange::exportToInternet(LibraryDocument& doc, const std::vector<RemoteKey>& keys) {
    Impl& x = *impl_;
    if (keys.empty()) return false;
    std::optional<TempFile> library;
    try {
        library.emplace("IRX");
    } catch (const MessageError&) {
        x.ui.showMessage(programMessage(kMsgTempLibraryFailed), MessageIcon::Exclamation);
        return false;
    }
    if (!x.buildSubmissionLibrary(doc, keys, library->path())) return false;

    Impl::Run run(x);
    if (!x.configure()) return false;
    std::vector<RemoteDescription> descriptions;
    descriptions.reserve(keys.size());
    for (const RemoteKey& k : keys) descriptions.push_back(RemoteDescription::of(k.manufacturer, k.type, k.model));
    if (!x.ui.describeRemotes(descriptions) || x.cancelled()) return false;
    // The dialog fills in one description per remote; anything else would
    // not match the library sent with it.
    descriptions.resize(keys.size());
    UserInfo user = x.options.userInfoStore ? loadUserInfo(*x.options.userInfoStore) : UserInfo{};
    if (!x.ui.editUserInfo(user) || x.cancelled()) return false;
    if (x.options.userInfoStore) saveUserInfo(*x.options.userInfoStore, user);

    // Step 6: the submission.
    x.ui.setProgressVisible(true);
    const std::string path = library->path();
    const auto sent = x.onWorker<bool>([&x, path, descriptions, user] {
        const Bytes data = readFileBytes(path);
        const Bytes block = buildUserBlock(descriptions, user, std::uint32_t(data.size()));
        const std::string body = buildSubmissionBody(data, block);
        x.session->post(x.config.submitHost, x.config.submitScript, body);
        return true;
    });
    if (!sent) return false;
    x.ui.setProgressVisible(false);
    x.ui.showMessage(programMessage(kMsgInternetThanks), MessageIcon::Information);
    return true;
}

void InternetExchange::cancel() { impl_->cancelFlag->store(true); }

const InternetConfig& InternetExchange::config() const { return impl_->config; }

}  // namespace kv::codewell::internet
