/*
 * Builds a test report for one drive. It looks up the drive's disk record, reads the current
 * attribute values through Smart on the given platform, and turns each attribute into an owned
 * TestInfo line, counting the lines with Fail and PreFail status. Call setDrive then
 * prepareTestInfo, or prepareFrom with a record; the status, message and finished date are set
 * from outside.
 */
#include "testreportlistmodel.h"

#include "devices/driveinfo.h"
#include "devices/storagedevices.h"
#include "logger.h"
#include "test/smart.h"

#include <QLocale>

TestReportListModel::TestReportListModel(SmartPlatform &platform, QObject *parent)
    : QObject(parent)
    , m_platform(platform) {}

QList<QObject *> TestReportListModel::testReportList() const {
    // The pointers are copied into a QObject list for QML, but the lines stay owned by this model.
    return {m_lines.cbegin(), m_lines.cend()};
}

void TestReportListModel::setStatus(int status) {
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void TestReportListModel::setStatusMsg(const QString &message) {
    if (m_statusMsg == message)
        return;
    m_statusMsg = message;
    emit statusMsgChanged();
}

void TestReportListModel::setDrive(DriveInfo *drive) {
    m_drive = drive;
    // The drive is only stored and logged here; nothing is read until prepareTestInfo.
    if (drive)
        ZEL_LOG_INFO(QStringLiteral("Disk volume: %1").arg(drive->disk()));
}

void TestReportListModel::setFinishedDate(const QDateTime &date) {
    m_finishedDate = date;
    // Emits even when the date is unchanged.
    emit finishedDateChanged();
}

void TestReportListModel::prepareTestInfo() {
    if (!m_drive)
        return;
    const DiskRecord disk = StorageDevices::instance().findDisk(*m_drive);
    // A record with an empty device ID means the disk was not found. The earlier lines and counts
    // then stay as they are.
    if (disk.deviceID.isEmpty())
        return;
    prepareFrom(disk);
}

void TestReportListModel::prepareFrom(const DiskRecord &disk) {
    m_model = disk.caption;
    m_serial = disk.serial;
    // With the traditional format, 500107862016 bytes show as "465.76 GB".
    m_size = QLocale().formattedDataSize(disk.size, 2, QLocale::DataSizeTraditionalFormat);
    // Lines from the previous build are deleted here, so pointers obtained from an earlier
    // testReportList are no longer valid afterwards.
    qDeleteAll(m_lines);
    m_lines.clear();
    m_lifeSpanCount = 0;
    m_preFailCount = 0;
    SmartInfo info = disk.smartInfo;
    // When the attributes cannot be read, the report has no lines and zero counts. Model, serial
    // and size are still updated, and all three signals still fire.
    if (Smart(m_platform).attributes(info)) {
        for (const SmartAttribute &attribute : info.attributes) {
            auto *line = new TestInfo(attribute, this);
            m_lifeSpanCount += line->status() == TestInfo::Fail ? 1 : 0;
            m_preFailCount += line->status() == TestInfo::PreFail ? 1 : 0;
            m_lines.append(line);
        }
    }
    emit testReportListChanged();
    emit lifeSpanChanged();
    emit preFailChanged();
}
