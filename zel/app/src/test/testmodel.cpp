/*
 * Holds the chosen test type, the last status and reason code reported by the test task, and a
 * copy of the drive's S.M.A.R.T. description, from which the duration estimates come. It also
 * builds the reason sentences for attention and fail verdicts. The estimates reflect a drive only
 * after setDriveInfo or setSmartInfo has run.
 */
#include "testmodel.h"

#include "devices/driveinfo.h"
#include "devices/storagedevices.h"

namespace {
// Singular only for exactly one; zero and every other count take the plural.
QString attributeWord(int count) {
    return count == 1 ? QStringLiteral("attribute") : QStringLiteral("attributes");
}
} // namespace

TestModel::TestModel(QObject *parent)
    : TaskModel2(TestTask, parent) {}

int TestModel::estimatedTime() const {
    // For example, a short test the drive estimates at 2 minutes gives 120 seconds, which becomes
    // 120000 ms here.
    return estimatedTime(m_type) * 1000;
}

int TestModel::estimatedTime(int type) const {
    // Every type other than Long uses the short-test time.
    const int minutes =
        type == Long ? m_smartInfo.extendedTestMinutes : m_smartInfo.shortTestMinutes;
    return minutes * 60;
}

void TestModel::setType(int type) {
    if (m_type == type)
        return;
    m_type = type;
    emit typeChanged();
}

void TestModel::setDriveInfo(DriveInfo *drive) {
    m_drive = drive;
    // A null drive resets the copy to a default-constructed SmartInfo.
    m_smartInfo = drive ? StorageDevices::instance().findDisk(*drive).smartInfo : SmartInfo();
}

void TestModel::reset() {
    setType(Short);
    // Status and reason are cleared without signals; only a type change is announced.
    m_status = TestNotStarted;
    m_statusInfo = StatusNone;
}

void TestModel::testStatusChanged(int status, int extra) {
    m_status = status;
    m_statusInfo = extra;
    // Both signals fire on every report, even when the values are unchanged.
    emit statusChanged();
    emit statusInfoChanged();
}

QString TestModel::reasonStart(const QString &statusInfo) const {
    // A space separates the caller's text from the appended count only when a reason code is
    // stored. With StatusNone, the text passes through as given.
    return m_statusInfo != StatusNone ? statusInfo + QLatin1Char(' ') : statusInfo;
}

QString TestModel::completedAttentionInfo(const QString &statusInfo, int lifeSpanCount) const {
    QString text = reasonStart(statusInfo);
    if (lifeSpanCount > 0)
        text += tr("%1 life-span %2 failed.").arg(lifeSpanCount).arg(attributeWord(lifeSpanCount));
    return text;
}

QString TestModel::completedFailInfo(const QString &statusInfo, int preFailCount,
                                     int lifeSpanCount) const {
    QString text = reasonStart(statusInfo);
    // There are three branches: only pre-fail, both kinds, and only life-span. When both kinds are
    // present the word is always "attributes", for example "1 pre-fail and 1 life-span attributes
    // failed." With no failures, the text is only the reason start.
    if (lifeSpanCount < 1 && preFailCount > 0)
        text += tr("%1 pre-fail %2 failed.").arg(preFailCount).arg(attributeWord(preFailCount));
    else if (lifeSpanCount >= 1 && preFailCount > 0)
        text += tr("%1 pre-fail and %2 life-span attributes failed.")
                    .arg(preFailCount)
                    .arg(lifeSpanCount);
    else if (lifeSpanCount >= 1)
        text += tr("%1 life-span %2 failed.").arg(lifeSpanCount).arg(attributeWord(lifeSpanCount));
    return text;
}
