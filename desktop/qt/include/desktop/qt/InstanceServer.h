// One running program per user: the first start listens on a local socket;
// a second start hands its file over and ends. Both programs of the suite use
// it, each under its own name.
//
// Name: the program's environment variable (KORVANE_DESIGNER_INSTANCE,
// KORVANE_CODEWELL_INSTANCE) when set and not empty (tests give each run
// its own), else "korvane-<program>-" + the user's id.
//
// Protocol, one request per connection: the client sends the absolute path
// of the file to open, UTF-8, ended by a line feed (an empty path only asks
// the running program to come to the front); the server answers "1\n" when
// it takes the request and "0\n" when it drops it (a modal dialog is up, or
// a file is being opened).
//
// Threads: the interface thread; `handOver` blocks its caller (a program
// that has not started its event loop yet) for at most its time-out.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace kv::desktop {

enum class HandOver { NoneRunning, Accepted, Dropped };

class InstanceServer : public QObject {
    Q_OBJECT
public:
    // Returns whether the request was taken.
    using Handler = std::function<bool(const QString& path)>;

    static QString instanceName(const char* environmentVariable, const QString& program);
    // Asks the program listening on `name` to open `path`.
    static HandOver handOver(const QString& name, const QString& path, int timeoutMs = 10000);

    explicit InstanceServer(Handler handler, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens on `name`; a socket left behind by a program that died is
    // taken over. False when another program is listening there.
    bool listen(const QString& name);

private:
    void accept();

    Handler handler_;
    QLocalServer* server_;
};

}  // namespace kv::desktop
