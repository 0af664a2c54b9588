/*
 * Exposes the drive list to QML and keeps the selection meaningful across rebuilds. Each
 * driveListChanged from StorageDevices rebuilds the list, and lastDrive records where the
 * previously selected drive, or a just-opened image, now sits. currentIndex stays a plain number;
 * setting it also sets currentGroup, which names the group only when a disk is selected.
 */
#include "drivelistmodel.h"

#include "fileurl.h"
#include "storagedevices.h"

#include <QFileInfo>

DriveListModel::DriveListModel(QObject *parent)
    : DriveListModel(StorageDevices::instance(), parent) {}

DriveListModel::DriveListModel(StorageDevices &devices, QObject *parent)
    : QObject(parent)
    , m_devices(devices) {
    connect(&m_devices, &StorageDevices::driveListChanged, this, &DriveListModel::updateDriveList);
    updateDriveList();
}

void DriveListModel::updateDriveList() {
    QString disk;
    QString serial;
    // The selection is remembered by name and serial, because the rebuild replaces the objects and
    // may shift indices.
    const bool hadCurrent = isValidIndex(m_currentIndex);
    if (hadCurrent) {
        disk = m_drives[m_currentIndex]->disk();
        serial = m_drives[m_currentIndex]->serial();
    }
    m_devices.buildDriveList(m_drives, this);
    // An entry without a display name borrows the one before it, so a volume takes its disk's, or
    // an earlier volume's already filled-in value.
    for (int i = 1; i < m_drives.size(); ++i) {
        if (m_drives[i]->deviceID().isEmpty())
            m_drives[i]->setDeviceID(m_drives[i - 1]->deviceID());
    }
    m_lastDrive = -1;
    for (int i = 0; hadCurrent && i < m_drives.size(); ++i) {
        if (m_drives[i]->disk() == disk && m_drives[i]->serial() == serial) {
            m_lastDrive = i;
            break;
        }
    }
    // An opened image overrides the old selection once it shows up as a disk entry. Clearing the
    // path ends the loop and keeps later rebuilds from jumping to the image again.
    for (int i = 0; !m_openedImage.isEmpty() && i < m_drives.size(); ++i) {
        if (m_drives[i]->path() == m_openedImage && !m_drives[i]->isPartition()) {
            m_lastDrive = i;
            m_openedImage.clear();
        }
    }
    emit driveListChanged();
    emit currentDriveChanged();
}

void DriveListModel::setCurrentIndex(int index) {
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    emit currentIndexChanged();
    emit currentDriveChanged();
    const DriveInfo *drive = currentDrive();
    // A selected volume, or no selection, leaves no current group (-1).
    setCurrentGroup(drive && !drive->isPartition() ? drive->group() : -1);
}

void DriveListModel::setCurrentGroup(int group) {
    if (group == m_currentGroup)
        return;
    m_currentGroup = group;
    emit currentGroupChanged();
}

DriveInfo *DriveListModel::currentDrive() const {
    return isValidIndex(m_currentIndex) ? m_drives[m_currentIndex] : nullptr;
}

QQmlListProperty<DriveInfo> DriveListModel::driveList() {
    return QQmlListProperty<DriveInfo>(this, &m_drives);
}

void DriveListModel::sync(bool refresh) {
    if (refresh)
        m_devices.refreshDevices();
    else
        emit driveListChanged();
}

bool DriveListModel::openDiskImage(const QString &pathOrUrl) {
    // Turned into an absolute local path, so the later comparison in updateDriveList always sees
    // one form.
    const QString path = QFileInfo(FileUrl::toLocalPath(pathOrUrl)).absoluteFilePath();
    if (!m_devices.openDiskImage(path))
        return false;
    // Remembered only on success; updateDriveList clears it once the image is listed.
    m_openedImage = path;
    return true;
}

void DriveListModel::reset() {
    // Going through the setter also clears currentGroup and emits the change signals.
    setCurrentIndex(-1);
}

void DriveListModel::setSmartDetection(bool on) {
    // Without an enumerator there is nothing to switch.
    if (m_devices.devices())
        m_devices.devices()->setSmartDetection(on);
}

bool DriveListModel::hasDrive(DriveInfo *drive) const {
    return drive && m_devices.hasDrive(*drive);
}
