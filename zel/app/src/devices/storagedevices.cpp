/*
 * Owns the one device enumerator, turns its disk records into DriveInfo lists, maps a DriveInfo
 * back to its records, and caches a measured speed per device. The enumerator arrives once through
 * setDevices; until then queries return empty results and refreshes do nothing. The enumerator's
 * updated signal becomes driveListChanged, which list models answer by calling buildDriveList
 * again.
 */
#include "storagedevices.h"

#include "devices/deviceio.h"
#include "logger.h"

#include <QTemporaryFile>

StorageDevices &StorageDevices::instance() {
    // Never deleted: it outlives the application object, whose end its
    // enumerator's socket notifier must not see.
    static StorageDevices *devices = new StorageDevices;
    return *devices;
}

StorageDevices::StorageDevices(QObject *parent)
    : QObject(parent) {}

StorageDevices::~StorageDevices() = default;

void StorageDevices::setDevices(std::unique_ptr<Devices> devices) {
    // A second or null enumerator is ignored, so the connections below are made only once.
    if (m_devices || !devices)
        return;
    m_devices = std::move(devices);
    connect(m_devices.get(), &DevicesBase::updated, this, &StorageDevices::notifyDriveListChanged);
    // Queued, so a refresh emitted inside a handler runs after control returns to the event loop
    // instead of re-entering it.
    connect(this, &StorageDevices::refresh, this, &StorageDevices::refreshRequested,
            Qt::QueuedConnection);
}

void StorageDevices::setMonitoring(bool on) {
    if (!m_devices)
        return;
    m_devices->setMonitoring(on);
    // Forces an update as soon as monitoring resumes, picking up changes whose broadcasts were
    // ignored meanwhile.
    if (on)
        emit m_devices->internalUpdate();
}

void StorageDevices::notifyDriveListChanged() {
    ZEL_LOG_DEBUG(QString());
    emit driveListChanged();
}

void StorageDevices::refreshRequested() {
    refreshDevices();
}

void StorageDevices::refreshDevices() {
    ZEL_LOG_DEBUG(QStringLiteral("Refreshing devices"));
    if (m_devices)
        m_devices->refresh();
}

bool StorageDevices::openDiskImage(const QString &path) {
    ZEL_LOG_INFO(QStringLiteral("Opening the disk image %1").arg(path));
    return m_devices && m_devices->addImage(path);
}

QList<DiskRecord> StorageDevices::records() const {
    return m_devices ? m_devices->devices() : QList<DiskRecord>();
}

void StorageDevices::buildDriveList(QList<DriveInfo *> &list, QObject *owner) const {
    // deleteLater because bindings may still point at the old entries.
    for (DriveInfo *drive : std::as_const(list))
        drive->deleteLater();
    list.clear();
    // group counts valid disks only; e.g. with an invalid second disk, the third disk and its
    // volumes get group 1.
    int group = 0;
    const auto add = [&](DriveInfo::Data data) {
        // Checked for each entry; without an enumerator nothing is checked and the flag stays
        // false.
        data.adminRightsNeeded =
            m_devices && m_devices->platform().access(data.path, DevicePlatform::ReadOnly) ==
                             DevicePlatform::AccessDenied;
        list.append(new DriveInfo(std::move(data), owner));
    };
    for (const DiskRecord &disk : records()) {
        if (!disk.valid)
            continue;
        add(DriveInfo::diskData(disk, group));
        for (const VolumeRecord &volume : disk.volumes)
            add(DriveInfo::volumeData(volume, disk, group));
        ++group;
    }
}

DiskRecord StorageDevices::findDisk(const DriveInfo &drive) const {
    for (const DiskRecord &disk : records()) {
        // A disk matches on model and serial, a volume on its path; the first match in enumeration
        // order wins, invalid disks included.
        if (disk.caption == drive.disk() && disk.serial == drive.serial())
            return disk;
        for (const VolumeRecord &volume : disk.volumes) {
            if (volume.path == drive.path())
                return disk;
        }
    }
    return {};
}

VolumeRecord StorageDevices::findVolume(const DriveInfo &drive) const {
    for (const DiskRecord &disk : records()) {
        for (const VolumeRecord &volume : disk.volumes) {
            if (volume.path == drive.path())
                return volume;
        }
    }
    return {};
}

int StorageDevices::volumeIndex(const DriveInfo &drive) const {
    if (!drive.isPartition())
        return -1;
    // Searches by path in the disk that holds the volume; -1 when that disk is gone or no longer
    // lists it.
    const QList<VolumeRecord> volumes = findDisk(drive).volumes;
    for (int i = 0; i < volumes.size(); ++i) {
        if (volumes[i].path == drive.path())
            return i;
    }
    return -1;
}

bool StorageDevices::hasDrive(const DriveInfo &drive) const {
    // The empty record is invalid, so an invalid disk or one no longer enumerated answers false.
    return findDisk(drive).valid;
}

int StorageDevices::indexOfDiskForVolumeIndex(int index) const {
    if (index < 0)
        return index;
    // The drive list holds each valid disk followed by its volumes.
    int diskIndex = 0;
    // Example: valid disks with 2 and 1 volumes fill rows 0-2 and 3-4; for index 4 the first
    // disk's next is 3, the second's is 5, so 3 is returned.
    for (const DiskRecord &disk : records()) {
        if (!disk.valid)
            continue;
        const int next = diskIndex + 1 + int(disk.volumes.size());
        if (index < next)
            return diskIndex;
        diskIndex = next;
    }
    return index;
}

float StorageDevices::writeSpeed(const DriveInfo &drive) {
    // The key joins display name, serial and size, so the same device found again hits the cache;
    // a 0 from a failed probe is cached too.
    const QString key = drive.deviceID() + drive.serial() + QString::number(drive.size());
    const auto cached = m_writeSpeeds.constFind(key);
    if (cached != m_writeSpeeds.constEnd())
        return *cached;
    const float speed = measureSpeed(drive);
    m_writeSpeeds.insert(key, speed);
    return speed;
}

float StorageDevices::measureSpeed(const DriveInfo &drive) {
    if (!drive.oSDisk())
        return measureThroughput(drive.path(), SpeedProbeBytes, false);
    // A relative template puts the file in the current folder; it is closed before measuring so it
    // can be opened by name, and QTemporaryFile removes it when probe goes out of scope.
    QTemporaryFile probe(QStringLiteral("XXXXXXXX"));
    if (!probe.open())
        return 0;
    probe.close();
    return measureThroughput(probe.fileName(), SpeedProbeBytes, true);
}
