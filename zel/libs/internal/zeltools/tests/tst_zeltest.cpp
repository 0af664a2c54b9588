// The drive test task over a fake drive whose self-test status follows a
// script, one step per second of the task's (simulated) clock.
#include "fakes/fakesmart.h"
#include "taskend.h"
#include "test/zeltest.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>

// Registers the enum types with Qt's meta-type system so the data tables below can carry them in
// their columns and the test functions can fetch them.
Q_DECLARE_METATYPE(ZelTest::Status)
Q_DECLARE_METATYPE(ZelTest::StatusMessage)

class tst_ZelTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row, so each row starts from a fresh healthy fake drive and no
    // earlier script, fault or recorded command carries over.
    void init();
    void decide_data();
    void decide();
    void run_data();
    void run();
    void runNvme_data();
    void runNvme();
    void stopAbortsTheSelfTest_data();
    void stopAbortsTheSelfTest();

private:
    // An IDE disk with SMART on, whose 2-minute short and 30-minute extended estimates are the
    // minutes that run expects as the first estimated time.
    DiskRecord disk() const;
    DiskRecord nvmeDisk() const;
    void runToTheEnd(ZelTest &test, int result, const QList<int> &statuses);
    static QList<int> startsSent(int result, int type);
    FakeSmartPlatform m_platform;
};

void tst_ZelTest::init() {
    m_platform.drive = FakeDrive();
    m_platform.drive.makeHealthy();
}

DiskRecord tst_ZelTest::disk() const {
    DiskRecord disk;
    disk.deviceID = FakeDrive::Path;
    disk.smartInfo.transport = SmartTransportIde;
    disk.smartInfo.devicePath = FakeDrive::Path;
    disk.smartInfo.smartSupported = true;
    disk.smartInfo.smartEnabled = true;
    disk.smartInfo.shortTestMinutes = 2;
    disk.smartInfo.extendedTestMinutes = 30;
    return disk;
}

// Keeps every other field of disk() but gives a 15-minute extended estimate, which matches the 15
// passed to setNvmeSelfTest in runNvme.
DiskRecord tst_ZelTest::nvmeDisk() const {
    DiskRecord nvme = disk();
    nvme.smartInfo.transport = SmartTransportNvme;
    nvme.smartInfo.extendedTestMinutes = 15;
    return nvme;
}

// Runs the task to its end; checks its result, the statuses it emitted
// followed by the last message, and a full progress bar after a pass.
void tst_ZelTest::runToTheEnd(ZelTest &test, int result, const QList<int> &statuses) {
    // The spy is made before the run so it records every emission from the first one on.
    QSignalSpy status(&test, &ZelTest::testStatusChanged);
    QCOMPARE(runTaskToEnd(test, 20000, -1000), result);
    QList<int> emitted;
    // A row's statuses list is the first argument of each emission, then the message of the last
    // one. For example, {Running, TestPass, 0} means two emissions, Running and then Pass, and a
    // message of 0.
    for (const QList<QVariant> &args : status)
        emitted << args.at(0).toInt();
    if (!status.isEmpty())
        emitted << status.last().at(1).toInt();
    QCOMPARE(emitted, statuses);
    // The result is checked first, so at(1) is read only for rows that expect 0, and each such row
    // lists at least two statuses.
    if (result == 0 && statuses.at(1) == ZelTest::TestPass)
        QCOMPARE(test.progress(), 1.0f);
}

// The self-test start the drive saw: none when the task found no self-test.
QList<int> tst_ZelTest::startsSent(int result, int type) {
    // The start is the type plus one, so a short test (0) expects {1} and an extended test (1)
    // expects {2}. A refused start still shows the attempt; only the not-supported result expects
    // none.
    return result == ZelTest::ResultNotSupported ? QList<int>{} : QList<int>{type + 1};
}

// Only a code of 0 depends on the assessment: 2 passes, 3 needs attention, and 1 or 0 fails. Every
// other code fixes the verdict on its own, and reserved codes fall back to StatusUnknown.
void tst_ZelTest::decide_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("assessment");
    QTest::addColumn<ZelTest::Status>("status");
    QTest::addColumn<ZelTest::StatusMessage>("message");
    QTest::newRow("done, good") << 0 << 2 << ZelTest::TestPass << ZelTest::StatusNone;
    QTest::newRow("done, unknown") << 0 << 3 << ZelTest::TestAttention << ZelTest::StatusNone;
    QTest::newRow("done, failing") << 0 << 1 << ZelTest::TestFail << ZelTest::StatusNone;
    QTest::newRow("done, unreadable") << 0 << 0 << ZelTest::TestFail << ZelTest::StatusNone;
    QTest::newRow("aborted by host")
        << 1 << 2 << ZelTest::TestAborted << ZelTest::StatusAbortedByUser;
    QTest::newRow("interrupted by reset")
        << 2 << 2 << ZelTest::TestAborted << ZelTest::StatusAbortedByDisk;
    QTest::newRow("fatal error") << 3 << 2 << ZelTest::TestAborted << ZelTest::StatusFatalError;
    QTest::newRow("unknown element")
        << 4 << 2 << ZelTest::TestAttention << ZelTest::StatusUnknownElementFail;
    QTest::newRow("electrical element")
        << 5 << 2 << ZelTest::TestAttention << ZelTest::StatusElectricalElementFail;
    QTest::newRow("servo") << 6 << 2 << ZelTest::TestFail << ZelTest::StatusServoFail;
    QTest::newRow("read element") << 7 << 2 << ZelTest::TestAttention
                                  << ZelTest::StatusReadElementFail;
    QTest::newRow("damage") << 8 << 2 << ZelTest::TestFail << ZelTest::StatusDiskDamage;
    QTest::newRow("reserved 9") << 9 << 2 << ZelTest::TestAttention << ZelTest::StatusUnknown;
    QTest::newRow("reserved 14") << 14 << 2 << ZelTest::TestAttention << ZelTest::StatusUnknown;
}

void tst_ZelTest::decide() {
    QFETCH(int, code);
    QFETCH(int, assessment);
    QFETCH(ZelTest::Status, status);
    QFETCH(ZelTest::StatusMessage, message);
    int asked = 0;
    // The counter shows that decide calls the assessment callback only when the code is 0.
    const ZelTest::Verdict verdict = ZelTest::decide(code, [&] {
        ++asked;
        return assessment;
    });
    QCOMPARE(verdict.status, status);
    QCOMPARE(verdict.message, message);
    QCOMPARE(asked, code == 0 ? 1 : 0);
}

// seconds is the number of times the task slept, and minutes is the first estimated time, or -1
// where none is checked.
void tst_ZelTest::run_data() {
    QTest::addColumn<int>("type");
    // The status byte from the given second on; "gone" / "unreadable" from
    // the second given make the device disappear or its values unreadable.
    QTest::addColumn<QList<int>>("script");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("minutes");
    const int running = ZelTest::TestRunning;
    QTest::newRow("done at the first poll")
        << 0 << QList<int>{0x00} << "" << 0 << QList<int>{running, ZelTest::TestPass, 0} << 1 << 2;
    // The task reads the status after its first second and then after every fifth, so the third
    // poll, at the 11th second, sees script[10] = 0x00, after 0xF9 at second 1 and 0xF5 at second
    // 6.
    QTest::newRow("done at the third poll")
        << 0 << QList<int>{0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0x00} << ""
        << 0 << QList<int>{running, ZelTest::TestPass, 0} << 11 << 2;
    QTest::newRow("extended test, read element failure")
        << 1 << QList<int>{0x70} << "" << 0
        << QList<int>{running, ZelTest::TestAttention, ZelTest::StatusReadElementFail} << 1 << 30;
    // A status that never changes ends in a timeout after 360 seconds, three times the disk's
    // 2-minute short estimate.
    QTest::newRow("never ends") << 0 << QList<int>{0xF9} << "" << 0
                                << QList<int>{running, ZelTest::TestAborted,
                                              ZelTest::StatusAbortedByTimeOut}
                                << 360 << 2;
    QTest::newRow("status unreadable")
        << 0 << QList<int>{0xF9} << "unreadable" << 0
        << QList<int>{running, ZelTest::TestAborted, ZelTest::StatusAbortedByTimeOut} << 360 << 2;
    QTest::newRow("device gone mid-test")
        << 0 << QList<int>{0xF9} << "gone" << 0
        << QList<int>{running, ZelTest::TestAborted, ZelTest::StatusAbortedByTimeOut} << 360 << 2;
    // A refused start never sleeps: the task reports Running, then Fail, with ResultNotStarted.
    QTest::newRow("start refused")
        << 0 << QList<int>{0x00} << "refused" << ZelTest::ResultNotStarted
        << QList<int>{running, ZelTest::TestFail, 0} << 0 << -1;
    QTest::newRow("not supported") << 0 << QList<int>{0x00} << "unsupported"
                                   << ZelTest::ResultNotSupported << QList<int>{} << 0 << -1;
}

void tst_ZelTest::run() {
    QFETCH(int, type);
    QFETCH(QList<int>, script);
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QList<int>, statuses);
    QFETCH(int, seconds);
    QFETCH(int, minutes);
    FakeDrive &drive = m_platform.drive;
    // Each fault string switches off one part of the fake. An empty fault leaves the drive
    // healthy.
    drive.offlineAccepted = fault != QLatin1String("refused");
    DiskRecord record = disk();
    record.smartInfo.smartSupported = fault != QLatin1String("unsupported");

    ZelTest test(m_platform);
    int second = 0;
    // Runs on the task's thread, which alone touches the drive meanwhile.
    test.setSleep([&] {
        // value() falls back to the last entry once the script runs out, so a one-entry script
        // repeats for every second. The unreadable and gone faults apply from the first sleep on.
        drive.values[363] = uchar(script.value(second, script.last()));
        drive.valuesOk = fault != QLatin1String("unreadable");
        drive.present = fault != QLatin1String("gone");
        ++second;
    });
    test.prepare(record, ZelTest::Type(type));
    QSignalSpy estimated(&test, &ZelTest::estimatedTimeChanged);
    runToTheEnd(test, result, statuses);
    // Stops here because the checks below would read from spies and counters that a failed run may
    // have left empty.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(second, seconds);
    // Rows that never start a test pass -1, since first() on a spy with no emissions cannot be
    // read.
    if (minutes >= 0)
        QCOMPARE(estimated.first().first().toInt(), minutes);
    QCOMPARE(drive.offlineSubcommands, startsSent(result, type));
}

// Each script entry is the self-test log the drive returns from that second on, built by
// FakeDrive::selfTestLog.
void tst_ZelTest::runNvme_data() {
    QTest::addColumn<int>("type");
    // The self-test log from the given second on.
    QTest::addColumn<QList<QByteArray>>("script");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<int>>("statuses");
    const auto page = &FakeDrive::selfTestLog;
    const int running = ZelTest::TestRunning;
    // Five copies of the same page keep the test unfinished for five seconds before the final
    // page.
    const QList<QByteArray> halfway(5, page(1, 50, {0x10}));
    QTest::newRow("short test passes")
        << 0 << (QList<QByteArray>{page(1, 0, {})} + halfway + QList{page(0, 0, {0x10, 0x10})})
        << "" << 0 << QList<int>{running, ZelTest::TestPass, 0};
    QTest::newRow("extended test, failed segment")
        << 1 << (halfway + QList{page(0, 0, {0x27})}) << "" << 0
        << QList<int>{running, ZelTest::TestAttention, ZelTest::StatusUnknownElementFail};
    QTest::newRow("completed, critical warning") << 0 << QList{page(0, 0, {0x10})} << "critical"
                                                 << 0 << QList<int>{running, ZelTest::TestFail, 0};
    QTest::newRow("aborted by a reset")
        << 0 << QList{page(0, 0, {0x12})} << "" << 0
        << QList<int>{running, ZelTest::TestAborted, ZelTest::StatusAbortedByDisk};
    QTest::newRow("start refused")
        << 0 << QList{page(0, 0, {})} << "refused" << ZelTest::ResultNotStarted
        << QList<int>{running, ZelTest::TestFail, 0};
    QTest::newRow("no self-test") << 0 << QList{page(0, 0, {})} << "unsupported"
                                  << ZelTest::ResultNotSupported << QList<int>{};
}

void tst_ZelTest::runNvme() {
    QFETCH(int, type);
    QFETCH(QList<QByteArray>, script);
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QList<int>, statuses);
    FakeDrive &drive = m_platform.drive;
    drive.nvmeSelfTestAccepted = fault != QLatin1String("refused");
    drive.setNvmeSelfTest(fault != QLatin1String("unsupported"), 15);
    // The critical row sets the first byte of the NVMe log, and a self-test that completes
    // normally is still expected to end in TestFail.
    drive.nvmeLog[0] = fault == QLatin1String("critical") ? 0x04 : 0;
    // Device discovery leaves the disk so, as it does any NVMe disk.
    DiskRecord record = nvmeDisk();
    // Device discovery would set this too, so an unsupported self-test reaches the task as a disk
    // without SMART support.
    record.smartInfo.smartSupported = drive.nvmeSelfTestSupported();

    ZelTest test(m_platform);
    int second = 0;
    // Each sleep moves the log to the next page and holds the last page once the script runs out.
    test.setSleep([&] { drive.nvmeSelfTestLog = script.value(second++, script.last()); });
    test.prepare(record, ZelTest::Type(type));
    runToTheEnd(test, result, statuses);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(drive.nvmeSelfTestCodes, startsSent(result, type));
}

void tst_ZelTest::stopAbortsTheSelfTest_data() {
    QTest::addColumn<bool>("nvme");
    QTest::newRow("ata") << false;
    QTest::newRow("nvme") << true;
}

void tst_ZelTest::stopAbortsTheSelfTest() {
    QFETCH(bool, nvme);
    FakeDrive &drive = m_platform.drive;
    // Both the ATA status and the NVMe log show a test still running, so the task keeps polling
    // until it is stopped.
    drive.values[363] = 0xF9;
    drive.nvmeSelfTestLog = FakeDrive::selfTestLog(1, 10);
    ZelTest test(m_platform);
    // The short real sleep keeps the task polling in real time while the test thread waits.
    test.setSleep([] { QThread::msleep(5); });
    test.prepare(nvme ? nvmeDisk() : disk(), ZelTest::Short);
    QSignalSpy status(&test, &ZelTest::testStatusChanged);
    TaskEnd finished(test);
    // The spy is filled on the task's thread: it is read only once the task
    // has ended, and a status is awaited through an atomic.
    std::atomic<int> statuses = 0;
    QObject::connect(
        &test, &ZelTest::testStatusChanged, &test, [&statuses] { ++statuses; },
        Qt::DirectConnection);
    test.start();
    // Waiting for the first status means the self-test has been started, so stop comes after the
    // start command and the drive records both.
    QTRY_VERIFY(statuses.load() > 0);
    test.stop(false);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(status.last().at(0).toInt(), int(ZelTest::TestAborted));
    QCOMPARE(status.last().at(1).toInt(), int(ZelTest::StatusAbortedByUser));
    // The drive must have seen the short start followed by an abort: 0xF on NVMe and
    // Smart::AbortSelfTest on ATA.
    const QList<int> sent{Smart::ShortSelfTest, nvme ? 0xF : Smart::AbortSelfTest};
    QCOMPARE(nvme ? drive.nvmeSelfTestCodes : drive.offlineSubcommands, sent);
}

// Unlike the appless main, this main creates a QCoreApplication, which the QTRY_VERIFY above
// relies on to process events while it polls.
QTEST_GUILESS_MAIN(tst_ZelTest)
#include "tst_zeltest.moc"
