/*
 * Fills a DriveInfo from the enumerator's disk and volume records and answers whether a volume is
 * mounted. A disk entry takes its fields from the disk record. A volume entry takes its own name,
 * label, size and path but the disk's serial and SMART flag, so both kinds carry the serial that
 * later look-ups match on.
 */
#include "driveinfo.h"

#include <QFileInfo>

DriveInfo::DriveInfo(Data data, QObject *parent)
    : QObject(parent)
    , m_data(std::move(data)) {}

DriveInfo::DriveType DriveInfo::typeOf(const QString &interfaceType) {
    // Any interface other than USB or SD, an empty one included, counts as a hard disk.
    if (interfaceType == QLatin1String("USB"))
        return UsbDisk;
    if (interfaceType == QLatin1String("SD"))
        return SecureDigital;
    return HardDisk;
}

DriveInfo::Data DriveInfo::diskData(const DiskRecord &disk, int group) {
    Data data;
    data.group = group;
    data.disk = disk.caption;
    data.size = disk.size;
    data.serial = disk.serial;
    data.path = disk.deviceID;
    data.type = typeOf(disk.interfaceType);
    data.deviceID = disk.displayName;
    data.oSDisk = disk.isSystemDisk;
    data.smartAvailable = disk.smartAvailable;
    data.encrypted = disk.hasEncryptedVolume;
    return data;
}

DriveInfo::Data DriveInfo::volumeData(const VolumeRecord &volume, const DiskRecord &disk,
                                      int group) {
    Data data;
    data.group = group;
    data.disk = volume.name;
    data.label = volume.label;
    // Upper-cased, so the interface shows one spelling whatever the enumerator reported.
    data.fs = volume.fileSystem.toUpper();
    data.size = volume.size;
    data.serial = disk.serial;
    data.path = volume.path;
    data.type = Volume;
    data.deviceID = volume.diskDisplayName;
    data.oSDisk = volume.isSystem;
    data.smartAvailable = disk.smartAvailable;
    // A system volume is read-only only when its name is not an existing path.
    data.readOnly = volume.isSystem && !QFileInfo::exists(volume.name);
    data.encrypted = volume.encrypted;
    return data;
}

void DriveInfo::setCrashed(bool crashed) {
    // Emits only on a real change, so a repeated value does not re-run bindings.
    if (crashed == m_data.crashed)
        return;
    m_data.crashed = crashed;
    emit crashedChanged();
}

bool DriveInfo::isMounted() const {
    // An unmounted volume's name equals its node path; when they differ, the name must be an
    // existing directory. A disk is never mounted here.
    return m_data.type == Volume && m_data.disk != m_data.path && QFileInfo(m_data.disk).isDir();
}
