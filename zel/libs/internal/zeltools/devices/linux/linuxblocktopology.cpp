#include "linuxblocktopology.h"

#include "mountinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// A sysfs "dev" file: "major:minor"; 0 when it cannot be read.
quint64 readDeviceNumber(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> numbers = file.readAll().trimmed().split(':');
    return numbers.size() == 2 ? makedev(numbers[0].toUInt(), numbers[1].toUInt()) : 0;
}

// The mount that `path` lies on: the one of its device, else (a nested btrfs
// subvolume has a device of its own) the one with the longest mount point
// above it; a later mount on the same point hides an earlier one.
const MountEntry *mountOf(const QList<MountEntry> &mounts, dev_t device, const QString &path) {
    const MountEntry *best = nullptr;
    for (const MountEntry &mount : mounts) {
        if (mount.device == device)
            return &mount;
        const QString &point = mount.mountPoint;
        const bool above = point == QLatin1String("/") || path == point ||
                           path.startsWith(point + QLatin1Char('/'));
        if (above && (!best || point.size() >= best->mountPoint.size()))
            best = &mount;
    }
    return best;
}

} // namespace

LinuxBlockTopology::LinuxBlockTopology(QString sysfs, QString mountInfo)
    : m_sysfs(std::move(sysfs))
    , m_mountInfo(std::move(mountInfo)) {}

quint64 LinuxBlockTopology::deviceOfNode(const QString &node) {
    struct stat st {};
    if (::stat(QFile::encodeName(node).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return 0;
    return st.st_rdev;
}

// A file system on a block device reports it as the files' device. Others
// (btrfs, fuseblk as ntfs-3g mounts, overlays) report a number of their own:
// their mount's source tells the device, when it is one.
quint64 LinuxBlockTopology::deviceOfPath(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    if (QFileInfo::exists(sysfsFolder(st.st_dev)))
        return st.st_dev;
    const QList<MountEntry> mounts = readMountInfo(m_mountInfo);
    const MountEntry *mount = mountOf(mounts, st.st_dev, QFileInfo(path).canonicalFilePath());
    // A source that is no path ("tmpfs", "server:/share") names no device.
    return mount && mount->source.startsWith(QLatin1Char('/')) ? deviceOfNode(mount->source) : 0;
}

// A partition's folder holds a "partition" file and lies in its disk's folder.
quint64 LinuxBlockTopology::diskOfPartition(quint64 device) {
    const QString folder = sysfsFolder(device);
    if (!QFileInfo::exists(folder + QStringLiteral("/partition")))
        return 0;
    return readDeviceNumber(folder + QStringLiteral("/../dev"));
}

QList<quint64> LinuxBlockTopology::membersOf(quint64 device) {
    const QDir slaves(sysfsFolder(device) + QStringLiteral("/slaves"));
    QList<quint64> members;
    for (const QString &name : slaves.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (const quint64 member = readDeviceNumber(slaves.filePath(name + QStringLiteral("/dev"))))
            members.append(member);
    }
    return members;
}

QString LinuxBlockTopology::sysfsFolder(quint64 device) const {
    return QStringLiteral("%1/dev/block/%2:%3").arg(m_sysfs).arg(major(device)).arg(minor(device));
}

BlockTopology &systemBlockTopology() {
    static LinuxBlockTopology topology;
    return topology;
}
