// The engine's processes on Linux: /proc for presence, SIGKILL to end them,
// QProcess to run one, and the message layer for its control window.
//
// Each start passes the engine "--control=<pid>-<random>": the engine binds
// the control window of that token, and the pid names its starter, so that an
// engine whose parent is no longer its starter is known as left over.
#pragma once

#include "recover/enginecontrol.h"

#include <QMutex>
#include <QProcess>

#include <memory>

class LinuxEngineControl : public EngineControl {
public:
    LinuxEngineControl();
    ~LinuxEngineControl() override;

    bool isEngineRunning() override;
    void killEngines() override;
    bool start(const QString &program, const QStringList &arguments,
               const QString &workDir) override;
    bool waitForExit(int ms) override;
    bool exitedCleanly() const override;
    void sendMessage(int type) override;
    qint64 availableMemory() override;
    qint64 ioBytes() override;

    // One of this user's processes whose executable is QZR.dll.
    struct EngineProcess {
        qint64 pid = 0;
        qint64 parentPid = 0;
        qint64 starterPid = 0; // from its run token; 0 when run without one
        // Its starter has gone: the process now belongs to another parent.
        // A run without a token was started by hand and is never a leftover.
        bool isLeftover() const { return starterPid > 0 && parentPid != starterPid; }
    };
    static QList<EngineProcess> engineProcesses();

    // The token of the last start; empty before the first. Any thread.
    QString runToken() const;

private:
    bool ownEngineRunning() const;
    static QList<qint64> leftoverPids();

    std::unique_ptr<QProcess> m_process;
    mutable QMutex m_tokenLock; // start() and the senders run on different threads
    QString m_token;
};
