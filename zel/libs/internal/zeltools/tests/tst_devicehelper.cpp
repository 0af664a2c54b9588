// The device helper run directly (as pkexec would run it, without asking for
// a password): the descriptor it hands over reads the device, a device opened
// for writing stays claimed by its receiver, and what must not be written is
// refused with the reason. Needs root for loop devices.
#include "devices/linux/privilegedopen.h"
#include "loopdevice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using zeltest::Loop;
using zeltest::run;

// The node in /dev of the block device holding "/"; empty when there is none.
QString rootDeviceNode() {
    // A major number of 0 marks a filesystem with no block device behind it (an overlay or tmpfs
    // root, for instance), so there is no node to name and the function returns empty.
    struct stat root {};
    if (::stat("/", &root) != 0 || major(root.st_dev) == 0)
        return {};
    // The device number is turned into its sysfs entry; for 8:1 this reads
    // /sys/dev/block/8:1/uevent.
    QFile uevent(QStringLiteral("/sys/dev/block/%1:%2/uevent")
                     .arg(major(root.st_dev))
                     .arg(minor(root.st_dev)));
    if (!uevent.open(QIODevice::ReadOnly))
        return {};
    // DEVNAME gives the name relative to /dev, and "DEVNAME=" is 8 bytes long, so the line
    // "DEVNAME=sda1" becomes "/dev/sda1".
    for (const QByteArray &line : uevent.readAll().split('\n')) {
        if (line.startsWith("DEVNAME="))
            return QStringLiteral("/dev/") + QString::fromUtf8(line.mid(8));
    }
    return {};
}

} // namespace

// Every slot uses the same 4 MiB image and the same helper; each test attaches its own loop device
// to the image and detaches it on return.
class tst_DeviceHelper : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_image;
    // The command list holds only the helper's path, so PrivilegedOpen starts the helper itself,
    // with no extra arguments.
    const PrivilegedOpen m_helper{QStringList{QStringLiteral(ZEL_DEVICE_HELPER)}};

private slots:
    void initTestCase() {
        // A skip in initTestCase skips every test in the class, since each one needs a loop
        // device.
        if (geteuid() != 0)
            QSKIP("needs root for loop devices");
        // The image lives in m_dir, so the QTemporaryDir removes it when the test object is
        // destroyed.
        m_image = m_dir.filePath(QStringLiteral("disk.img"));
        QFile image(m_image);
        QVERIFY(image.open(QIODevice::WriteOnly));
        // Resizing fills the file with zeros; the 13-byte marker at offset 512 is what
        // descriptorHandedOver reads back as block + 512.
        QVERIFY(image.resize(4 * 1024 * 1024));
        image.seek(512);
        image.write("helper marker");
    }

    // The descriptor handed over reads the device; one opened for writing
    // writes it and holds the exclusive claim that keeps others (mounts)
    // off, until it is closed.
    void descriptorHandedOver() {
        Loop loop(m_image);
        QVERIFY(!loop.node().isEmpty());
        DeviceError error;
        const int reader = m_helper.open(loop.node(), DevicePlatform::ReadOnly, error);
        QVERIFY2(reader >= 0, qPrintable(error.message));
        auto closeReader = qScopeGuard([reader] { ::close(reader); });
        // The received descriptor must carry FD_CLOEXEC, so it is not passed on to programs the
        // test process starts.
        QVERIFY(::fcntl(reader, F_GETFD) & FD_CLOEXEC);
        // The buffer is aligned to 4096 and is one 4096-byte block long, so the pread is
        // block-aligned in both address and length.
        alignas(4096) char block[4096] = {};
        QCOMPARE(::pread(reader, block, sizeof block, 0), ssize_t(sizeof block));
        QCOMPARE(QByteArray(block + 512, 13), QByteArray("helper marker"));

        // The reader is still open here; a plain read-only descriptor does not block the writer's
        // exclusive claim.
        const int writer = m_helper.open(loop.node(), DevicePlatform::ReadWrite, error);
        QVERIFY2(writer >= 0, qPrintable(error.message));
        auto closeWriter = qScopeGuard([writer] { ::close(writer); });
        QVERIFY((::fcntl(writer, F_GETFL) & O_ACCMODE) == O_RDWR);
        // On Linux, O_EXCL on a block device fails with EBUSY while another descriptor holds it
        // exclusively, so this proves the writer took the claim.
        const int other = ::open(QFile::encodeName(loop.node()).constData(), O_RDONLY | O_EXCL);
        QCOMPARE(other, -1);
        QCOMPARE(errno, EBUSY);
        // The guard is dismissed so the writer is not closed twice; it is closed now, because the
        // claim must be gone before the next open.
        closeWriter.dismiss();
        ::close(writer);
        const int after = ::open(QFile::encodeName(loop.node()).constData(), O_RDONLY | O_EXCL);
        QVERIFY(after >= 0);
        ::close(after);
    }

    // The target column is a key that refusals() turns into a path. The mode is stored as an int
    // and cast back to OpenMode. The reason is a substring the helper's message must contain.
    void refusals_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("image file")
            << "image" << int(DevicePlatform::ReadOnly) << ENOTBLK << "not a block device";
        QTest::newRow("missing node")
            << "missing" << int(DevicePlatform::ReadOnly) << ENOENT << "No such file";
        // The system disk and the mounted device are tried only for writing; mountedVolumeIsRead
        // shows that reading a mounted volume is allowed.
        QTest::newRow("system disk")
            << "system" << int(DevicePlatform::ReadWrite) << EPERM << "holds the running system";
        QTest::newRow("mounted") << "mounted" << int(DevicePlatform::ReadWrite) << EBUSY
                                 << "mounted or held";
        QTest::newRow("backs a loop device")
            << "backing" << int(DevicePlatform::ReadWrite) << EBUSY << "loop device reads it";
    }
    void refusals() {
        QFETCH(QString, target);
        QFETCH(int, mode);
        QFETCH(int, error);
        QFETCH(QString, reason);
        Loop loop(m_image);
        QVERIFY(!loop.node().isEmpty());
        // Only the "backing" row fills this. It is declared after loop, so it is destroyed first
        // and the upper loop device lets go before the lower one is detached.
        std::unique_ptr<Loop> upper;
        const QString mountPoint = m_dir.filePath(QStringLiteral("mnt"));
        bool mounted = false;
        // The guard is set up before any mount, so an unmount still happens when a later check
        // fails. It is declared after loop, so it runs before the loop device is detached. The
        // flag keeps it from unmounting something this row never mounted.
        auto unmount = qScopeGuard([&] {
            if (mounted)
                run(QStringLiteral("umount"), {mountPoint});
        });
        QString path;
        if (target == QLatin1String("image")) {
            path = m_image;
        } else if (target == QLatin1String("missing")) {
            path = QStringLiteral("/dev/zel-no-such-node");
        } else if (target == QLatin1String("system")) {
            path = rootDeviceNode();
            if (path.isEmpty())
                QSKIP("\"/\" is not on a block device here");
        } else if (target == QLatin1String("mounted")) {
            // -F makes mkfs.ext4 format the whole loop device without asking.
            QVERIFY(run(QStringLiteral("/usr/sbin/mkfs.ext4"), {"-q", "-F", loop.node()}));
            QVERIFY(QDir().mkpath(mountPoint));
            mounted = run(QStringLiteral("mount"), {loop.node(), mountPoint});
            if (!mounted)
                QSKIP("mounting is not allowed here");
            path = loop.node();
        } else {
            // A second loop device backed by the first one's node, so the first node is the one
            // the helper must refuse.
            upper = std::make_unique<Loop>(loop.node());
            QVERIFY(!upper->node().isEmpty());
            path = loop.node();
        }
        DeviceError failure;
        const int fd = m_helper.open(path, DevicePlatform::OpenMode(mode), failure);
        // A descriptor that was opened by mistake is closed before the comparison fails, so it
        // does not leak.
        if (fd >= 0)
            ::close(fd);
        QCOMPARE(fd, -1);
        QCOMPARE(failure.systemCode, error);
        QVERIFY2(failure.message.contains(reason), qPrintable(failure.message));
        // The message must also name the path it refused.
        QVERIFY2(failure.message.contains(path), qPrintable(failure.message));
    }

    // Reading is what a recovery needs: a mounted volume is read, never
    // refused.
    void mountedVolumeIsRead() {
        Loop loop(m_image);
        QVERIFY(!loop.node().isEmpty());
        QVERIFY(run(QStringLiteral("/usr/sbin/mkfs.ext4"), {"-q", "-F", loop.node()}));
        const QString mountPoint = m_dir.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (!run(QStringLiteral("mount"), {loop.node(), mountPoint}))
            QSKIP("mounting is not allowed here");
        // The unmount guard is only set up once mount has succeeded, so a skip never tries to
        // unmount.
        auto unmount = qScopeGuard([&] { run(QStringLiteral("umount"), {mountPoint}); });
        DeviceError error;
        const int fd = m_helper.open(loop.node(), DevicePlatform::ReadOnly, error);
        QVERIFY2(fd >= 0, qPrintable(error.message));
        ::close(fd);
    }

    // Without a socket to answer on, or with bad arguments, the helper opens
    // nothing.
    void badInvocation() {
        QProcess helper;
        // Started by hand, the helper has no socket to hand a descriptor to, and it is expected to
        // exit with code 2.
        helper.start(QStringLiteral(ZEL_DEVICE_HELPER), {"read", m_image});
        QVERIFY(helper.waitForFinished());
        QCOMPARE(helper.exitCode(), 2);
        DeviceError error;
        // The extra "append" argument goes to the helper along with its path, and the open fails
        // with EINVAL.
        const PrivilegedOpen wrongArguments{{QStringLiteral(ZEL_DEVICE_HELPER), "append"}};
        QCOMPARE(wrongArguments.open(m_image, DevicePlatform::ReadOnly, error), -1);
        QCOMPARE(error.systemCode, EINVAL);
        // When the helper cannot be started there is no system code; the failure is reported as
        // DeviceErrAccess in code. The same error object is reused, so this overwrites the earlier
        // result.
        const PrivilegedOpen missing{{m_dir.filePath(QStringLiteral("no-helper"))}};
        QCOMPARE(missing.open(m_image, DevicePlatform::ReadOnly, error), -1);
        QCOMPARE(error.code, int(DeviceErrAccess));
    }
};

QTEST_GUILESS_MAIN(tst_DeviceHelper)
#include "tst_devicehelper.moc"
