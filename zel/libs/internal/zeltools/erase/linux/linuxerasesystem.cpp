#include "linuxerasesystem.h"

#include "devices/deviceio.h"
#include "devices/linux/linuxdeviceplatform.h"
#include "devices/linux/mountinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

constexpr int FormatTimeoutMs = 10 * 60 * 1000;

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

// How mkfs makes each file system: the program and its options, ending with
// the option that takes the label, and the longest label it takes.
struct MkfsFormat {
    QStringList names;
    QStringList command;
    int maxLabel;
};

const MkfsFormat *mkfsFormat(const QString &fileSystem) {
    static const QList<MkfsFormat> formats = {
        {{"NTFS"}, {"mkfs.ntfs", "-Q", "-F", "-L"}, 32},
        {{"FAT32"}, {"mkfs.vfat", "-F", "32", "-n"}, 11},
        {{"FAT", "VFAT"}, {"mkfs.vfat", "-n"}, 11},
        {{"EXFAT"}, {"mkfs.exfat", "-L"}, 15},
        {{"EXT4"}, {"mkfs.ext4", "-F", "-q", "-L"}, 16},
    };
    for (const MkfsFormat &format : formats) {
        if (format.names.contains(fileSystem.toUpper()))
            return &format;
    }
    return nullptr;
}

// The installed mkfs program of this name; empty when there is none. The
// system folders count even when they are not on the PATH.
QString mkfsProgram(const QString &name) {
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(
                                 name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                           : found;
}

// Both name the same file, or the same block device.
bool sameNode(const struct stat &a, const struct stat &b) {
    if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode))
        return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// The system's devices include the disks below its partitions: a whole disk
// is found among them, and a partition only as itself.
bool LinuxEraseSystem::holdsSystem(const QString &devicePath) {
    const quint64 target = m_topology.deviceOfNode(devicePath);
    return target != 0 && systemDevices(BlockStack(m_topology)).devices.contains(target);
}

bool LinuxEraseSystem::backsLoopDevice(const QString &path) {
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return false;
    const QDir block(QStringLiteral("/sys/block"));
    for (const QString &loop : block.entryList({QStringLiteral("loop*")}, QDir::Dirs)) {
        QFile backing(block.filePath(loop + QStringLiteral("/loop/backing_file")));
        if (!backing.open(QIODevice::ReadOnly))
            continue;
        struct stat st {};
        if (::stat(backing.readAll().trimmed().constData(), &st) == 0 && sameNode(st, target))
            return true;
    }
    return false;
}

bool LinuxEraseSystem::unmountVolumesOf(int diskNumber) {
    bool allUnmounted = true;
    QSet<QString> done;
    for (const MountEntry &mount : readMountInfo()) {
        const quint64 device = m_topology.deviceOfNode(mount.source);
        if (done.contains(mount.source) || device == 0 ||
            encodeDeviceNumber(wholeDiskOf(dev_t(device))) != diskNumber)
            continue;
        done.insert(mount.source);
        DeviceIO volume;
        if (!volume.open(mount.source) || !volume.dismount())
            allUnmounted = false;
    }
    return allUnmounted;
}

QString mkfsProblem(const QString &label, const QString &fileSystem) {
    const MkfsFormat *format = mkfsFormat(fileSystem);
    if (!format)
        return QStringLiteral("the file system \"%1\" cannot be made").arg(fileSystem);
    if (label.size() > format->maxLabel)
        return QStringLiteral("a label for %1 has at most %2 characters")
            .arg(format->names.first())
            .arg(format->maxLabel);
    if (label.startsWith(QLatin1Char('-')))
        return QStringLiteral("a label must not begin with \"-\"");
    for (const QChar c : label) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("a label must not hold control characters");
    }
    return {};
}

QStringList mkfsCommand(const QString &devicePath, const QString &label,
                        const QString &fileSystem) {
    if (!mkfsProblem(label, fileSystem).isEmpty())
        return {};
    QStringList command = mkfsFormat(fileSystem)->command;
    // An empty label is left out, not passed as an empty argument.
    if (label.isEmpty())
        command.removeLast();
    else
        command << label;
    return command << devicePath;
}

QString LinuxEraseSystem::formatProblem(const QString &label, const QString &fileSystem) {
    const QString problem = mkfsProblem(label, fileSystem);
    if (!problem.isEmpty())
        return problem;
    const QString program = mkfsFormat(fileSystem)->command.first();
    return mkfsProgram(program).isEmpty() ? program + QStringLiteral(" is not installed")
                                          : QString();
}

bool LinuxEraseSystem::formatPartition(const QString &devicePath, const QString &label,
                                       const QString &fileSystem, QString &error) {
    error = formatProblem(label, fileSystem);
    if (!error.isEmpty())
        return false;
    const QStringList command = mkfsCommand(devicePath, label, fileSystem);
    QProcess mkfs;
    mkfs.setProcessChannelMode(QProcess::MergedChannels);
    mkfs.start(mkfsProgram(command.first()), command.mid(1));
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
