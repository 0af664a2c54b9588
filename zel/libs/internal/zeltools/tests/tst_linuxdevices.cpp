// The Linux bindings on real block devices: loop devices over images made by
// the real tools, and (inside the throw-away guest of tst_guestata) QEMU's
// emulated ATA disk. Loop tests need root; partition tests need a kernel
// that reads partition tables.
#include "devices/blockstack.h"
#include "devices/deviceio.h"
#include "devices/deviceplatform.h"
#include "devices/devices.h"
#include "devices/linux/udevinventory.h"
#include "loopdevice.h"
#include "recover/recoverytarget.h"
#include "requiretool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Image sizes in the tests are written as multiples of this, so 24 * MiB is 25165824 bytes; the
// same products reappear in the size checks and in the device-mapper table length.
constexpr qint64 MiB = 1024 * 1024;

using zeltest::Loop;
using zeltest::run;

// A file-system image attached and mounted at `mountPoint`; unmounted
// (unless the test did it) and detached however the test ends.
class MountedImage {
public:
    // The `&&` chain short-circuits, so mkpath runs only when the loop attach produced a node, and
    // mount runs only when the directory exists; any failed step leaves m_mounted false, which
    // callers turn into a skip.
    MountedImage(const QString &image, const QString &mountPoint)
        : m_loop(image)
        , m_mountPoint(mountPoint) {
        m_mounted = !m_loop.node().isEmpty() && QDir().mkpath(mountPoint) &&
                    run(QStringLiteral("mount"), {m_loop.node(), mountPoint});
    }
    // mkfs.ext4 puts lost+found at the root of the new file system, so seeing it under the mount
    // point means the image is still mounted there; after a test's own dismount it is gone and
    // umount is not run again. This body runs before m_loop is destroyed, so the unmount comes
    // before anything Loop does on destruction.
    ~MountedImage() {
        if (QDir(m_mountPoint).exists(QStringLiteral("lost+found")))
            run(QStringLiteral("umount"), {m_mountPoint});
    }
    // Copying is deleted so that only one object runs the unmount for a given mount point.
    MountedImage(const MountedImage &) = delete;
    MountedImage &operator=(const MountedImage &) = delete;

    const Loop &loop() const { return m_loop; }
    bool mounted() const { return m_mounted; }

private:
    // Declared before m_mountPoint so it is constructed first, and its node is ready when the
    // constructor body reads it.
    Loop m_loop;
    QString m_mountPoint;
    bool m_mounted = false;
};

// A linear search by deviceID that returns a pointer into the list it was given, so the pointer is
// only good while that list lives unchanged; it returns nullptr when no record matches.
const DiskRecord *findDisk(const QList<DiskRecord> &records, const QString &deviceID) {
    for (const DiskRecord &record : records) {
        if (record.deviceID == deviceID)
            return &record;
    }
    return nullptr;
}

// Builds the records in one synchronous pass from a fresh inventory, without a running Devices
// object, so callers get a snapshot with no waiting on signals; the callback passed returns an
// empty string for every argument.
QList<DiskRecord> enumerate() {
    UdevInventory inventory;
    return Devices::buildRecords(inventory.disks(), inventory.systemDrive(),
                                 [](const QString &) { return QString(); }, {});
}

} // namespace

// Each private slot is one QtTest test function; init runs before every one of them, and the _data
// slots feed rows to the test of the same stem.
class tst_LinuxDevices : public QObject {
    Q_OBJECT
private slots:
    void init();
    void systemDiskHoldsRoot();
    void unprivilegedListing();
    void fileSystemNames_data();
    void fileSystemNames();
    void loopImageListedUntilDetached_data();
    void loopImageListedUntilDetached();
    void partitionedImage();
    // Reuses the loop test's table, so both tests run on the same NTFS and FAT32 rows with the
    // same mkfs command lines, sizes and labels.
    void imageFileOpenedAsADrive_data() { loopImageListedUntilDetached_data(); }
    void imageFileOpenedAsADrive();
    void lockRefusedWhileMounted();
    void syncFileSystemsWritesMountsOut();
    void unalignedTransfersOnLargeSectors();
    void disksBelowMountsAndStacks();
    void guestNvmeDisk();
    void guestAtaDisk();

private:
    void requireRoot();
    QString makeImage(const QString &name, qint64 size);

    // Replaced in init before each test; assigning a new pointer destroys the previous
    // QTemporaryDir, which removes its directory and the images left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_LinuxDevices::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_LinuxDevices::requireRoot() {
    if (geteuid() != 0)
        QSKIP("needs root for loop devices");
}

// On failure the path comes back empty, and callers pass it straight to a tool, so a failed create
// shows up as a failed tool run. Resizing a new file to `size` gives an image of exactly that many
// bytes, which the later size comparisons rely on.
QString tst_LinuxDevices::makeImage(const QString &name, qint64 size) {
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    return path;
}

// On Linux a device major of 0 marks an anonymous device such as tmpfs or overlay, so there is no
// block disk behind "/" to find. Every disk flagged as the system disk must list "/" among its
// volumes, and exactly one such disk must exist.
void tst_LinuxDevices::systemDiskHoldsRoot() {
    struct stat root {};
    QCOMPARE(::stat("/", &root), 0);
    if (major(root.st_dev) == 0)
        QSKIP("\"/\" is not on a block device here");
    const QList<DiskRecord> records = enumerate();
    int systemDisks = 0;
    for (const DiskRecord &disk : records) {
        if (!disk.isSystemDisk)
            continue;
        ++systemDisks;
        const auto holdsRoot = [](const VolumeRecord &v) { return v.name == QLatin1String("/"); };
        QVERIFY(std::any_of(disk.volumes.begin(), disk.volumes.end(), holdsRoot));
        QVERIFY(disk.size > 0);
        QVERIFY(!disk.interfaceType.isEmpty());
        QVERIFY(!disk.caption.isEmpty());
    }
    QCOMPARE(systemDisks, 1);
}

// Without the rights to open /dev nodes the disks are still listed from
// sysfs and the mount table, and opening one fails cleanly. As root the test
// runs itself again as "nobody".
void tst_LinuxDevices::unprivilegedListing() {
    // As root, only this one test function is rerun in a child process under uid and gid 65534
    // with supplementary groups cleared. Its merged output is searched for QtTest's PASS or SKIP
    // line, so a skip in the child also passes here; the return keeps root from running the
    // unprivileged checks itself.
    if (geteuid() == 0) {
        ZEL_REQUIRE_TOOLS("setpriv");
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("setpriv"),
                    {"--reuid=65534", "--regid=65534", "--clear-groups",
                     QCoreApplication::applicationFilePath(), "unprivilegedListing"});
        // A 60-second bound on the child, which does a full enumeration of its own.
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : tst_LinuxDevices::unprivilegedListing()") ||
                     output.contains("SKIP   : tst_LinuxDevices::unprivilegedListing()"),
                 output.constData());
        return;
    }
    struct stat root {};
    QCOMPARE(::stat("/", &root), 0);
    if (major(root.st_dev) == 0)
        QSKIP("\"/\" is not on a block device here");
    const QList<DiskRecord> records = enumerate();
    const auto system = std::find_if(records.begin(), records.end(),
                                     [](const DiskRecord &disk) { return disk.isSystemDisk; });
    QVERIFY(system != records.end());
    const auto rootVolume =
        std::find_if(system->volumes.begin(), system->volumes.end(),
                     [](const VolumeRecord &volume) { return volume.name == QLatin1String("/"); });
    QVERIFY(rootVolume != system->volumes.end());
    QVERIFY(!rootVolume->fileSystem.isEmpty());
    DeviceIO device;
    // If this user can open the system disk, the refused-open path cannot be exercised, so the
    // test skips rather than fails.
    if (device.open(system->deviceID))
        QSKIP("this user may read the system disk");
    // The failed open has to report an access error specifically, not a generic one, and the
    // platform's access check must agree with it.
    QCOMPARE(device.lastError().code, int(DeviceErrAccess));
    // No device helper sits beside this program.
    QCOMPARE(systemDevicePlatform().access(system->deviceID, DevicePlatform::ReadOnly),
             DevicePlatform::AccessDenied);
    // After a failed open the device reports a size of zero.
    QCOMPARE(device.size(), qint64(0));
}

// The rows show FAT16 and FAT12 both mapping to "FAT" while FAT32 keeps its own name; types given
// with no version pass an empty string.
void tst_LinuxDevices::fileSystemNames_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("name");
    QTest::newRow("FAT32") << "vfat"
                           << "FAT32"
                           << "FAT32";
    QTest::newRow("FAT16") << "vfat"
                           << "FAT16"
                           << "FAT";
    QTest::newRow("FAT12") << "vfat"
                           << "FAT12"
                           << "FAT";
    QTest::newRow("NTFS") << "ntfs"
                          << ""
                          << "NTFS";
    QTest::newRow("exFAT") << "exfat"
                           << "1.0"
                           << "EXFAT";
    QTest::newRow("HFS+") << "hfsplus"
                          << ""
                          << "HFS";
    QTest::newRow("APFS") << "apfs"
                          << ""
                          << "APFS";
    QTest::newRow("ext4") << "ext4"
                          << "1.0"
                          << "EXT4";
}

void tst_LinuxDevices::fileSystemNames() {
    QFETCH(QString, type);
    QFETCH(QString, version);
    QFETCH(QString, name);
    QCOMPARE(UdevInventory::fileSystemName(type, version), name);
}

// An image file opened as a drive, without root or a loop device: a disk named
// after the file, with the file system libblkid finds as its one volume.
void tst_LinuxDevices::imageFileOpenedAsADrive() {
    // mkfs.takeFirst() removes the program name and the remaining flags get the image path
    // appended, so the FAT32 row runs mkfs.vfat with {"-F", "32", "-n", "FATVOL", image}.
    QFETCH(QStringList, mkfs);
    QFETCH(qint64, size);
    QFETCH(QString, fileSystem);
    QFETCH(QString, label);
    ZEL_REQUIRE_TOOLS("mkntfs", "mkfs.vfat");
    const QString image = makeImage(QStringLiteral("volume.img"), size);
    QVERIFY(run(mkfs.takeFirst(), mkfs << image));
    // The wait for the first updated signal makes sure the initial enumeration has finished before
    // any image is added.
    Devices devices(std::make_unique<UdevInventory>());
    QSignalSpy updated(&devices, &DevicesBase::updated);
    QVERIFY(updated.wait());
    // A directory and a path that does not exist are both refused.
    QVERIFY(!devices.addImage(m_dir->path()));
    QVERIFY(!devices.addImage(m_dir->filePath(QStringLiteral("missing.img"))));
    // Adding the same image twice succeeds both times; the count check at the end shows the second
    // add made no second record.
    QVERIFY(devices.addImage(image));
    QVERIFY(devices.addImage(image));
    // QTRY_VERIFY polls for up to QtTest's default five seconds, until the record is present and
    // the refresh that added it has completed.
    QTRY_VERIFY(findDisk(devices.devices(), image) && !devices.isRefreshing());
    const DiskRecord *disk = findDisk(devices.devices(), image);
    QCOMPARE(disk->caption, QStringLiteral("volume.img"));
    QCOMPARE(disk->interfaceType, QStringLiteral("IMAGE"));
    // Without a loop device the disk is the file itself, so its size is the file's size and its
    // identity, checked below, is the image path.
    QCOMPARE(disk->size, size);
    QVERIFY(!disk->isSystemDisk);
    QCOMPARE(disk->volumes.size(), 1);
    QCOMPARE(disk->volumes[0].path, image);
    QCOMPARE(disk->volumes[0].fileSystem, fileSystem);
    QCOMPARE(disk->volumes[0].label, label);
    // The duplicate addImage still leaves exactly one record with this deviceID.
    QCOMPARE(std::count_if(devices.devices().cbegin(), devices.devices().cend(),
                           [&](const DiskRecord &record) { return record.deviceID == image; }),
             1);
}

void tst_LinuxDevices::loopImageListedUntilDetached_data() {
    QTest::addColumn<QStringList>("mkfs");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("label");
    QTest::newRow("NTFS volume image")
        << QStringList{"mkntfs", "-F", "-f", "-q", "-L", "NTFSVOL"} << 24 * MiB << "NTFS"
        << "NTFSVOL";
    QTest::newRow("FAT32 volume image")
        << QStringList{"mkfs.vfat", "-F", "32", "-n", "FATVOL"} << 40 * MiB << "FAT32"
        << "FATVOL";
}

// A volume image attached without partitions is a disk whose only volume is
// the whole device; its identity is the image, not the loop number.
void tst_LinuxDevices::loopImageListedUntilDetached() {
    // Checked before the rows are fetched, so a non-root run skips every row without making any
    // image.
    requireRoot();
    QFETCH(QStringList, mkfs);
    QFETCH(qint64, size);
    QFETCH(QString, fileSystem);
    QFETCH(QString, label);
    const QString image = makeImage(QStringLiteral("volume.img"), size);
    QVERIFY(run(mkfs.takeFirst(), mkfs << image));
    // The image is attached without partition scanning, so the whole loop device is the disk's
    // only volume.
    Loop loop(image);
    QVERIFY(!loop.node().isEmpty());

    Devices devices(std::make_unique<UdevInventory>());
    QSignalSpy updated(&devices, &DevicesBase::updated);
    QVERIFY(updated.wait());
    // Looked up by the loop node, while the serial carries the image path; that is how the disk is
    // tied to its file.
    const DiskRecord *disk = findDisk(devices.devices(), loop.node());
    QVERIFY(disk);
    QCOMPARE(disk->caption, QStringLiteral("Loop volume.img"));
    QCOMPARE(disk->serial, image);
    QCOMPARE(disk->interfaceType, QStringLiteral("LOOP"));
    QCOMPARE(disk->mediaType, QStringLiteral("Fixed hard disk media"));
    QCOMPARE(disk->size, size);
    QVERIFY(!disk->isSystemDisk);
    QCOMPARE(disk->volumes.size(), 1);
    QCOMPARE(disk->volumes[0].path, loop.node());
    QCOMPARE(disk->volumes[0].name, loop.node());
    QCOMPARE(disk->volumes[0].fileSystem, fileSystem);
    QCOMPARE(disk->volumes[0].label, label);
    // The volume covers the whole image, so its size equals the disk size.
    QCOMPARE(disk->volumes[0].size, size);

    // Only the kernel's uevent can tell the enumerator.
    const QString node = loop.node();
    loop.detach();
    QTRY_VERIFY_WITH_TIMEOUT(!findDisk(devices.devices(), node), 10000);
}

void tst_LinuxDevices::partitionedImage() {
    requireRoot();
    const QString image = makeImage(QStringLiteral("disk.img"), 72 * MiB);
    QProcess sfdisk;
    // The script asks for a DOS label, partition 1 from 1 MiB for 24 MiB with type 7, then
    // partition 2 right after it for 40 MiB with type c. That is 1 + 24 + 40 = 65 MiB used out of
    // 72.
    sfdisk.start(QStringLiteral("sfdisk"), {"-q", image});
    sfdisk.write("label: dos\n1MiB,24MiB,7\n,40MiB,c\n");
    sfdisk.closeWriteChannel();
    QVERIFY(sfdisk.waitForFinished() && sfdisk.exitCode() == 0);
    // Attached with "-P", so partition nodes are requested for the loop device.
    Loop loop(image, {"-P"});
    QVERIFY(!loop.node().isEmpty());
    // Gives the kernel 200 ms to create the partition nodes before hasPartition looks for them; if
    // they are still absent, the test skips.
    QTest::qWait(200);
    if (!loop.hasPartition(1))
        QSKIP("this kernel reads no partition tables (the guest test covers them)");
    QVERIFY(run(QStringLiteral("mkntfs"), {"-f", "-q", "-L", "NTFSVOL", loop.partition(1)}));
    QVERIFY(run(QStringLiteral("mkfs.vfat"), {"-F", "32", "-n", "FATVOL", loop.partition(2)}));

    Devices devices(std::make_unique<UdevInventory>());
    QSignalSpy updated(&devices, &DevicesBase::updated);
    QVERIFY(updated.wait());
    const DiskRecord *disk = findDisk(devices.devices(), loop.node());
    QVERIFY(disk);
    // The disk record keeps the full 72 MiB image size, not the sum of its partitions.
    QCOMPARE(disk->size, 72 * MiB);
    QCOMPARE(disk->volumes.size(), 2);
    const VolumeRecord &ntfs = disk->volumes[0];
    const VolumeRecord &fat = disk->volumes[1];
    QCOMPARE(ntfs.path, loop.partition(1));
    QCOMPARE(ntfs.name, loop.partition(1));
    QCOMPARE(ntfs.size, 24 * MiB);
    QCOMPARE(ntfs.fileSystem, QStringLiteral("NTFS"));
    QCOMPARE(ntfs.label, QStringLiteral("NTFSVOL"));
    // The type byte 7 from the sfdisk script comes back written as the hex string "0x7".
    QCOMPARE(ntfs.partitionType, QStringLiteral("0x7"));
    QCOMPARE(fat.path, loop.partition(2));
    QCOMPARE(fat.size, 40 * MiB);
    QCOMPARE(fat.fileSystem, QStringLiteral("FAT32"));
    QCOMPARE(fat.label, QStringLiteral("FATVOL"));

    // The whole disk is opened read-write because lock and deleteDriveLayout are used on it below;
    // the partition only needs a plain open.
    DeviceIO whole;
    DeviceIO partition;
    QVERIFY(whole.openReadWrite(loop.node()));
    QVERIFY(partition.open(loop.partition(2)));
    QVERIFY(whole.deviceNumber() > 0);
    // A partition handle reports the device number of its parent disk, so both handles compare
    // equal.
    QCOMPARE(partition.deviceNumber(), whole.deviceNumber());
    QCOMPARE(partition.size(), 40 * MiB);
    // A held partition keeps the disk from being locked.
    QVERIFY(partition.lock());
    // The whole-disk lock fails with DeviceErrBusy while the partition handle holds its lock, and
    // succeeds once that handle is closed.
    QVERIFY(!whole.lock());
    QCOMPARE(whole.lastError().code, int(DeviceErrBusy));
    partition.close();
    QVERIFY(whole.lock());
    QVERIFY(whole.unlock());

    // With the layout deleted, the poll waits for the partition node to disappear; a fresh
    // enumeration then still lists the disk, but with no volumes.
    QVERIFY(whole.deleteDriveLayout());
    QTRY_VERIFY(!loop.hasPartition(1));
    const QList<DiskRecord> records = enumerate();
    QVERIFY(findDisk(records, loop.node()));
    QCOMPARE(findDisk(records, loop.node())->volumes.size(), 0);
}

void tst_LinuxDevices::lockRefusedWhileMounted() {
    requireRoot();
    const QString image = makeImage(QStringLiteral("ext4.img"), 16 * MiB);
    QVERIFY(run(QStringLiteral("mkfs.ext4"), {"-q", "-F", image}));
    const QString mountPoint = m_dir->filePath(QStringLiteral("mnt"));
    // The volume is mounted for the whole test; its destructor unmounts it only if it is still
    // mounted when the test ends.
    const MountedImage volume(image, mountPoint);
    const Loop &loop = volume.loop();
    QVERIFY(!loop.node().isEmpty());
    if (!volume.mounted())
        QSKIP("mounting is not allowed here");

    const QList<DiskRecord> records = enumerate();
    const DiskRecord *disk = findDisk(records, loop.node());
    QVERIFY(disk);
    QCOMPARE(disk->volumes.size(), 1);
    // A mounted volume is named by its mount point, unlike the unmounted volumes earlier, which
    // were named by their node.
    QCOMPARE(disk->volumes[0].name, mountPoint);
    QCOMPARE(disk->volumes[0].fileSystem, QStringLiteral("EXT4"));

    // The unmount reaches a running enumerator as a volume broadcast, once
    // the disk broadcasts of its start are more than a second old.
    Devices devices(std::make_unique<UdevInventory>());
    QSignalSpy updated(&devices, &DevicesBase::updated);
    QVERIFY(updated.wait());
    // The 100 ms margin lets the disk broadcasts from the start age past the delay before the
    // dismount below.
    QTest::qWait(Devices::VolumeBroadcastDelay + 100);

    DeviceIO device;
    QVERIFY(device.openReadWrite(loop.node()));
    // Both calls happen before any check, so a failing check still returns with the volume already
    // dismounted.
    const bool lockedWhileMounted = device.lock();
    const bool dismounted = device.dismount();
    QVERIFY(!lockedWhileMounted);
    QCOMPARE(device.lastError().code, int(DeviceErrBusy));
    QVERIFY(dismounted);
    // Polls the running enumerator for up to ten seconds until the volume's name falls back from
    // the mount point to the loop node; value(0) returns an empty record if the volumes are
    // momentarily empty.
    QTRY_VERIFY_WITH_TIMEOUT(findDisk(devices.devices(), loop.node()) &&
                                 findDisk(devices.devices(), loop.node())->volumes.value(0).name ==
                                     loop.node(),
                             10000);
    // With the file system dismounted, the lock that failed above now succeeds.
    QVERIFY(device.lock());
    // Nobody mounts what is locked.
    QVERIFY(!run(QStringLiteral("mount"), {loop.node(), mountPoint}));
    // A second handle cannot lock while the first holds the lock; closing the first handle
    // releases it.
    DeviceIO other;
    QVERIFY(other.open(loop.node()));
    QVERIFY(!other.lock());
    device.close();
    QVERIFY(other.lock());
}

// A file written on a mounted volume of the disk reaches the disk (here the
// image under the loop device) when the disk's file systems are synced.
void tst_LinuxDevices::syncFileSystemsWritesMountsOut() {
    requireRoot();
    const QString image = makeImage(QStringLiteral("ext4.img"), 16 * MiB);
    QVERIFY(run(QStringLiteral("mkfs.ext4"), {"-q", "-F", image}));
    const QString mountPoint = m_dir->filePath(QStringLiteral("mnt"));
    const MountedImage volume(image, mountPoint);
    QVERIFY(!volume.loop().node().isEmpty());
    if (!volume.mounted())
        QSKIP("mounting is not allowed here");

    // The millisecond timestamp makes the marker unlikely to already be in the fresh image by
    // chance.
    const QByteArray marker = QByteArrayLiteral("written out before removal ") +
                              QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    QFile file(mountPoint + QStringLiteral("/note.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(marker), qint64(marker.size()));
    file.close();
    // Reads the entire 16 MiB image and searches it for the marker bytes.
    const auto imageHoldsMarker = [&image, &marker] {
        QFile disk(image);
        return disk.open(QIODevice::ReadOnly) && disk.readAll().contains(marker);
    };
    // If the kernel already flushed the file on its own, the sync call cannot be shown to be what
    // wrote it out.
    if (imageHoldsMarker())
        QSKIP("the system wrote the file out by itself");

    DeviceError error;
    // The call returns an int code that is compared against DeviceOk; details go into `error`.
    QCOMPARE(systemDevicePlatform().syncFileSystems(volume.loop().node(), error), int(DeviceOk));
    QVERIFY(imageHoldsMarker());
}

// A cache-bypassing device with 4096-byte sectors still serves 512-byte
// requests at any offset, into any buffer, and writes no byte around them.
void tst_LinuxDevices::unalignedTransfersOnLargeSectors() {
    requireRoot();
    QByteArray pattern(MiB, '\0');
    // Each byte depends on both its position and its 4096-byte block, so data read from the wrong
    // place is likely to differ; for i = 4097, 4097 * 7 + 1 = 28680, which truncates to 8.
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = char(i * 7 + i / 4096);
    const QString image = m_dir->filePath(QStringLiteral("4k.img"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pattern);
    }
    // Loop is asked for direct I/O and 4096-byte logical sectors, which the blockSize check then
    // confirms.
    Loop loop(image, {"--direct-io=on", "--sector-size", "4096"});
    QVERIFY(!loop.node().isEmpty());
    DeviceIO device;
    QVERIFY(device.openReadWrite(loop.node()));
    QCOMPARE(device.blockSize(), 4096);
    // Reading into buffer.data() + 1 puts the target one byte past the start of its allocation.
    QByteArray buffer(513, '\0');
    char *unaligned = buffer.data() + 1;
    // Offset 4608 lies 512 bytes into the second 4096-byte sector (4096 to 8191), so neither the
    // start nor the length is sector-aligned.
    QVERIFY(device.read(unaligned, 512, 4096 + 512));
    QCOMPARE(QByteArray(unaligned, 512), pattern.mid(4096 + 512, 512));
    const QByteArray sector(512, 'x');
    // Offset 9728 is 1536 bytes into the third sector (8192 to 12287); the other 3584 bytes of
    // that sector must be left untouched.
    QVERIFY(device.write(sector.constData(), 512, 8192 + 1536));
    QVERIFY(device.flush());
    device.close();
    // The handle is closed and the loop device detached before the raw file is read back.
    loop.detach();
    QFile file(image);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected = pattern;
    // The expectation is the original pattern with only bytes 9728 to 10239 set to 'x'; comparing
    // the whole file catches a change anywhere else.
    expected.replace(8192 + 1536, 512, sector);
    QVERIFY(file.readAll() == expected);
}

// Runs inside the throw-away guest, which has an NVMe disk with the serial
// named in the environment.
// A mounted loop device holds the files below its mount point, through a
// plain ext4 mount, through ntfs-3g (fuseblk, whose files report a device
// number of its own) and through a device-mapper device over it.
void tst_LinuxDevices::disksBelowMountsAndStacks() {
    requireRoot();
    struct stat st {};
    // Returns the node's st_rdev through the shared `st`, or 0 when stat fails.
    const auto deviceOf = [&st](const QString &node) {
        return ::stat(QFile::encodeName(node).constData(), &st) == 0 ? quint64(st.st_rdev) : 0;
    };
    const QString image = makeImage(QStringLiteral("stacked.img"), 32 * MiB);
    Loop loop(image);
    QVERIFY(!loop.node().isEmpty());
    const QSet<quint64> loopDisk{deviceOf(loop.node())};
    const BlockStack stack;
    // The loop node resolves to itself as its only disk, while the image, a regular file, resolves
    // to no disks.
    QCOMPARE(stack.ofNode(loop.node()).disks, loopDisk);
    QVERIFY(stack.ofNode(image).disks.isEmpty());

    const QString mountPoint = m_dir->filePath(QStringLiteral("mnt"));
    QVERIFY(QDir().mkpath(mountPoint));
    // Mounts, checks that a path which does not exist yet under the mount point resolves to the
    // loop disk, and checks that targetOnScannedDisk accepts the loop node but not the image. The
    // umount result is ANDed in, so an unmount that fails also fails the check.
    const auto mounted = [&](const QString &program, const QStringList &arguments) {
        if (!run(program, arguments + QStringList{mountPoint}))
            return false;
        const bool found =
            stack.ofPath(mountPoint + QStringLiteral("/to/be/made")).disks == loopDisk &&
            targetOnScannedDisk(loop.node(), mountPoint) && !targetOnScannedDisk(image, mountPoint);
        return run(QStringLiteral("umount"), {mountPoint}) && found;
    };
    // ext4 is made directly on the loop node, with no partition table.
    QVERIFY(run(QStringLiteral("mkfs.ext4"), {"-q", "-F", loop.node()}));
    QVERIFY(mounted(QStringLiteral("mount"), {loop.node()}));
    // ntfs-3g needs /dev/fuse; mkntfs then overwrites the ext4 just tested.
    if (access("/dev/fuse", R_OK | W_OK) == 0) {
        ZEL_REQUIRE_TOOLS("mkntfs", "ntfs-3g");
        QVERIFY(run(QStringLiteral("mkntfs"), {"-f", "-q", loop.node()}));
        QVERIFY(mounted(QStringLiteral("ntfs-3g"), {loop.node()}));
    }

    // The process id in the mapping name keeps concurrent runs from colliding.
    const QString name = QStringLiteral("zel-test-%1").arg(getpid());
    // Device-mapper tables count 512-byte sectors, so 32 MiB / 512 gives 65536 sectors, mapped
    // linearly onto the loop node from offset 0.
    const QString table = QStringLiteral("0 %1 linear %2 0").arg(32 * MiB / 512).arg(loop.node());
    if (!run(QStringLiteral("dmsetup"), {"create", name, "--table", table}))
        QSKIP("no device-mapper in this kernel");
    // Declared before the unmount guard, so on scope exit the unmount runs first and the mapping
    // is removed after it.
    auto remove = qScopeGuard([&] { run(QStringLiteral("dmsetup"), {"remove", name}); });
    // Without udev nobody else makes the node.
    QVERIFY(run(QStringLiteral("dmsetup"), {"mknodes", name}));
    const QString mapped = QStringLiteral("/dev/mapper/") + name;
    // The mapped device resolves down to the loop disk, and its own device number is among the
    // intermediate devices.
    const HoldingDevices holding = stack.ofNode(mapped);
    QCOMPARE(holding.disks, loopDisk);
    QVERIFY(holding.devices.contains(deviceOf(mapped)));
    QVERIFY(run(QStringLiteral("mkfs.ext4"), {"-q", "-F", mapped}));
    QVERIFY(run(QStringLiteral("mount"), {mapped, mountPoint}));
    auto unmount = qScopeGuard([&] { run(QStringLiteral("umount"), {mountPoint}); });
    // The path under the mount does not exist yet, so the lookup has to go through the mount point
    // it would be created under.
    QVERIFY(targetOnScannedDisk(loop.node(), mountPoint + QStringLiteral("/rescued")));
}

void tst_LinuxDevices::guestNvmeDisk() {
    const QString serial = qEnvironmentVariable("ZEL_GUEST_NVME_SERIAL");
    if (serial.isEmpty())
        QSKIP("runs in the test guest only");
    const QString node = QStringLiteral("/dev/nvme0n1");
    // Waits up to 20 seconds for the kernel to publish the disk in sysfs before enumerating.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/sys/block/nvme0n1")), 20000);
    const QList<DiskRecord> records = enumerate();
    const DiskRecord *disk = findDisk(records, node);
    QVERIFY(disk);
    QCOMPARE(disk->interfaceType, QStringLiteral("NVME"));
    QCOMPARE(disk->serial, serial);
    QVERIFY(!disk->caption.isEmpty());

    // Get Log Page (0x02) of the SMART / Health log (0x02): 512 bytes, the
    // dword count less one in the upper half of command dword 10.
    DeviceIO device;
    QVERIFY(device.open(node));
    std::vector<unsigned char> log(512, 0);
    NvmeCmdIn in;
    in.opcode = 0x02;
    in.nsid = 0xFFFFFFFF;
    // With 512 bytes, 512 / 4 - 1 = 127, and 127 << 16 | 0x02 gives 0x007F0002.
    in.cdw10to15[0] = (quint32(log.size() / 4 - 1) << 16) | 0x02;
    in.data = log.data();
    in.dataLength = quint32(log.size());
    NvmeCmdOut out;
    QVERIFY(device.nvmeAdminCommand(in, out));
    // A status of 0 means the controller completed the command without error.
    QCOMPARE(out.status, 0u);
    // The composite temperature, in kelvin, at bytes 1-2.
    QVERIFY(log[1] | (log[2] << 8));
}

// Runs inside the throw-away guest, whose /dev/sda is QEMU's ATA disk with
// the model and serial named in the environment; there is no udevd there.
void tst_LinuxDevices::guestAtaDisk() {
    // Only the model decides whether to skip; an empty serial still takes part in the comparisons.
    const QString model = qEnvironmentVariable("ZEL_GUEST_ATA_MODEL");
    const QString serial = qEnvironmentVariable("ZEL_GUEST_ATA_SERIAL");
    if (model.isEmpty())
        QSKIP("runs in the test guest only");
    const QString node = QStringLiteral("/dev/sda");
    Devices devices(std::make_unique<UdevInventory>());
    QSignalSpy updated(&devices, &DevicesBase::updated);
    QVERIFY(updated.wait());
    const DiskRecord *disk = findDisk(devices.devices(), node);
    QVERIFY(disk);
    QCOMPARE(disk->caption, model);
    QCOMPARE(disk->serial, serial);
    QCOMPARE(disk->interfaceType, QStringLiteral("ATA"));
    // The display name joins model and serial with " - ".
    QCOMPARE(disk->displayName, model + QStringLiteral(" - ") + serial);

    DeviceIO device;
    QVERIFY(device.open(node));
    unsigned char identify[512];
    QVERIFY(device.identify(identify));
    // In ATA IDENTIFY data the model string occupies 20 words from word 27, and the serial 10
    // words from word 10.
    QCOMPARE(DeviceIO::identifyString(identify, 27, 20), model);
    QCOMPARE(DeviceIO::identifyString(identify, 10, 10), serial);
    // Closed before the delete so this test holds no handle on the disk being removed.
    device.close();

    // Writing "1" to the sysfs delete file makes the kernel drop the SCSI device; with no udevd
    // running, the enumerator has to notice on its own, within ten seconds.
    QFile remove(QStringLiteral("/sys/block/sda/device/delete"));
    QVERIFY(remove.open(QIODevice::WriteOnly));
    QCOMPARE(remove.write("1"), qint64(1));
    remove.close();
    QTRY_VERIFY_WITH_TIMEOUT(!findDisk(devices.devices(), node), 10000);
}

// A QCoreApplication is enough here; its event loop drives QSignalSpy::wait and the QTRY polling.
QTEST_GUILESS_MAIN(tst_LinuxDevices)
#include "tst_linuxdevices.moc"
