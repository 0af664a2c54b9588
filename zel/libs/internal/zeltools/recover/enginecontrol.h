// What the scan task needs of the platform to run the carving engine: find
// and end leftover engine processes, start one and watch it, and send it the
// control messages. Tests put a fake behind it.
//
// Several engines may run at once (the application and zel-cli, two tests):
// each control object deals only with the engine it started and with
// engines whose starter has gone.
#pragma once

#include <QString>
#include <QStringList>

class EngineControl {
public:
    virtual ~EngineControl() = default;

    // The engine started here is running, or an engine of this user is left
    // over from a starter that has gone.
    virtual bool isEngineRunning() = 0;
    // Ends the engine started here and every leftover engine of this user,
    // and waits until they are gone. Other programs' live engines stay.
    virtual void killEngines() = 0;

    // Starts `program` with `arguments` in `workDir`; false when it cannot run.
    virtual bool start(const QString &program, const QStringList &arguments,
                       const QString &workDir) = 0;
    // Waits up to `ms` for the started engine to end; true once it has ended.
    virtual bool waitForExit(int ms) = 0;
    // After the engine ended: did it end by itself with exit code 0?
    virtual bool exitedCleanly() const = 0;

    // Sends a control message (11 stop, 12 pause, 13 continue) to the engine
    // started here, and to no other; nothing before the first start.
    virtual void sendMessage(int type) = 0;

    // Physical memory still available to programs, in bytes; -1 if unknown.
    virtual qint64 availableMemory() = 0;
    // Bytes the started engine has read and written so far; -1 if unknown.
    // A long copy of one file moves no progress, but it moves these.
    virtual qint64 ioBytes() { return -1; }
};
