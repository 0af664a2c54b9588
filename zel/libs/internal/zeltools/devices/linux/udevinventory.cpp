#include "udevinventory.h"

#include "mountinfo.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <blkid/blkid.h>
#include <fcntl.h>
#include <libudev.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Nodes that are not disks a user would scan or erase.
const QStringList IgnoredPrefixes = {QStringLiteral("ram"), QStringLiteral("zram"),
                                     QStringLiteral("dm-"), QStringLiteral("sr")};

// MBR types of extended-partition containers.
const QStringList ExtendedTypes = {QStringLiteral("0x5"), QStringLiteral("0xf"),
                                   QStringLiteral("0x85")};

QString sysfsText(const QString &sysPath, const QString &attribute) {
    QFile file(sysPath + QLatin1Char('/') + attribute);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

qint64 sysfsSectors(const QString &sysPath, const QString &attribute) {
    // sysfs counts 512-byte sectors whatever the device's block size.
    return sysfsText(sysPath, attribute).toLongLong() * 512;
}

// SCSI VPD page 0x80 (unit serial number): 4-byte header, the page length at
// bytes 2-3, then the serial in ASCII.
QString vpdSerial(const QString &sysPath) {
    QFile file(sysPath + QStringLiteral("/device/vpd_pg80"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray page = file.readAll();
    if (page.size() < 4)
        return {};
    const int length = (uchar(page[2]) << 8) | uchar(page[3]);
    return QString::fromLatin1(page.mid(4, length)).remove(QChar(0)).trimmed();
}

QString property(udev_device *device, const char *name) {
    return QString::fromUtf8(udev_device_get_property_value(device, name)).trimmed();
}

// The bus of a disk, from the subsystems of the devices above it.
QString busOf(udev_device *disk, const QString &sysPath, const QString &name) {
    if (name.startsWith(QLatin1String("loop")))
        return QStringLiteral("LOOP");
    QSet<QString> subsystems;
    for (udev_device *parent = udev_device_get_parent(disk); parent;
         parent = udev_device_get_parent(parent))
        subsystems.insert(QString::fromUtf8(udev_device_get_subsystem(parent)));
    if (subsystems.contains(QStringLiteral("usb")))
        return QStringLiteral("USB");
    if (subsystems.contains(QStringLiteral("mmc")))
        return QStringLiteral("SD");
    if (subsystems.contains(QStringLiteral("nvme")))
        return QStringLiteral("NVME");
    // libata presents its disks as SCSI disks of the vendor "ATA".
    if (sysfsText(sysPath, QStringLiteral("device/vendor")) == QLatin1String("ATA"))
        return QStringLiteral("ATA");
    if (subsystems.contains(QStringLiteral("scsi")))
        return QStringLiteral("SCSI");
    if (subsystems.contains(QStringLiteral("virtio")))
        return QStringLiteral("VIRTIO");
    return {};
}

QString modelOf(udev_device *disk, const QString &sysPath, const QString &name) {
    for (const char *attribute : {"device/model", "device/name"}) {
        const QString model = sysfsText(sysPath, QLatin1String(attribute));
        if (!model.isEmpty())
            return model;
    }
    QString model = property(disk, "ID_MODEL");
    return model.isEmpty() ? name : model.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString serialOf(udev_device *disk, const QString &sysPath) {
    for (const char *attribute : {"device/serial", "serial"}) {
        const QString serial = sysfsText(sysPath, QLatin1String(attribute));
        if (!serial.isEmpty())
            return serial;
    }
    QString serial = vpdSerial(sysPath);
    if (!serial.isEmpty())
        return serial;
    if (udev_device *usb = udev_device_get_parent_with_subsystem_devtype(disk, "usb", "usb_device"))
        serial = QString::fromUtf8(udev_device_get_sysattr_value(usb, "serial")).trimmed();
    if (serial.isEmpty())
        serial = property(disk, "ID_SERIAL_SHORT");
    if (serial.isEmpty())
        serial = sysfsText(sysPath, QStringLiteral("device/wwid"));
    return serial;
}

// What libblkid finds on a node: file system, label, partition entry.
struct Probe {
    QString type;
    QString version;
    QString label;
    QString partitionType;
    QString partitionScheme;
};

Probe probe(const QString &node) {
    Probe result;
    blkid_probe pr = blkid_new_probe_from_filename(QFile::encodeName(node).constData());
    if (!pr)
        return result;
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL |
                                              BLKID_SUBLKS_VERSION);
    blkid_probe_enable_partitions(pr, 1);
    blkid_probe_set_partitions_flags(pr, BLKID_PARTS_ENTRY_DETAILS);
    if (blkid_do_safeprobe(pr) == 0) {
        const auto value = [pr](const char *name) {
            const char *data = nullptr;
            return blkid_probe_lookup_value(pr, name, &data, nullptr) == 0 ? QString::fromUtf8(data)
                                                                           : QString();
        };
        result.type = value("TYPE");
        result.version = value("VERSION");
        result.label = value("LABEL");
        result.partitionType = value("PART_ENTRY_TYPE");
        result.partitionScheme = value("PART_ENTRY_SCHEME");
    }
    blkid_free_probe(pr);
    return result;
}

// A mounted volume is named by its mount point: the first mount of the whole
// file system, else any mount of it.
QString mountPointOf(const QList<MountEntry> &mounts, dev_t device, const QString &node) {
    const QList<MountEntry> found = mountsOf(mounts, device, node);
    for (const MountEntry &mount : found) {
        if (mount.root == QLatin1String("/"))
            return mount.mountPoint;
    }
    return found.isEmpty() ? QString() : found.first().mountPoint;
}

QString mountFsType(const QList<MountEntry> &mounts, dev_t device, const QString &node) {
    const QList<MountEntry> found = mountsOf(mounts, device, node);
    // ntfs-3g and other FUSE drivers say only "fuseblk".
    if (found.isEmpty() || found.first().fsType == QLatin1String("fuseblk"))
        return {};
    return found.first().fsType.toUpper();
}

// A block device node; a disk's bus, model and serial are read while its
// udev object is at hand.
struct Node {
    QString name;
    QString sysPath;
    QString devNode;
    dev_t number = 0;
    QString bus;
    QString model;
    QString serial;
};

Node nodeFor(udev_device *device, bool isDisk) {
    Node node;
    node.name = QString::fromUtf8(udev_device_get_sysname(device));
    node.sysPath = QString::fromUtf8(udev_device_get_syspath(device));
    const char *devNode = udev_device_get_devnode(device);
    node.devNode = devNode ? QString::fromUtf8(devNode) : QStringLiteral("/dev/") + node.name;
    node.number = udev_device_get_devnum(device);
    if (isDisk) {
        node.bus = busOf(device, node.sysPath, node.name);
        node.model = modelOf(device, node.sysPath, node.name);
        node.serial = serialOf(device, node.sysPath);
    }
    return node;
}

// A volume record for a node holding a file system; false when the node holds
// nothing to list (an extended-partition container, an unknown whole disk).
bool volumeFor(const Node &node, const QList<MountEntry> &mounts, bool isPartition,
               VolumeRecord &volume) {
    const Probe found = probe(node.devNode);
    if (found.partitionScheme == QLatin1String("dos") &&
        ExtendedTypes.contains(found.partitionType, Qt::CaseInsensitive))
        return false;
    const QString mountPoint = mountPointOf(mounts, node.number, node.devNode);
    if (!isPartition && found.type.isEmpty() && mountPoint.isEmpty())
        return false;
    volume.path = node.devNode;
    volume.name = mountPoint.isEmpty() ? node.devNode : mountPoint;
    volume.partitionType = found.partitionType;
    volume.label = found.label;
    volume.fileSystem = found.type.isEmpty()
                            ? mountFsType(mounts, node.number, node.devNode)
                            : UdevInventory::fileSystemName(found.type, found.version);
    volume.encrypted =
        found.type == QLatin1String("BitLocker") || found.type == QLatin1String("crypto_LUKS");
    volume.size = sysfsSectors(node.sysPath, QStringLiteral("size"));
    return true;
}

DiskFacts factsFor(const Node &disk, QList<Node> partitions, const QList<MountEntry> &mounts) {
    DiskFacts facts;
    facts.deviceID = disk.devNode;
    facts.status = QStringLiteral("OK");
    facts.size = sysfsSectors(disk.sysPath, QStringLiteral("size"));
    facts.interfaceType = disk.bus;
    if (facts.interfaceType == QLatin1String("LOOP")) {
        // A loop device is known by its backing file, whatever its number.
        const QString backing = sysfsText(disk.sysPath, QStringLiteral("loop/backing_file"));
        facts.caption = QStringLiteral("Loop ") + QFileInfo(backing).fileName();
        facts.serial = backing;
    } else {
        facts.caption = disk.model;
        facts.serial = disk.serial;
    }
    const bool removable =
        sysfsText(disk.sysPath, QStringLiteral("removable")) == QLatin1String("1");
    // No medium in the drive (an empty card reader): nothing to list.
    if (facts.size > 0)
        facts.mediaType =
            removable ? QStringLiteral("Removable Media") : QStringLiteral("Fixed hard disk media");

    std::sort(partitions.begin(), partitions.end(), [](const Node &a, const Node &b) {
        return sysfsText(a.sysPath, QStringLiteral("partition")).toInt() <
               sysfsText(b.sysPath, QStringLiteral("partition")).toInt();
    });
    for (const Node &partition : partitions) {
        facts.partitions.append({sysfsSectors(partition.sysPath, QStringLiteral("start")),
                                 sysfsSectors(partition.sysPath, QStringLiteral("size"))});
        VolumeRecord volume;
        if (volumeFor(partition, mounts, true, volume))
            facts.volumes.append(volume);
    }
    // A file system that fills the disk, with no partition table.
    VolumeRecord whole;
    if (partitions.isEmpty() && facts.size > 0 && volumeFor(disk, mounts, false, whole))
        facts.volumes.append(whole);
    return facts;
}

bool isListed(const Node &disk) {
    for (const QString &prefix : IgnoredPrefixes) {
        if (disk.name.startsWith(prefix))
            return false;
    }
    // eMMC boot areas are disks of their own to the kernel, and NVMe
    // multipath hides the per-path nodes behind one shared node.
    static const QRegularExpression BootArea(QStringLiteral("^mmcblk\\d+boot\\d+$"));
    if (BootArea.match(disk.name).hasMatch() ||
        sysfsText(disk.sysPath, QStringLiteral("hidden")) == QLatin1String("1"))
        return false;
    // A loop device without a backing file is an unused slot.
    return !disk.name.startsWith(QLatin1String("loop")) ||
           !sysfsText(disk.sysPath, QStringLiteral("loop/backing_file")).isEmpty();
}

} // namespace

UdevInventory::UdevInventory(QObject *parent)
    : DeviceInventory(parent)
    , m_udev(udev_new()) {
    startMonitor();
    watchMounts();
}

UdevInventory::~UdevInventory() {
    m_mountsNotifier.reset();
    if (m_mountsFd >= 0)
        ::close(m_mountsFd);
    m_notifier.reset();
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

// The kernel's own uevents, not udevd's: they arrive whether or not udevd runs.
void UdevInventory::startMonitor() {
    if (!m_udev)
        return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "kernel");
    if (!m_monitor)
        return;
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return;
    }
    m_notifier =
        std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &UdevInventory::onMonitorReadable);
}

// The kernel marks the mount table exceptional (POLLPRI) once after each
// change of this process's mounts.
void UdevInventory::watchMounts() {
    m_mountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountsFd < 0)
        return;
    m_mountsNotifier = std::make_unique<QSocketNotifier>(m_mountsFd, QSocketNotifier::Exception);
    connect(m_mountsNotifier.get(), &QSocketNotifier::activated, this,
            [this] { emit deviceChanged(DeviceChange::Volume); });
}

void UdevInventory::onMonitorReadable() {
    while (udev_device *raw = udev_monitor_receive_device(m_monitor)) {
        const QByteArray action = udev_device_get_action(raw);
        const QByteArray type = udev_device_get_devtype(raw);
        udev_device_unref(raw);
        if (type == "disk" && (action == "add" || action == "remove" || action == "change"))
            emit deviceChanged(DeviceChange::Disk);
        else if (type == "partition" && (action == "add" || action == "remove"))
            emit deviceChanged(DeviceChange::Volume);
    }
}

// A new udev context per call: libudev objects must not be shared across
// threads, and the monitor lives on the GUI thread.
QList<DiskFacts> UdevInventory::disks() {
    struct udev *context = udev_new();
    if (!context)
        return {};
    udev_enumerate *enumerate = udev_enumerate_new(context);
    udev_enumerate_add_match_subsystem(enumerate, "block");
    udev_enumerate_scan_devices(enumerate);

    QList<Node> disks;
    QHash<QString, QList<Node>> partitionsByDisk;
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        udev_device *device =
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        if (!device)
            continue;
        const QByteArray type = udev_device_get_devtype(device);
        if (type == "disk") {
            disks.append(nodeFor(device, true));
        } else if (type == "partition") {
            udev_device *parent = udev_device_get_parent(device);
            if (parent)
                partitionsByDisk[QString::fromUtf8(udev_device_get_syspath(parent))].append(
                    nodeFor(device, false));
        }
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);

    disks.erase(std::remove_if(disks.begin(), disks.end(),
                               [](const Node &disk) { return !isListed(disk); }),
                disks.end());
    QCollator byName;
    byName.setNumericMode(true);
    std::sort(disks.begin(), disks.end(), [&byName](const Node &a, const Node &b) {
        return byName.compare(a.name, b.name) < 0;
    });

    const QList<MountEntry> mounts = readMountInfo();
    QList<DiskFacts> facts;
    for (int index = 0; index < disks.size(); ++index) {
        DiskFacts disk =
            factsFor(disks[index], partitionsByDisk.value(disks[index].sysPath), mounts);
        disk.index = index;
        facts.append(disk);
    }
    udev_unref(context);
    return facts;
}

// A file system that fills the image is its one volume; an image of a whole
// disk is listed as the disk alone, for the deep scans.
DiskFacts UdevInventory::imageFacts(const QString &path) {
    DiskFacts facts = DeviceInventory::imageFacts(path);
    const Probe found = probe(facts.deviceID);
    if (found.type.isEmpty())
        return facts;
    VolumeRecord volume;
    volume.name = facts.caption;
    volume.path = facts.deviceID;
    volume.label = found.label;
    volume.fileSystem = fileSystemName(found.type, found.version);
    volume.size = facts.size;
    facts.volumes.append(volume);
    return facts;
}

QString UdevInventory::fileSystemOf(const QString &path) {
    const Probe found = probe(path);
    return found.type.isEmpty() ? QString() : fileSystemName(found.type, found.version);
}

QString UdevInventory::fileSystemName(const QString &type, const QString &version) {
    if (type == QLatin1String("vfat"))
        return version == QLatin1String("FAT32") ? QStringLiteral("FAT32") : QStringLiteral("FAT");
    if (type == QLatin1String("hfsplus"))
        return QStringLiteral("HFS");
    return type.toUpper();
}
