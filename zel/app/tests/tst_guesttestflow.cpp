// The drive test flow of the real window, clicked through on the emulated ATA
// disk of the throw-away QEMU guest (tests/guest): Home, the disk, the short
// test, the verdict and the report, whose attributes must be smartctl's.
#include "mainwindow.h"
#include "requiretool.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QQmlContext>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

class tst_GuestTestFlow : public QObject {
    Q_OBJECT
private slots:
    // On the host: boots the guest and runs guestTestFlow there.
    void testFlowInGuest();
    // Runs only where ZEL_GUEST_ATA_SERIAL is set; testFlowInGuest skips in that same case, so
    // each slot does its work on one side only.
    void guestTestFlow();
};

namespace {

// The visible item named `name` below `item`, depth first.
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    // Hidden items are skipped, so an item of the same name on a page that is not shown does not
    // match.
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The drive list's entry of the device node `path`, once it can be chosen.
QQuickItem *enabledEntry(QQuickItem *item, const QString &path) {
    // Only delegates carry modelData; for other items drive is null and the test below fails.
    const auto *drive = item->property("modelData").value<QObject *>();
    // A row matches by its objectName prefix, its drive's path and a true enabledEntry, so the
    // search succeeds only once the entry can be chosen.
    if (item->objectName().startsWith(QLatin1String("drive")) && drive &&
        drive->property("path").toString() == path && item->property("enabledEntry").toBool())
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = enabledEntry(child, path))
            return found;
    }
    return nullptr;
}

void click(QQuickWindow &window, QQuickItem *item) {
    // Clicks the item's centre, mapped from item to scene coordinates.
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

QString bodyPage(QQuickWindow &window) {
    QQuickItem *body = findItem(window.contentItem(), QStringLiteral("body"));
    // Empty when no visible body item exists.
    return body ? body->property("source").toString() : QString();
}

// "ID VALUE WORST THRESHOLD RAW" of each row of `smartctl -A`, the raw value
// up to its first blank.
QStringList smartctlAttributes(const QString &node) {
    QProcess process;
    process.start(QStringLiteral("smartctl"), {QStringLiteral("-A"), node});
    process.waitForFinished(60000);
    // Captures the id, then value, worst and threshold after the name and a 0x flag of four hex
    // digits, skips three columns and captures the raw value's first token. MultilineOption lets ^
    // match at each line start, so header lines that do not fit are passed over.
    static const QRegularExpression row(
        QStringLiteral(
            R"(^\s*(\d+)\s+\S+\s+0x[0-9a-f]{4}\s+(\d+)\s+(\d+)\s+(\d+)\s+\S+\s+\S+\s+\S+\s+(\S+))"),
        QRegularExpression::MultilineOption);
    QStringList rows;
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // toInt drops zero padding, so a threshold printed as 000 becomes 0, the same way the report's
    // values are turned into numbers below.
    for (const QRegularExpressionMatch &m : row.globalMatch(output))
        rows << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(m.captured(1).toInt())
                    .arg(m.captured(2).toInt())
                    .arg(m.captured(3).toInt())
                    .arg(m.captured(4).toInt())
                    .arg(m.captured(5));
    return rows;
}

} // namespace

void tst_GuestTestFlow::testFlowInGuest() {
    if (geteuid() != 0)
        QSKIP("the guest needs root");
    if (!qEnvironmentVariable("ZEL_GUEST_ATA_SERIAL").isEmpty())
        QSKIP("this is the guest");
    // An amd64 kernel in /boot is needed as well.
    ZEL_REQUIRE_TOOLS("qemu-system-x86_64", "busybox", "modprobe", "cpio", "xz", "readelf");
    QVERIFY2(
        !QDir(QStringLiteral("/boot")).entryList({QStringLiteral("vmlinuz-*-amd64")}).isEmpty(),
        "no kernel in /boot: scripts/packages/test.txt installs linux-image-amd64");

    // Only /run is writable inside the guest: settings and data go there.
    QProcess guest;
    // Merged channels give the guest's whole output as one stream for the checks below.
    guest.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same binary in the guest with only guestTestFlow, HOME, TMPDIR and XDG_RUNTIME_DIR
    // set to /run and no display.
    guest.start(QStringLiteral(ZEL_GUEST_RUNNER),
                {QStringLiteral("env"), QStringLiteral("HOME=/run"), QStringLiteral("TMPDIR=/run"),
                 QStringLiteral("XDG_RUNTIME_DIR=/run"),
                 QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("guestTestFlow")});
    // 280 s covers booting plus the guest's own 180 s wait for the test.
    QVERIFY(guest.waitForFinished(280000));
    const QByteArray output = guest.readAll();
    // Echoed so the guest's log appears in the host's test log.
    qInfo("%s", output.constData());
    QCOMPARE(guest.exitCode(), 0);
    QVERIFY(output.contains("PASS   : tst_GuestTestFlow::guestTestFlow()"));
    // guestTestFlow prints this line when it reads the verdict, so the host sees the guest's
    // result.
    QVERIFY(output.contains("Device status: PASSED"));
}

void tst_GuestTestFlow::guestTestFlow() {
    if (qEnvironmentVariable("ZEL_GUEST_ATA_SERIAL").isEmpty())
        QSKIP("runs in the test guest only");
    ZEL_REQUIRE_TOOLS("smartctl");
    const QString node = QStringLiteral("/dev/sda");
    // smartctl's reading is taken before the window opens and serves as the reference for the
    // report.
    const QStringList expected = smartctlAttributes(node);
    QVERIFY(!expected.isEmpty());

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QObject *manager =
        window.rootContext()->contextProperty(QStringLiteral("zelManager")).value<QObject *>();
    QObject *report = window.rootContext()
                          ->contextProperty(QStringLiteral("testReportListModel"))
                          .value<QObject *>();
    QVERIFY(manager && report);
    QQuickItem *root = window.contentItem();

    // The Home button for the drive test is named by the page it opens.
    click(window, findItem(root, QStringLiteral("screens/test-drive/select-drive.qml")));
    QQuickItem *entry = nullptr;
    // Waits up to 30 s for /dev/sda to appear in the list and become choosable.
    QTRY_VERIFY_WITH_TIMEOUT((entry = enabledEntry(root, node)) != nullptr, 30000);
    click(window, entry);
    QTRY_VERIFY(findItem(root, QStringLiteral("next"))->isEnabled());
    click(window, findItem(root, QStringLiteral("next")));
    QTRY_COMPARE(bodyPage(window), QStringLiteral("qrc:/qml/screens/test-drive/select-type.qml"));
    QTRY_VERIFY(findItem(root, QStringLiteral("type0")) != nullptr);
    // The first test type must be preselected, so the next click starts it.
    QVERIFY(findItem(root, QStringLiteral("type0"))->property("checked").toBool());

    // The spy exists before the click that starts the test; the string form of SIGNAL is needed
    // because manager is known only as a QObject.
    QSignalSpy finished(manager, SIGNAL(taskFinished(int)));
    click(window, findItem(root, QStringLiteral("next")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 180000);
    // The task must finish with 0.
    QCOMPARE(finished.first().first().toInt(), 0);

    QQuickItem *verdict = findItem(root, QStringLiteral("verdict"));
    QVERIFY(verdict);
    qInfo("Device status: %s", qPrintable(verdict->property("text").toString()));
    QCOMPARE(verdict->property("text").toString(), QStringLiteral("PASSED"));

    click(window, findItem(root, QStringLiteral("viewReport")));
    QQuickItem *lines = nullptr;
    QTRY_VERIFY((lines = findItem(root, QStringLiteral("reportLines"))) != nullptr);
    const auto attributes = report->property("testReportList").value<QList<QObject *>>();
    // The report view must show as many rows as the model holds.
    QCOMPARE(lines->property("count").toInt(), attributes.size());
    QStringList shown;
    for (const QObject *line : attributes) {
        shown << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(line->property("id").toInt())
                     .arg(line->property("value").toString().toInt())
                     .arg(line->property("worst").toString().toInt())
                     .arg(line->property("threshold").toString().toInt())
                     .arg(line->property("rawValue").toString().section(QLatin1Char(' '), 0, 0));
        qInfo("%s", qPrintable(shown.last()));
    }
    QCOMPARE(shown, expected);
}

int main(int argc, char *argv[]) {
    // A custom main sets these names before the application object and window are created.
    QCoreApplication::setApplicationName(QStringLiteral("Tollan Disk Studio"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tollan"));
    QApplication app(argc, argv);
    tst_GuestTestFlow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guesttestflow.moc"
