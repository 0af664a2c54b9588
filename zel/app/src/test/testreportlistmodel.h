// The printable report of a drive test: the disk and one line per attribute.
#pragma once

#include "devices/diskrecord.h"
#include "devices/driveinfo.h"
#include "test/atadevice.h"
#include "testinfo.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>

// Model, serial, size and the line list share testReportListChanged. prepareFrom emits it once,
// together with the two count signals.
class TestReportListModel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TestReportListModel)
    Q_PROPERTY(QList<QObject *> testReportList READ testReportList NOTIFY testReportListChanged)
    Q_PROPERTY(QString model READ model NOTIFY testReportListChanged)
    Q_PROPERTY(QString serial READ serial NOTIFY testReportListChanged)
    Q_PROPERTY(QString size READ size NOTIFY testReportListChanged)
    Q_PROPERTY(
        QDateTime finishedDate READ finishedDate WRITE setFinishedDate NOTIFY finishedDateChanged)
    Q_PROPERTY(int lifeSpanCount READ lifeSpanCount NOTIFY lifeSpanChanged)
    Q_PROPERTY(int preFailCount READ preFailCount NOTIFY preFailChanged)
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString statusMsg READ statusMsg WRITE setStatusMsg NOTIFY statusMsgChanged)

public:
    // Set by the screens through setStatus; this model never derives these values itself.
    enum TestStatus { Ok = 0, Attention = 1, Fail = 2 };
    Q_ENUM(TestStatus)

    explicit TestReportListModel(SmartPlatform &platform = systemSmartPlatform(),
                                 QObject *parent = nullptr);

    QList<QObject *> testReportList() const;
    // The same objects as testReportList, typed for C++ callers.
    const QList<TestInfo *> &lines() const { return m_lines; }
    QString model() const { return m_model; }
    QString serial() const { return m_serial; }
    QString size() const { return m_size; }
    QDateTime finishedDate() const { return m_finishedDate; }
    // The number of lines whose status is Fail.
    int lifeSpanCount() const { return m_lifeSpanCount; }
    // The number of lines whose status is PreFail.
    int preFailCount() const { return m_preFailCount; }
    int status() const { return m_status; }
    void setStatus(int status);
    QString statusMsg() const { return m_statusMsg; }
    void setStatusMsg(const QString &message);

    Q_INVOKABLE void setDrive(DriveInfo *drive);
    Q_INVOKABLE void setFinishedDate(const QDateTime &date);
    // Builds the lines from a fresh look at the disk in the device list.
    Q_INVOKABLE void prepareTestInfo();
    // Builds the lines from the given disk record.
    void prepareFrom(const DiskRecord &disk);

signals:
    void testReportListChanged();
    void finishedDateChanged();
    void lifeSpanChanged();
    void preFailChanged();
    void statusChanged();
    void statusMsgChanged();

private:
    // Held by reference, so the platform must outlive the model. The default is the system's
    // platform.
    SmartPlatform &m_platform;
    // Once the DriveInfo is destroyed, this pointer is null and prepareTestInfo does nothing.
    QPointer<DriveInfo> m_drive;
    // Each line is a child of this model and is deleted on the next rebuild.
    QList<TestInfo *> m_lines;
    QString m_model;
    QString m_serial;
    QString m_size;
    QDateTime m_finishedDate;
    int m_lifeSpanCount = 0;
    int m_preFailCount = 0;
    int m_status = Ok;
    QString m_statusMsg;
};
