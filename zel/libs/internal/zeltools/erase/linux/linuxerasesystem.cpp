#include "linuxerasesystem.h"

#include "devices/deviceio.h"
#include "devices/linux/linuxdeviceplatform.h"
#include "devices/linux/mountinfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

constexpr int FormatTimeoutMs = 10 * 60 * 1000;

bool blockDeviceOf(const QString &node, dev_t &device) {
    struct stat st {};
    if (::stat(QFile::encodeName(node).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    device = st.st_rdev;
    return true;
}

// The devices that hold "/" and the running program, down to their disks.
HoldingDevices systemDevices(const BlockStack &stack) {
    QStringList paths{QStringLiteral("/")};
    if (QCoreApplication::instance())
        paths << QCoreApplication::applicationFilePath();
    HoldingDevices system;
    for (const QString &path : paths) {
        const HoldingDevices held = stack.ofPath(path);
        system.devices.unite(held.devices);
        system.disks.unite(held.disks);
    }
    return system;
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

// The system's devices include the disks below its partitions: a whole disk
// is found among them, and a partition only as itself.
bool LinuxEraseSystem::holdsSystem(const QString &devicePath, bool /*wholeDisk*/) {
    dev_t target = 0;
    return blockDeviceOf(devicePath, target) &&
           systemDevices(BlockStack(m_topology)).devices.contains(target);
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
