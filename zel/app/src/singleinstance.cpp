#include "singleinstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {

constexpr int LockWaitMs = 10000;
constexpr int ConnectWaitMs = 2000;

QString defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent) {
    const QDir dir(folder.isEmpty() ? defaultFolder() : folder);
    m_serverName = dir.filePath(QStringLiteral("zel.instance"));
    m_lockName = dir.filePath(QStringLiteral("zel.instance.lock"));
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::dropConnection);
}

bool SingleInstance::isRunning() {
    if (m_server.isListening())
        return false;
    QLockFile lock(m_lockName);
    // Held only for the check below; a lock left by a crashed program is
    // recognised by its process id and taken over. Another start that holds
    // it longer than a check takes is running; a folder we may not write to
    // leaves the check to the socket alone.
    if (!lock.tryLock(LockWaitMs) && lock.error() == QLockFile::LockFailedError)
        return true;
    if (otherInstanceAnswers())
        return true;
    QLocalServer::removeServer(m_serverName);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_serverName);
    return false;
}

bool SingleInstance::otherInstanceAnswers() const {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    return socket.waitForConnected(ConnectWaitMs);
}

// A connection is only a question "are you there?": answering it is accepting it.
void SingleInstance::dropConnection() {
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        socket->disconnectFromServer();
        socket->deleteLater();
    }
}
