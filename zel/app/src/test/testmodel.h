// The drive test as the screens see it: its type, status and reason texts.
#pragma once

#include "devices/driveinfo.h"
#include "devices/smartinfo.h"
#include "task/taskmodel2.h"
#include "test/zeltest.h"

#include <QPointer>
#include <QString>

// Type, status and reason are plain ints that mirror ZelTest's values, so that values passed from
// the test task compare directly and QML can use the names. Status and reason change only through
// testStatusChanged or reset.
class TestModel : public TaskModel2 {
    Q_OBJECT
    Q_DISABLE_COPY(TestModel)
    Q_PROPERTY(int type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(int statusInfo READ statusInfo NOTIFY statusInfoChanged)

public:
    // Each value equals its ZelTest counterpart, so no translation is needed between the task's
    // ints and these names.
    enum Type { Short = ZelTest::Short, Long = ZelTest::Long };
    Q_ENUM(Type)
    enum Status {
        TestNotStarted = ZelTest::TestNotStarted,
        TestRunning = ZelTest::TestRunning,
        TestPass = ZelTest::TestPass,
        TestFail = ZelTest::TestFail,
        TestAttention = ZelTest::TestAttention,
        TestAborted = ZelTest::TestAborted,
    };
    Q_ENUM(Status)
    enum StatusMessage {
        // StatusNone is the "no reason" value that reasonStart checks before adding a space.
        StatusNone = ZelTest::StatusNone,
        StatusAbortedByUser = ZelTest::StatusAbortedByUser,
        StatusAbortedByDisk = ZelTest::StatusAbortedByDisk,
        StatusAbortedByTimeOut = ZelTest::StatusAbortedByTimeOut,
        StatusUnknownElementFail = ZelTest::StatusUnknownElementFail,
        StatusElectricalElementFail = ZelTest::StatusElectricalElementFail,
        StatusServoFail = ZelTest::StatusServoFail,
        StatusReadElementFail = ZelTest::StatusReadElementFail,
        StatusDiskDamage = ZelTest::StatusDiskDamage,
        StatusDiskNotAccessible = ZelTest::StatusDiskNotAccessible,
        StatusUnknown = ZelTest::StatusUnknown,
        StatusFatalError = ZelTest::StatusFatalError,
    };
    Q_ENUM(StatusMessage)

    explicit TestModel(QObject *parent = nullptr);

    float minimumProgress() const override { return 0.1f; }
    // The drive's own estimate for the chosen type, in milliseconds.
    int estimatedTime() const override;
    int notRespondingTimeout() const override { return 86400; }
    // The drive's own estimate for `type`, in seconds.
    Q_INVOKABLE int estimatedTime(int type) const;

    int type() const { return m_type; }
    // Emits typeChanged only when the value differs.
    void setType(int type);
    int status() const { return m_status; }
    int statusInfo() const { return m_statusInfo; }

    // Stores the disk and copies its S.M.A.R.T. description from the device list.
    Q_INVOKABLE void setDriveInfo(DriveInfo *drive);
    DriveInfo *driveInfo() const { return m_drive; }
    // Replaces the description without touching the drive, so estimates can be given without a
    // lookup in the device list.
    void setSmartInfo(const SmartInfo &info) { m_smartInfo = info; }
    const SmartInfo &smartInfo() const { return m_smartInfo; }

    void reset() override;

    // The reason texts of an attention or fail verdict.
    Q_INVOKABLE QString completedAttentionInfo(const QString &statusInfo, int lifeSpanCount) const;
    Q_INVOKABLE QString completedFailInfo(const QString &statusInfo, int preFailCount,
                                          int lifeSpanCount) const;

public slots:
    // Both ints are stored as given, with no range check.
    void testStatusChanged(int status, int extra);

signals:
    void typeChanged();
    void statusChanged();
    void statusInfoChanged();

private:
    QString reasonStart(const QString &statusInfo) const;

    // setType accepts any int. Estimates treat everything other than Long as a short test.
    int m_type = Short;
    int m_status = TestNotStarted;
    int m_statusInfo = StatusNone;
    // The pointer becomes null when the DriveInfo is destroyed, while m_smartInfo keeps its copy.
    QPointer<DriveInfo> m_drive;
    // Copied once, in setDriveInfo or setSmartInfo, and not refreshed afterwards.
    SmartInfo m_smartInfo;
};
