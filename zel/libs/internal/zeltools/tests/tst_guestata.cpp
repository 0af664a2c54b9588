// Boots the throw-away QEMU guest once and runs there the checks of
// tst_linuxdevices that need a real ATA disk or a kernel that reads partition
// tables. Skips where the guest cannot run.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

class tst_GuestAta : public QObject {
    Q_OBJECT
private slots:
    void checksPassInGuest();
};

void tst_GuestAta::checksPassInGuest() {
    const QString tool = QStringLiteral(ZEL_QEMU_ATA_TOOL);
    if (geteuid() != 0)
        QSKIP("the guest's loop and disk checks need root");
    if (!QFileInfo(tool).isExecutable())
        QSKIP("no qemu-ata tool");
    if (QStandardPaths::findExecutable(QStringLiteral("qemu-system-x86_64")).isEmpty() ||
        !QFileInfo::exists(QStringLiteral("/bin/busybox")) ||
        QDir(QStringLiteral("/boot")).entryList({QStringLiteral("vmlinuz-*-amd64")}).isEmpty())
        QSKIP("the guest packages (qemu-system-x86, linux-image-amd64, busybox-static, kmod) are "
              "missing");

    const QString model = QStringLiteral("ZEL-ATA-TEST");
    const QString serial = QStringLiteral("ZSN0042");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QS_MODEL"), model);
    environment.insert(QStringLiteral("QS_SERIAL"), serial);
    QProcess guest;
    guest.setProcessEnvironment(environment);
    guest.setProcessChannelMode(QProcess::MergedChannels);
    // Inside the guest only /run is writable; its kernel loads loop as a module.
    const QString command = QStringLiteral("modprobe loop; exec %1 partitionedImage guestAtaDisk")
                                .arg(ZEL_LINUXDEVICES_TEST);
    guest.start(tool, {QStringLiteral("env"), QStringLiteral("TMPDIR=/run"),
                       QStringLiteral("ZEL_GUEST_ATA_MODEL=") + model,
                       QStringLiteral("ZEL_GUEST_ATA_SERIAL=") + serial, QStringLiteral("sh"),
                       QStringLiteral("-c"), command});
    QVERIFY(guest.waitForFinished(280000));
    const QByteArray output = guest.readAll();
    qInfo("%s", output.constData());
    QCOMPARE(guest.exitCode(), 0);
    QVERIFY(output.contains("PASS   : tst_LinuxDevices::partitionedImage()"));
    QVERIFY(output.contains("PASS   : tst_LinuxDevices::guestAtaDisk()"));
}

QTEST_GUILESS_MAIN(tst_GuestAta)
#include "tst_guestata.moc"
