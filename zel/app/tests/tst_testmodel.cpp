// The drive test's models: the verdict texts, the report lines and counts.
#include "fakes/fakesmart.h"
#include "test/testinfo.h"
#include "test/testmodel.h"
#include "test/testreportlistmodel.h"

#include <QSignalSpy>
#include <QTest>

class tst_TestModel : public QObject {
    Q_OBJECT
private slots:
    void reasonTexts_data();
    void reasonTexts();
    void estimatedTimes();
    void typeStatusAndReset();
    void testInfoTexts();
    void testInfoStatus_data();
    void testInfoStatus();
    void reportCountsFailures();
};

void tst_TestModel::reasonTexts_data() {
    QTest::addColumn<bool>("fail");
    QTest::addColumn<int>("statusInfo");
    QTest::addColumn<int>("preFail");
    QTest::addColumn<int>("lifeSpan");
    QTest::addColumn<QString>("expected");
    // Singular wording for a count of one, "attribute" rather than "attributes".
    QTest::newRow("one pre-fail") << true << 0 << 1 << 0 << "1 pre-fail attribute failed.";
    QTest::newRow("both") << true << 0 << 2 << 3 << "2 pre-fail and 3 life-span attributes failed.";
    QTest::newRow("life-span only") << true << 0 << 0 << 2 << "2 life-span attributes failed.";
    // A failure with zero counts gives an empty text, not a sentence about zero attributes.
    QTest::newRow("nothing failed") << true << 0 << 0 << 0 << "";
    // The prefix and the count text are joined by one space: "Damage" plus "1 pre-fail attribute
    // failed.".
    QTest::newRow("with a status message") << true << int(TestModel::StatusDiskDamage) << 1 << 0
                                           << "Damage 1 pre-fail attribute failed.";
    QTest::newRow("attention, one life-span")
        << false << 0 << 0 << 1 << "1 life-span attribute failed.";
    // With a prefix but no life-span failures only the prefix and its trailing space remain,
    // "Damage ".
    QTest::newRow("attention with a status message")
        << false << int(TestModel::StatusReadElementFail) << 0 << 0 << "Damage ";
}

void tst_TestModel::reasonTexts() {
    QFETCH(bool, fail);
    QFETCH(int, statusInfo);
    QFETCH(int, preFail);
    QFETCH(int, lifeSpan);
    QFETCH(QString, expected);
    TestModel model;
    // The status info is stored first so the texts can depend on it; the prefix below is non-empty
    // only for a non-zero info.
    model.testStatusChanged(TestModel::TestFail, statusInfo);
    const QString prefix = statusInfo ? QStringLiteral("Damage") : QString();
    const QString text = fail ? model.completedFailInfo(prefix, preFail, lifeSpan)
                              : model.completedAttentionInfo(prefix, lifeSpan);
    QCOMPARE(text, expected);
}

void tst_TestModel::estimatedTimes() {
    TestModel model;
    SmartInfo info;
    info.shortTestMinutes = 2;
    info.extendedTestMinutes = 90;
    model.setSmartInfo(info);
    // With a type given, the estimate is the drive's minutes in seconds: 2 min gives 120, 90 min
    // gives 5400.
    QCOMPARE(model.estimatedTime(TestModel::Short), 120);
    QCOMPARE(model.estimatedTime(TestModel::Long), 5400);
    // Without an argument the estimate is in milliseconds for the current type, Short by default:
    // 2 min gives 120000, and after setType(Long) 90 min gives 5400000.
    QCOMPARE(model.estimatedTime(), 120000);
    model.setType(TestModel::Long);
    QCOMPARE(model.estimatedTime(), 5400000);
    QCOMPARE(model.minimumProgress(), 0.1f);
    // One day in seconds, the unit ImpatientTestModel in the manager tests lowers to 1.
    QCOMPARE(model.notRespondingTimeout(), 86400);
    QCOMPARE(model.taskId(), TaskModel2::TestTask);
}

void tst_TestModel::typeStatusAndReset() {
    TestModel model;
    QSignalSpy type(&model, &TestModel::typeChanged);
    QSignalSpy status(&model, &TestModel::statusChanged);
    QSignalSpy info(&model, &TestModel::statusInfoChanged);
    model.setType(TestModel::Short);
    // Setting the type already held emits nothing; only a real change counts.
    QCOMPARE(type.size(), 0);
    model.setType(TestModel::Long);
    QCOMPARE(type.size(), 1);
    model.testStatusChanged(TestModel::TestAborted, TestModel::StatusAbortedByTimeOut);
    QCOMPARE(model.status(), int(TestModel::TestAborted));
    QCOMPARE(model.statusInfo(), int(TestModel::StatusAbortedByTimeOut));
    QCOMPARE(status.size(), 1);
    QCOMPARE(info.size(), 1);
    // reset returns the type to Short, which emits typeChanged, and clears status and status info
    // to 0 without emitting their signals, so those spies stay at 1.
    model.reset();
    QCOMPARE(model.type(), int(TestModel::Short));
    QCOMPARE(type.size(), 2);
    QCOMPARE(model.status(), 0);
    QCOMPARE(model.statusInfo(), 0);
    QCOMPARE(status.size(), 1);
    QCOMPARE(info.size(), 1);
}

void tst_TestModel::testInfoTexts() {
    SmartAttribute attribute;
    attribute.id = 9;
    attribute.flags = 0x32;
    attribute.value = 7;
    attribute.worst = 99;
    attribute.threshold = 0;
    attribute.rawValue = QStringLiteral("1234");
    attribute.name = QStringLiteral("Power-On Hours Count");
    attribute.type = 1;
    attribute.updated = 1;
    attribute.state = FailedPast;
    const TestInfo line(attribute);
    QCOMPARE(line.id(), 9);
    // Value, worst and threshold are written as three zero-padded digits: 7 becomes "007", 0
    // becomes "000".
    QCOMPARE(line.value(), QStringLiteral("007"));
    QCOMPARE(line.worst(), QStringLiteral("099"));
    QCOMPARE(line.threshold(), QStringLiteral("000"));
    // Flags are shown as "0x" followed by four hexadecimal digits, 0x32 becoming "0x0032".
    QCOMPARE(line.flags(), QStringLiteral("0x0032"));
    // Type 1 is shown as "Old Age" and an updated value of 1 as "Always".
    QCOMPARE(line.type(), QStringLiteral("Old Age"));
    QCOMPARE(line.updated(), QStringLiteral("Always"));
    QCOMPARE(line.stateFailed(), QStringLiteral("Failed Past"));
    QCOMPARE(line.rawValue(), QStringLiteral("1234"));
    QCOMPARE(line.name(), QStringLiteral("Power-On Hours Count"));
}

void tst_TestModel::testInfoStatus_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("expected");
    // Pre-fail attributes (type 0) are judged by their recorded state alone: failing now or failed
    // in the past both give PreFail, whatever the value.
    QTest::newRow("pre-fail failing now")
        << 0 << int(FailedNow) << 10 << 10 << int(TestInfo::PreFail);
    QTest::newRow("pre-fail failed past")
        << 0 << int(FailedPast) << 90 << 10 << int(TestInfo::PreFail);
    QTest::newRow("pre-fail ok") << 0 << int(Ok) << 90 << 10 << int(TestInfo::Ok);
    // Old-age attributes (type 1) are judged by value against threshold: 10 at a threshold of 10
    // fails even though the state says nothing else.
    QTest::newRow("old age at threshold") << 1 << int(FailedNow) << 10 << 10 << int(TestInfo::Fail);
    QTest::newRow("old age above threshold")
        << 1 << int(FailedPast) << 90 << 10 << int(TestInfo::Ok);
    // A zero threshold never fails, even with a value of 0.
    QTest::newRow("old age without threshold") << 1 << int(Ok) << 0 << 0 << int(TestInfo::Ok);
}

void tst_TestModel::testInfoStatus() {
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(int, value);
    QFETCH(int, threshold);
    QFETCH(int, expected);
    SmartAttribute attribute;
    attribute.type = type;
    attribute.state = AttributeState(state);
    attribute.value = value;
    attribute.threshold = threshold;
    QCOMPARE(int(TestInfo(attribute).status()), expected);
}

void tst_TestModel::reportCountsFailures() {
    FakeSmartPlatform platform;
    FakeDrive &drive = platform.drive;
    drive.makeHealthy();
    // The three attributes set here add to the healthy drive's own, which gives the four lines
    // checked below; the id 5 attribute sits at its threshold.
    drive.setAttribute(1, 5, 0x33, 10, 10, 36);
    drive.setAttribute(2, 197, 0x32, 1, 1, 5);
    drive.setAttribute(3, 198, 0x32, 2, 2, 5);
    DiskRecord disk;
    disk.deviceID = FakeDrive::Path;
    disk.caption = QStringLiteral("ZEL DISK");
    disk.serial = QStringLiteral("S42");
    disk.size = 1000;
    disk.smartInfo.transport = SmartTransportIde;
    disk.smartInfo.devicePath = FakeDrive::Path;
    TestReportListModel report(platform);
    QSignalSpy lifeSpan(&report, &TestReportListModel::lifeSpanChanged);
    report.prepareFrom(disk);
    QCOMPARE(report.model(), QStringLiteral("ZEL DISK"));
    QCOMPARE(report.serial(), QStringLiteral("S42"));
    // The report's lines and its QML list hold the same four entries.
    QCOMPARE(report.lines().size(), 4);
    QCOMPARE(report.testReportList().size(), 4);
    QCOMPARE(report.lines().at(1)->id(), 5);
    // One pre-fail failure (id 5) and two life-span failures (ids 197 and 198, each at its
    // threshold).
    QCOMPARE(report.preFailCount(), 1);
    QCOMPARE(report.lifeSpanCount(), 2);
    // Filling the counts emits lifeSpanChanged once.
    QCOMPARE(lifeSpan.size(), 1);

    // A drive that no longer answers leaves an empty report.
    drive.present = false;
    // Preparing again clears the earlier lines and counts before reading, so an absent drive ends
    // with an empty report and zero counts.
    report.prepareFrom(disk);
    QCOMPARE(report.lines().size(), 0);
    QCOMPARE(report.lifeSpanCount(), 0);
}

QTEST_MAIN(tst_TestModel)
#include "tst_testmodel.moc"
