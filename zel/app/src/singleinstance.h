#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// Tells whether another instance of the program is running for this user.
// The running instance listens on a local socket in the user's runtime folder;
// a lock file beside it makes the check-and-listen atomic, so two programs
// started at once cannot both become the running instance, and lets a later
// start replace the socket a crashed instance left behind.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(SingleInstance)
public:
    // `folder`: where the socket and the lock file live; the runtime folder
    // of the user when empty.
    explicit SingleInstance(const QString &folder = QString(), QObject *parent = nullptr);

    // True when another instance answers. Otherwise this object becomes the
    // running instance (until it is destroyed) and the answer is false.
    bool isRunning();

    QString serverName() const { return m_serverName; }

private:
    bool otherInstanceAnswers() const;
    void dropConnection();

    QString m_serverName;
    QString m_lockName;
    QLocalServer m_server;
};
