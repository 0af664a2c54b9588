// The disks below a device, walked through a sysfs tree of the test's own:
// partitions, device-mapper and RAID stacks, loop devices, image files, a path
// whose file system reports no block device of its own, and the erase's
// system check on such a stack.
#include "devices/blockstack.h"
#include "devices/linux/linuxblocktopology.h"
#include "erase/linux/linuxerasesystem.h"
#include "recover/recoverytarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Device numbers of a machine that is not this one: majors no driver uses.
const QHash<QString, dev_t> Numbers = {
    {"sda", makedev(240, 0)},     {"sda1", makedev(240, 1)},  {"sda2", makedev(240, 2)},
    {"sdb", makedev(240, 16)},    {"sdb1", makedev(240, 17)}, {"sdc", makedev(240, 32)},
    {"sdd", makedev(240, 48)},    {"dm-0", makedev(241, 0)},  {"dm-1", makedev(241, 1)},
    {"md0", makedev(242, 0)},     {"md0p1", makedev(243, 0)}, {"loop0", makedev(244, 0)},
    {"loop0p1", makedev(243, 1)}, {"sdx", makedev(245, 0)}};

bool writeFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// sysfs as the kernel lays it out: devices/.../NAME with its "dev" file,
// linked from dev/block/MAJOR:MINOR; a partition's folder inside its disk's,
// with a "partition" file; a stacked device's "slaves" linking its members.
class FakeSysfs {
public:
    QString root() const { return m_dir.path(); }

    void add(const QString &name, const QString &disk = {}) {
        const QString folder = disk.isEmpty() ? m_dir.filePath("devices/virtual/block/" + name)
                                              : m_folders.value(disk) + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        const dev_t number = Numbers.value(name);
        writeFile(folder + "/dev",
                  QStringLiteral("%1:%2\n").arg(major(number)).arg(minor(number)).toLatin1());
        if (!disk.isEmpty())
            writeFile(folder + "/partition", "1\n");
        QDir().mkpath(m_dir.filePath("dev/block"));
        QFile::link(folder,
                    m_dir.filePath(
                        QStringLiteral("dev/block/%1:%2").arg(major(number)).arg(minor(number))));
        m_folders.insert(name, folder);
    }

    void stack(const QString &name, const QStringList &members) {
        add(name);
        QDir().mkpath(m_folders.value(name) + "/slaves");
        for (const QString &member : members)
            QFile::link(m_folders.value(member), m_folders.value(name) + "/slaves/" + member);
    }

private:
    QTemporaryDir m_dir;
    QHash<QString, QString> m_folders;
};

// A block device node of the fake machine's device `name` in `dir`.
QString makeNode(const QTemporaryDir &dir, const QString &name) {
    const QString node = dir.filePath(name);
    const bool made = QFileInfo::exists(node) || ::mknod(QFile::encodeName(node).constData(),
                                                         S_IFBLK | 0600, Numbers.value(name)) == 0;
    return made ? node : QString();
}

// A mount table whose one entry mounts the node `source` from the device of
// `path`, as a file system whose files report no block device would be.
QString mountTable(const QTemporaryDir &dir, const QString &path, const QString &source) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const QString table = dir.filePath("mountinfo");
    const bool written = writeFile(table, QStringLiteral("1 0 %1:%2 / / rw - fuseblk %3 rw\n")
                                              .arg(major(st.st_dev))
                                              .arg(minor(st.st_dev))
                                              .arg(source)
                                              .toUtf8());
    return written ? table : QString();
}

QSet<quint64> numbersOf(const QStringList &names) {
    QSet<quint64> numbers;
    for (const QString &name : names)
        numbers.insert(Numbers.value(name));
    return numbers;
}

} // namespace

class tst_BlockStack : public QObject {
    Q_OBJECT

    FakeSysfs m_sysfs;

private slots:
    void initTestCase() {
        for (const char *disk : {"sda", "sdb", "sdc", "sdd", "loop0"})
            m_sysfs.add(QString::fromLatin1(disk));
        m_sysfs.add("sda1", "sda");
        m_sysfs.add("sda2", "sda");
        m_sysfs.add("sdb1", "sdb");
        m_sysfs.add("loop0p1", "loop0");
        m_sysfs.stack("dm-0", {"sda1", "sdb1"}); // LVM over two disks
        m_sysfs.stack("md0", {"sdc", "sdd"});    // RAID of whole disks
        m_sysfs.add("md0p1", "md0");
        m_sysfs.stack("dm-1", {"md0p1"}); // LUKS on a RAID partition
    }

    void disksBelowADevice_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("disks");
        QTest::newRow("disk") << "sda" << QStringList{"sda"} << QStringList{"sda"};
        QTest::newRow("partition") << "sda2" << QStringList{"sda2", "sda"} << QStringList{"sda"};
        QTest::newRow("device-mapper over two disks")
            << "dm-0" << QStringList{"dm-0", "sda1", "sda", "sdb1", "sdb"}
            << QStringList{"sda", "sdb"};
        QTest::newRow("RAID") << "md0" << QStringList{"md0", "sdc", "sdd"}
                              << QStringList{"sdc", "sdd"};
        QTest::newRow("device-mapper on a RAID partition")
            << "dm-1" << QStringList{"dm-1", "md0p1", "md0", "sdc", "sdd"}
            << QStringList{"sdc", "sdd"};
        QTest::newRow("loop device partition")
            << "loop0p1" << QStringList{"loop0p1", "loop0"} << QStringList{"loop0"};
        QTest::newRow("unknown to sysfs") << "sdx" << QStringList{"sdx"} << QStringList{"sdx"};
    }
    void disksBelowADevice() {
        QFETCH(QString, device);
        QFETCH(QStringList, devices);
        QFETCH(QStringList, disks);
        LinuxBlockTopology topology(m_sysfs.root());
        const HoldingDevices holding = BlockStack(topology).ofDevice(Numbers.value(device));
        QCOMPARE(holding.devices, numbersOf(devices));
        QCOMPARE(holding.disks, numbersOf(disks));
    }

    // An image file is no device; a file system that reports a device number
    // of its own (fuseblk, btrfs) is found through its mount's source node.
    void nodesAndPaths() {
        QTemporaryDir dir;
        const QString image = dir.filePath("image.bin");
        QVERIFY(writeFile(image, QByteArray(4096, '\0')));
        LinuxBlockTopology plain(m_sysfs.root());
        const BlockStack stack(plain);
        QVERIFY(stack.ofNode(image).devices.isEmpty());
        QVERIFY(stack.ofNode(dir.filePath("missing")).devices.isEmpty());
        QVERIFY(!targetOnScannedDisk(image, dir.path(), stack));
        if (geteuid() != 0)
            QSKIP("needs root to make device nodes");

        const QString dmNode = makeNode(dir, "dm-0");
        QVERIFY(!dmNode.isEmpty());
        QCOMPARE(stack.ofNode(dmNode).disks, numbersOf({"sda", "sdb"}));

        const QString mountInfo = mountTable(dir, dir.path(), dmNode);
        QVERIFY(!mountInfo.isEmpty());
        LinuxBlockTopology mounted(m_sysfs.root(), mountInfo);
        const BlockStack onMount(mounted);
        // A target below the mount, not made yet.
        QCOMPARE(onMount.ofPath(dir.filePath("not/yet")).disks, numbersOf({"sda", "sdb"}));
        QVERIFY(targetOnScannedDisk(makeNode(dir, "sdb"), dir.filePath("out"), onMount));
        QVERIFY(!targetOnScannedDisk(makeNode(dir, "sdc"), dir.filePath("out"), onMount));
    }

    // The erase's system check: the system lies on a device-mapper device
    // over a partition of a RAID. Its member disks hold the system, and of the
    // partitions the one below the device-mapper device does.
    void eraseFindsTheSystemBelowItsStack() {
        if (geteuid() != 0)
            QSKIP("needs root to make device nodes");
        QTemporaryDir dir;
        // "/" is a fuseblk mount of the device-mapper device; this program
        // lies below "/" in a table with no other mount.
        const QString mountInfo = mountTable(dir, "/", makeNode(dir, "dm-1"));
        QVERIFY(!mountInfo.isEmpty());
        LinuxBlockTopology topology(m_sysfs.root(), mountInfo);
        LinuxEraseSystem system(topology);
        for (const char *name : {"sdc", "sdd", "md0", "md0p1", "dm-1"})
            QVERIFY2(system.holdsSystem(makeNode(dir, QString::fromLatin1(name))), name);
        for (const char *name : {"sda", "sdb", "sdb1"})
            QVERIFY2(!system.holdsSystem(makeNode(dir, QString::fromLatin1(name))), name);
    }
};

QTEST_GUILESS_MAIN(tst_BlockStack)
#include "tst_blockstack.moc"
