/*
 * Keeps one running program per user over a local socket. handOver is the client side: it
 * connects, writes the path and a line feed, then reads a one-line verdict. listen and accept are
 * the server side: each connection's path goes to the handler, and the reply is "1\n" or "0\n".
 * With no handler set, every request is dropped.
 */
#include "desktop/qt/InstanceServer.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

#include <algorithm>

namespace kv::desktop {

QString InstanceServer::instanceName(const char* environmentVariable, const QString& program) {
    const QString given = qEnvironmentVariable(environmentVariable);
    if (!given.isEmpty()) return given;
    return QStringLiteral("korvane-%1-%2").arg(program).arg(::getuid());
}

HandOver InstanceServer::handOver(const QString& name, const QString& path, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    // Connecting waits at most two seconds even when timeoutMs is longer, so the default 10000
    // becomes 2000 here; a failed connect means nothing is listening.
    if (!socket.waitForConnected(std::min(timeoutMs, 2000))) return HandOver::NoneRunning;
    socket.write(path.toUtf8() + '\n');
    // A server that connects but then stops writing or answering also counts as NoneRunning, so
    // the caller goes on to start as the first program.
    if (!socket.waitForBytesWritten(timeoutMs)) return HandOver::NoneRunning;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs)) return HandOver::NoneRunning;
    return socket.readLine().trimmed() == "1" ? HandOver::Accepted : HandOver::Dropped;
}

InstanceServer::InstanceServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QLocalServer(this)) {
    // UserAccessOption limits the socket to the current user, so other users cannot connect to it.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& name) {
    if (server_->listen(name)) return true;
    if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
    // A socket file nobody answers on is what a program that died leaves.
    QLocalSocket probe;
    probe.connectToServer(name);
    // An answer on the name means a live program holds it, so it must not be removed.
    if (probe.waitForConnected(1000)) return false;
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

void InstanceServer::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Each socket deletes itself once the client disconnects; the server stays its parent
        // until then.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // readyRead can fire before the whole line is in; the lambda waits for a later signal
            // rather than handing over a partial path.
            if (!socket->canReadLine()) return;
            // chopped(1) drops the line feed that canReadLine guaranteed is there.
            const QString path = QString::fromUtf8(socket->readLine()).chopped(1);
            const bool taken = handler_ && handler_(path);
            socket->write(taken ? "1\n" : "0\n");
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

}  // namespace kv::desktop
