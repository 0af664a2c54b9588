// The engine's processes on Linux: /proc for presence, SIGKILL to end them,
// QProcess to run one, and the message layer for its control window.
#pragma once

#include "recover/enginecontrol.h"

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

    // The process ids of this user's processes whose executable is QZR.dll.
    static QList<qint64> enginePids();

private:
    std::unique_ptr<QProcess> m_process;
};
