#include "linuxerasesystem.h"

#include "devices/deviceio.h"
#include "devices/linux/linuxdeviceplatform.h"
#include "devices/linux/mountinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace {

constexpr int FormatTimeoutMs = 10 * 60 * 1000;

bool blockDeviceOf(const QString &node, dev_t &device) {
    struct stat st {};
    if (::stat(QFile::encodeName(node).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    device = st.st_rdev;
    return true;
}

// The mount that holds `path`: the one with the longest mount point above it.
const MountEntry *mountHolding(const QList<MountEntry> &mounts, const QString &path) {
    const MountEntry *best = nullptr;
    for (const MountEntry &mount : mounts) {
        const QString point = mount.mountPoint;
        const bool above = point == QLatin1String("/") || path == point ||
                           path.startsWith(point + QLatin1Char('/'));
        if (above && (!best || point.size() >= best->mountPoint.size()))
            best = &mount;
    }
    return best;
}

// `device` and every device below it (the members of a device-mapper or RAID
// device, from sysfs "slaves").
void collectUnderlying(dev_t device, QSet<dev_t> &devices) {
    if (devices.contains(device))
        return;
    devices.insert(device);
    const QDir slaves(
        QStringLiteral("/sys/dev/block/%1:%2/slaves").arg(major(device)).arg(minor(device)));
    for (const QString &name : slaves.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile number(slaves.filePath(name + QStringLiteral("/dev")));
        if (!number.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> parts = number.readAll().trimmed().split(':');
        if (parts.size() == 2)
            collectUnderlying(makedev(parts[0].toUInt(), parts[1].toUInt()), devices);
    }
}

// The block devices that hold "/" and the running program.
QSet<dev_t> systemDevices() {
    QStringList paths{QStringLiteral("/")};
    if (QCoreApplication::instance())
        paths << QCoreApplication::applicationFilePath();
    const QList<MountEntry> mounts = readMountInfo();
    QSet<dev_t> devices;
    for (const QString &path : paths) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            collectUnderlying(st.st_dev, devices);
        const MountEntry *mount = mountHolding(mounts, path);
        if (!mount)
            continue;
        collectUnderlying(mount->device, devices);
        dev_t source = 0;
        if (blockDeviceOf(mount->source, source))
            collectUnderlying(source, devices);
    }
    return devices;
}

bool validLabel(const QString &label, int maxLength) {
    if (label.size() > maxLength || label.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : label) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

bool LinuxEraseSystem::holdsSystem(const QString &devicePath, bool wholeDisk) {
    dev_t target = 0;
    if (!blockDeviceOf(devicePath, target))
        return false;
    for (const dev_t device : systemDevices()) {
        if (device == target || (wholeDisk && wholeDiskOf(device) == target))
            return true;
    }
    return false;
}

bool LinuxEraseSystem::unmountVolumesOf(int diskNumber) {
    bool unmounted = false;
    QSet<QString> done;
    for (const MountEntry &mount : readMountInfo()) {
        dev_t device = 0;
        if (done.contains(mount.source) || !blockDeviceOf(mount.source, device) ||
            encodeDeviceNumber(wholeDiskOf(device)) != diskNumber)
            continue;
        done.insert(mount.source);
        DeviceIO volume;
        if (!volume.open(mount.source) || !volume.dismount())
            continue;
        unmounted = true;
    }
    return unmounted;
}

QStringList mkfsCommand(const QString &devicePath, const QString &label,
                        const QString &fileSystem) {
    const QString fs = fileSystem.toUpper();
    QStringList command;
    if (fs == QLatin1String("NTFS") && validLabel(label, 32))
        command = {QStringLiteral("mkfs.ntfs"), QStringLiteral("-Q"), QStringLiteral("-F"),
                   QStringLiteral("-L"), label};
    else if (fs == QLatin1String("FAT32") && validLabel(label, 11))
        command = {QStringLiteral("mkfs.vfat"), QStringLiteral("-F"), QStringLiteral("32"),
                   QStringLiteral("-n"), label};
    else if ((fs == QLatin1String("FAT") || fs == QLatin1String("VFAT")) && validLabel(label, 11))
        command = {QStringLiteral("mkfs.vfat"), QStringLiteral("-n"), label};
    else if (fs == QLatin1String("EXFAT") && validLabel(label, 15))
        command = {QStringLiteral("mkfs.exfat"), QStringLiteral("-L"), label};
    else if (fs == QLatin1String("EXT4") && validLabel(label, 16))
        command = {QStringLiteral("mkfs.ext4"), QStringLiteral("-F"), QStringLiteral("-q"),
                   QStringLiteral("-L"), label};
    else
        return {};
    // An empty label is left out, not passed as an empty argument.
    if (label.isEmpty())
        command.remove(command.size() - 2, 2);
    return command << devicePath;
}

bool LinuxEraseSystem::formatPartition(const QString &devicePath, const QString &label,
                                       const QString &fileSystem, QString &error) {
    const QStringList command = mkfsCommand(devicePath, label, fileSystem);
    if (command.isEmpty()) {
        error = QStringLiteral("Unsupported file system or invalid label");
        return false;
    }
    QProcess mkfs;
    mkfs.setProcessChannelMode(QProcess::MergedChannels);
    mkfs.start(command.first(), command.mid(1));
    if (!mkfs.waitForStarted() || !mkfs.waitForFinished(FormatTimeoutMs)) {
        error = mkfs.errorString();
        mkfs.kill();
        mkfs.waitForFinished();
        return false;
    }
    if (mkfs.exitStatus() != QProcess::NormalExit || mkfs.exitCode() != 0) {
        error = QString::fromLocal8Bit(mkfs.readAll()).trimmed();
        return false;
    }
    return true;
}

bool LinuxEraseSystem::overwritesInPlace(const QString &path) {
    constexpr long BtrfsMagic = 0x9123683E;
    constexpr long BcachefsMagic = 0xCA451A4E;
    constexpr long ZfsMagic = 0x2FC12FC1;
    constexpr long Nilfs2Magic = 0x3434;
    struct statfs fs {};
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return true;
    const long type = long(fs.f_type);
    return type != BtrfsMagic && type != BcachefsMagic && type != ZfsMagic && type != Nilfs2Magic;
}

EraseSystem &systemEraseSystem() {
    static LinuxEraseSystem system;
    return system;
}
