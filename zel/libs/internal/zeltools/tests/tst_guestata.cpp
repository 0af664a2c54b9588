// Boots the throw-away QEMU guest of tests/guest once and runs there the
// checks of tst_linuxdevices and tst_smart (with zel-cli) that need real ATA
// and NVMe disks or a kernel that reads partition tables.
#include "requiretool.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <unistd.h>

class tst_GuestAta : public QObject {
    Q_OBJECT
private slots:
    void checksPassInGuest();
};

void tst_GuestAta::checksPassInGuest() {
    if (geteuid() != 0)
        QSKIP("the guest's loop and disk checks need root");
    ZEL_REQUIRE_TOOLS("qemu-system-x86_64", "busybox", "modprobe", "cpio", "xz", "readelf");
    QVERIFY2(
        !QDir(QStringLiteral("/boot")).entryList({QStringLiteral("vmlinuz-*-amd64")}).isEmpty(),
        "no kernel in /boot: scripts/packages/test.txt installs linux-image-amd64");

    const QString model = QStringLiteral("ZEL-ATA-TEST");
    const QString serial = QStringLiteral("ZSN0042");
    const QString nvmeSerial = QStringLiteral("ZNV0042");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZEL_GUEST_ATA_MODEL"), model);
    environment.insert(QStringLiteral("ZEL_GUEST_ATA_SERIAL"), serial);
    environment.insert(QStringLiteral("ZEL_GUEST_NVME_SERIAL"), nvmeSerial);
    QProcess guest;
    guest.setProcessEnvironment(environment);
    guest.setProcessChannelMode(QProcess::MergedChannels);
    // Inside the guest only /run is writable; its kernel loads loop,
    // device-mapper, ext4 and fuse as modules. guestAtaDisk removes /dev/sda at
    // its end: the S.M.A.R.T. checks go first.
    const QString command =
        QStringLiteral("modprobe -a loop dm_mod ext4 fuse; %1 guestSmart && exec %2 "
                       "partitionedImage disksBelowMountsAndStacks guestNvmeDisk guestAtaDisk")
            .arg(ZEL_SMART_TEST, ZEL_LINUXDEVICES_TEST);
    guest.start(QStringLiteral(ZEL_GUEST_RUNNER),
                {QStringLiteral("env"), QStringLiteral("TMPDIR=/run"),
                 QStringLiteral("ZEL_GUEST_CLI=") + QStringLiteral(ZEL_CLI), QStringLiteral("sh"),
                 QStringLiteral("-c"), command});
    QVERIFY(guest.waitForFinished(280000));
    const QByteArray output = guest.readAll();
    qInfo("%s", output.constData());
    QCOMPARE(guest.exitCode(), 0);
    QVERIFY(output.contains("PASS   : tst_LinuxDevices::partitionedImage()"));
    QVERIFY(output.contains("PASS   : tst_LinuxDevices::disksBelowMountsAndStacks()"));
    QVERIFY(output.contains("PASS   : tst_LinuxDevices::guestNvmeDisk()"));
    QVERIFY(output.contains("PASS   : tst_LinuxDevices::guestAtaDisk()"));
    QVERIFY(output.contains("PASS   : tst_Smart::guestSmart()"));
}

QTEST_GUILESS_MAIN(tst_GuestAta)
#include "tst_guestata.moc"
