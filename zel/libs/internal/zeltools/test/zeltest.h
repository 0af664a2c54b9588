// The drive health test: runs the drive's own short or extended self-test,
// polls it to completion and turns the outcome into a verdict.
#pragma once

#include "devices/diskrecord.h"
#include "smart.h"
#include "task/zeltask.h"

#include <atomic>
#include <functional>

class ZelTest : public ZelTask {
    Q_OBJECT
    Q_DISABLE_COPY(ZelTest)

public:
    enum Type { Short = 0, Long = 1 };
    Q_ENUM(Type)
    enum Status {
        TestNotStarted = 0,
        TestRunning = 1,
        TestPass = 2,
        TestFail = 3,
        TestAttention = 4,
        TestAborted = 5,
    };
    Q_ENUM(Status)
    enum StatusMessage {
        StatusNone = 0,
        StatusAbortedByUser = 1,
        StatusAbortedByDisk = 2,
        StatusAbortedByTimeOut = 3,
        StatusUnknownElementFail = 4,
        StatusElectricalElementFail = 5,
        StatusServoFail = 6,
        StatusReadElementFail = 7,
        StatusDiskDamage = 8,
        StatusDiskNotAccessible = 9,
        StatusUnknown = 10,
        StatusFatalError = 11,
    };
    Q_ENUM(StatusMessage)

    // runTask's results beside 0 (a verdict was reached).
    static constexpr int ResultNotSupported = -5;
    static constexpr int ResultNotStarted = -9;

    struct Verdict {
        Status status;
        StatusMessage message;
    };

    // Waits one second between two polls; tests replace it.
    using Sleep = std::function<void()>;

    explicit ZelTest(SmartPlatform &platform = systemSmartPlatform(), QObject *parent = nullptr);
    ~ZelTest() override;

    // Takes the disk's device path and S.M.A.R.T. description for the next run.
    void prepare(const DiskRecord &disk, Type type);
    Type type() const { return m_type; }
    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }

    // Asks the drive to abort its self-test, then stops the task.
    void stop(bool force) override;

    // The verdict of a finished self-test from its status code (the high
    // nibble of the status byte); `assessment` is asked for code 0 only.
    static Verdict decide(int code, const std::function<int()> &assessment);

signals:
    void testStatusChanged(int status, int extra);
    void estimatedTimeChanged(int minutes);

protected:
    int runTask() override;

private:
    int pollUntilDone(Smart &smart, int minutes);

    SmartPlatform &m_platform;
    QString m_devicePath;
    SmartInfo m_info;
    Type m_type = Short;
    Sleep m_sleep;
    std::atomic_bool m_stopRequested{false};
    std::atomic_bool m_timedOut{false};
};
