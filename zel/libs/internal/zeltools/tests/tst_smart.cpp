// The S.M.A.R.T. logic over a fake drive with canned sectors, and (in the
// test guest only) the real thing against smartctl.
#include "fakes/fakesmart.h"
#include "requiretool.h"
#include "test/smart.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class tst_Smart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void attributeState_data();
    void attributeState();
    void thresholdFoundAtAnotherEntry();
    void findFailingAttribute();
    void formatRawValue_data();
    void formatRawValue();
    void attributeName_data();
    void attributeName();
    void driveKind_data();
    void driveKind();
    void readAtaFillsInfo();
    void readAtaVerdict_data();
    void readAtaVerdict();
    void serialFromIdentify_data();
    void serialFromIdentify();
    void autoDetectByInterface_data();
    void autoDetectByInterface();
    void attributesTable();
    void selfAssessment_data();
    void selfAssessment();
    void testStatus_data();
    void testStatus();
    void startSelfTest_data();
    void startSelfTest();
    void abortSelfTest();
    void nvmeHealth_data();
    void nvmeHealth();
    void readNvme_data();
    void readNvme();
    void nvmeTestStatus_data();
    void nvmeTestStatus();
    void nvmeStartSelfTest_data();
    void nvmeStartSelfTest();
    void nvmeAbortSelfTest();
    void guestSmart();

private:
    void guestNvmeSelfTest(const DiskRecord &nvme);
    SmartInfo fakeInfo() const;
    SmartInfo nvmeInfo() const;
    FakeSmartPlatform m_platform;
};

// Every test starts from a fresh drive made healthy, so each one only sets up what it checks.
void tst_Smart::init() {
    m_platform.drive = FakeDrive();
    m_platform.drive.makeHealthy();
}

// Info for the fake drive over the IDE transport; nvmeInfo changes only the transport.
SmartInfo tst_Smart::fakeInfo() const {
    SmartInfo info;
    info.transport = SmartTransportIde;
    info.devicePath = FakeDrive::Path;
    return info;
}

SmartInfo tst_Smart::nvmeInfo() const {
    SmartInfo info = fakeInfo();
    info.transport = SmartTransportNvme;
    return info;
}

// The state comes from value, worst and the threshold found for the id: id 0 is NonExisting, no
// threshold entry gives NoThreshold, threshold 0 counts as Ok even with value 0, a value at or
// below the threshold is FailedNow, otherwise worst at or below it is FailedPast, else Ok.
void tst_Smart::attributeState_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("worst");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("expected");
    QTest::newRow("no id") << 0 << 100 << 100 << 10 << int(NonExisting);
    // A threshold of -1 is how these rows leave the id without a threshold entry.
    QTest::newRow("no threshold entry") << 5 << 100 << 100 << -1 << int(NoThreshold);
    QTest::newRow("threshold 0, value 0") << 5 << 0 << 0 << 0 << int(Ok);
    QTest::newRow("value equal to threshold") << 5 << 36 << 100 << 36 << int(FailedNow);
    QTest::newRow("value below threshold") << 5 << 20 << 20 << 36 << int(FailedNow);
    QTest::newRow("worst equal to threshold") << 5 << 100 << 36 << 36 << int(FailedPast);
    QTest::newRow("above both") << 5 << 100 << 37 << 36 << int(Ok);
}

void tst_Smart::attributeState() {
    QFETCH(int, id);
    QFETCH(int, value);
    QFETCH(int, worst);
    QFETCH(int, threshold);
    QFETCH(int, expected);
    FakeDrive &drive = m_platform.drive;
    drive.setAttribute(3, id, 0x33, value, worst, threshold);
    QCOMPARE(int(Smart::attributeState(drive.values, drive.thresholds, 3)), expected);
}

// Thresholds are matched by id, not by table position: entries are 12 bytes long from offset 2,
// with the id in their first byte and the threshold in the second. Entry 7, first given id 6, is
// rewritten to id 5 with threshold 60, so entry 1's value 50 fails now.
void tst_Smart::thresholdFoundAtAnotherEntry() {
    FakeDrive &drive = m_platform.drive;
    drive.setAttribute(1, 5, 0x33, 50, 50, -1);
    drive.setAttribute(7, 6, 0x33, 0, 0, 0);
    // Threshold for id 5 in entry 7 instead of entry 1.
    drive.thresholds[2 + 7 * 12] = 5;
    drive.thresholds[2 + 7 * 12 + 1] = 60;
    QCOMPARE(Smart::attributeState(drive.values, drive.thresholds, 1), FailedNow);
}

// With false the first failing entry in table order wins, an old-age attribute that failed in the
// past included; with true only a pre-failure attribute failing now counts, so entry 3 gives 5
// and, once its value is 100 and only worst is low, nothing.
void tst_Smart::findFailingAttribute() {
    FakeDrive &drive = m_platform.drive;
    QCOMPARE(Smart::findFailingAttribute(drive.values, drive.thresholds, false), 0);
    // Old age failed in the past, old age failing now, pre-failure failing now.
    drive.setAttribute(1, 7, 0x32, 100, 10, 10);
    drive.setAttribute(2, 8, 0x32, 5, 5, 10);
    drive.setAttribute(3, 5, 0x33, 5, 5, 10);
    QCOMPARE(Smart::findFailingAttribute(drive.values, drive.thresholds, false), 7);
    QCOMPARE(Smart::findFailingAttribute(drive.values, drive.thresholds, true), 5);
    drive.setAttribute(3, 5, 0x33, 100, 5, 10);
    QCOMPARE(Smart::findFailingAttribute(drive.values, drive.thresholds, true), 0);
}

// The raw field is six little-endian bytes. Temperature min and max are taken from bytes 2 and 3,
// 2 and 4, or 1 and 2, with an optional counter from byte 4, and F6FF reads as -10. Unlikely extra
// bytes and extra words are printed highest first, and id 241 prints all 48 bits: 0x060504030201 =
// 6618611909121.
void tst_Smart::formatRawValue_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("temperature alone") << 194 << QByteArray::fromHex("240000000000") << "36";
    QTest::newRow("temperature min/max")
        << 194 << QByteArray::fromHex("2400142E0000") << "36 (Min/Max 20/46)";
    QTest::newRow("temperature min/max in bytes 2 and 4")
        << 190 << QByteArray::fromHex("240014002E00") << "36 (Min/Max 20/46)";
    QTest::newRow("temperature min/max with counter")
        << 194 << QByteArray::fromHex("2400142E0500") << "36 (Min/Max 20/46 #5)";
    QTest::newRow("temperature min/max in bytes 1 and 2")
        << 194 << QByteArray::fromHex("241E32000000") << "36 (Min/Max 30/50)";
    QTest::newRow("temperature below zero") << 194 << QByteArray::fromHex("F6FF00000000") << "-10";
    QTest::newRow("temperature not plausible")
        << 194 << QByteArray::fromHex("240000000080") << "36 (128 0 0 0 0)";
    // 0x04D2 = 1234; id 240 also prints bytes 5, 4 and 3 as "3 2 1".
    QTest::newRow("power-on hours") << 9 << QByteArray::fromHex("D20400000000") << "1234";
    QTest::newRow("power-on hours with minutes")
        << 240 << QByteArray::fromHex("D20400010203") << "1234 (3 2 1)";
    QTest::newRow("spin-up alone") << 3 << QByteArray::fromHex("100000000000") << "16";
    // Bytes 0-1 give 16 and bytes 2-3 the average 5; a zero average is left out.
    QTest::newRow("spin-up average")
        << 3 << QByteArray::fromHex("100005000000") << "16 (Average 5)";
    QTest::newRow("reallocated") << 5 << QByteArray::fromHex("020000000000") << "2";
    QTest::newRow("reallocated with words")
        << 196 << QByteArray::fromHex("020003000400") << "2 (4 3)";
    QTest::newRow("48-bit") << 241 << QByteArray::fromHex("010203040506") << "6618611909121";
}

void tst_Smart::formatRawValue() {
    QFETCH(int, id);
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    QCOMPARE(Smart::formatRawValue(id, reinterpret_cast<const unsigned char *>(raw.constData())),
             expected);
}

// kind comes from driveKind: 1 is solid state, a positive rate is a spinning drive, and 0 or a
// negative value is unknown. A name listed only for the other kind becomes "Unknown SSD Attribute"
// or "Unknown HDD Attribute", an unknown kind takes names from either list, and one name can sit
// under several ids, as 231 shows.
void tst_Smart::attributeName_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("hdd name on ssd") << 7 << 1 << "Unknown SSD Attribute";
    QTest::newRow("ssd name on hdd") << 177 << 7200 << "Unknown HDD Attribute";
    QTest::newRow("hdd name, kind unknown") << 7 << 0 << "Seek Error Rate";
    QTest::newRow("ssd name, kind unknown") << 177 << 0 << "Wear Leveling Count";
    QTest::newRow("ssd name, small rate") << 177 << -500 << "Wear Leveling Count";
    QTest::newRow("common name on ssd") << 9 << 1 << "Power-On Hours Count";
    QTest::newRow("second id of a name") << 231 << 7200 << "Temperature Celsius";
    QTest::newRow("not listed") << 100 << 0 << "Unknown Attribute";
}

void tst_Smart::attributeName() {
    QFETCH(int, id);
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QCOMPARE(Smart::attributeName(id, kind), expected);
}

// Identify word 217 comes back as is for 1 or 7200, 0 and 0xFFFF mean not reported, and another
// value comes back negated, 500 giving -500.
void tst_Smart::driveKind_data() {
    QTest::addColumn<int>("word217");
    QTest::addColumn<int>("expected");
    QTest::newRow("not reported") << 0 << 0;
    QTest::newRow("all ones") << 0xFFFF << 0;
    QTest::newRow("solid state") << 1 << 1;
    QTest::newRow("7200 rpm") << 7200 << 7200;
    QTest::newRow("reserved") << 500 << -500;
}

void tst_Smart::driveKind() {
    QFETCH(int, word217);
    QFETCH(int, expected);
    m_platform.drive.setWord(217, word217);
    QCOMPARE(Smart::driveKind(m_platform.drive.identify), expected);
}

// Values bytes 372 and 373 hold the short and extended times; when 373 is 0xFF the 16-bit word at
// 375-376 is used instead: 0x012C = 300 minutes.
void tst_Smart::readAtaFillsInfo() {
    FakeDrive &drive = m_platform.drive;
    drive.values[372] = 2;
    drive.values[373] = 0xFF;
    drive.values[375] = 0x2C;
    drive.values[376] = 0x01;
    DiskRecord disk;
    disk.deviceID = FakeDrive::Path;
    disk.serial = QStringLiteral("S1");
    QVERIFY(Smart(m_platform).readAta(disk));
    QCOMPARE(disk.smartInfo.transport, SmartTransportIde);
    QCOMPARE(disk.smartInfo.devicePath, FakeDrive::Path);
    QCOMPARE(disk.smartInfo.shortTestMinutes, 2);
    QCOMPARE(disk.smartInfo.extendedTestMinutes, 300);
    QVERIFY(disk.smartInfo.smartSupported);
    QVERIFY(disk.smartInfo.smartEnabled);

    // 0xFF with an unusable word stays 0xFF.
    drive.values[375] = 0xFF;
    drive.values[376] = 0xFF;
    QVERIFY(Smart(m_platform).readAta(disk));
    QCOMPARE(disk.smartInfo.extendedTestMinutes, 0xFF);
}

// readAta returns true only when every step works: the device opens, identify and the values read,
// the status is answered, values byte 367 offers self-test, identify word 83 is marked valid and
// word 85 shows the feature enabled.
void tst_Smart::readAtaVerdict_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("expected");
    QTest::newRow("healthy") << "" << true;
    QTest::newRow("device gone") << "absent" << false;
    QTest::newRow("identify fails") << "identify" << false;
    QTest::newRow("values fail") << "values" << false;
    QTest::newRow("no status answer") << "status" << false;
    QTest::newRow("no self-test capability") << "capability" << false;
    QTest::newRow("identify words not valid") << "words" << false;
    QTest::newRow("disabled") << "disabled" << false;
}

void tst_Smart::readAtaVerdict() {
    QFETCH(QString, fault);
    QFETCH(bool, expected);
    FakeDrive &drive = m_platform.drive;
    drive.present = fault != QLatin1String("absent");
    drive.identifyOk = fault != QLatin1String("identify");
    drive.valuesOk = fault != QLatin1String("values");
    drive.statusAnswered = fault != QLatin1String("status");
    if (fault == QLatin1String("capability"))
        drive.values[367] = 0;
    if (fault == QLatin1String("words"))
        drive.setWord(83, 0x3FFF);
    if (fault == QLatin1String("disabled"))
        drive.setWord(85, 0);
    DiskRecord disk;
    disk.deviceID = FakeDrive::Path;
    QCOMPARE(Smart(m_platform).readAta(disk), expected);
}

void tst_Smart::serialFromIdentify_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "ZSN42";
    QTest::newRow("zeros") << "0000"
                           << "ZSN42";
    QTest::newRow("own serial") << "0A00"
                                << "0A00";
}

// The serial is read from identify bytes 20-39 with each byte pair swapped back and trailing
// blanks removed, and replaces the disk's serial only when that is empty or all zeros; "0A00" is
// kept.
void tst_Smart::serialFromIdentify() {
    QFETCH(QString, serial);
    QFETCH(QString, expected);
    // Words 10-19, two bytes of each swapped, padded with blanks.
    const QByteArray text = QByteArray("ZSN42").leftJustified(20, ' ');
    for (int i = 0; i < 20; i += 2) {
        m_platform.drive.identify[20 + i] = uchar(text[i + 1]);
        m_platform.drive.identify[20 + i + 1] = uchar(text[i]);
    }
    DiskRecord disk;
    disk.deviceID = FakeDrive::Path;
    disk.serial = serial;
    QVERIFY(Smart(m_platform).readAta(disk));
    QCOMPARE(disk.serial, expected);
}

// The interface picks the transport tried: USB uses SAT, ATA uses IDE, NVME uses NVMe, while SCSI
// and unknown types try nothing, so autoDetect returns false and both openedWith and the stored
// transport stay None.
void tst_Smart::autoDetectByInterface_data() {
    QTest::addColumn<QString>("interfaceType");
    QTest::addColumn<int>("transport");
    QTest::newRow("usb") << "USB" << int(SmartTransportSat);
    QTest::newRow("ata") << "ATA" << int(SmartTransportIde);
    QTest::newRow("scsi") << "SCSI" << int(SmartTransportNone);
    QTest::newRow("nvme") << "NVME" << int(SmartTransportNvme);
    QTest::newRow("loop") << "LOOP" << int(SmartTransportNone);
}

void tst_Smart::autoDetectByInterface() {
    QFETCH(QString, interfaceType);
    QFETCH(int, transport);
    DiskRecord disk;
    disk.deviceID = FakeDrive::Path;
    disk.interfaceType = interfaceType;
    QCOMPARE(Smart(m_platform).autoDetect(disk), transport != SmartTransportNone);
    QCOMPARE(int(m_platform.drive.openedWith), transport);
    QCOMPARE(int(disk.smartInfo.transport), transport);
}

// Entries with id 0 are skipped, so four set entries give three rows in table order. Word 217 = 1
// marks a solid-state drive, which renames the HDD-only id 7; flags 0x000F give type 0 and updated
// 1, flags 0x0022 type 1; a missing threshold entry reads as threshold 0 with state NoThreshold.
void tst_Smart::attributesTable() {
    FakeDrive &drive = m_platform.drive;
    drive.setWord(217, 1);
    drive.setAttribute(0, 0, 0, 0, 0, 0);
    drive.setAttribute(2, 7, 0x000F, 80, 60, 30, {0x05});
    drive.setAttribute(4, 194, 0x0022, 64, 50, 0, {0x24, 0x00, 0x14, 0x2E});
    drive.setAttribute(5, 199, 0x003E, 200, 200, -1);
    SmartInfo info = fakeInfo();
    QVERIFY(Smart(m_platform).attributes(info));
    QCOMPARE(info.attributes.size(), 3);
    const SmartAttribute &seek = info.attributes[0];
    QCOMPARE(seek.id, 7);
    QCOMPARE(seek.flags, 0x000F);
    QCOMPARE(seek.value, 80);
    QCOMPARE(seek.worst, 60);
    QCOMPARE(seek.threshold, 30);
    QCOMPARE(seek.type, 0);
    QCOMPARE(seek.updated, 1);
    QCOMPARE(seek.state, Ok);
    QCOMPARE(seek.name, QStringLiteral("Unknown SSD Attribute"));
    QCOMPARE(seek.rawValue, QStringLiteral("5"));
    const SmartAttribute &temperature = info.attributes[1];
    QCOMPARE(temperature.type, 1);
    QCOMPARE(temperature.name, QStringLiteral("Temperature Celsius"));
    QCOMPARE(temperature.rawValue, QStringLiteral("36 (Min/Max 20/46)"));
    QCOMPARE(info.attributes[2].state, NoThreshold);
    QCOMPARE(info.attributes[2].threshold, 0);

    // A failed read leaves the table as it was.
    drive.thresholdsOk = false;
    QVERIFY(!Smart(m_platform).attributes(info));
    QCOMPARE(info.attributes.size(), 3);
}

// Return status decides first: 0x4F/0xC2 gives 2, and 0xF4 in LBA mid gives 1 with LBA high 0x2C
// or 0x00, both without reading thresholds. Any other answer, or none, falls back to the
// attributes with one threshold read: a pre-failure attribute failing now gives 1, none gives 2,
// unreadable thresholds 0. A missing device gives 0 with no reads.
void tst_Smart::selfAssessment_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("lbaMid");
    QTest::addColumn<int>("lbaHigh");
    QTest::addColumn<bool>("preFailFailing");
    QTest::addColumn<bool>("thresholdsOk");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("thresholdReads");
    QTest::newRow("good") << true << true << 0x4F << 0xC2 << true << true << 2 << 0;
    QTest::newRow("threshold exceeded") << true << true << 0xF4 << 0x2C << false << true << 1 << 0;
    QTest::newRow("failing mid only") << true << true << 0xF4 << 0x00 << false << true << 1 << 0;
    QTest::newRow("unknown, attributes fine")
        << true << true << 0x00 << 0x00 << false << true << 2 << 1;
    QTest::newRow("unknown, pre-failure failing")
        << true << true << 0x12 << 0x34 << true << true << 1 << 1;
    QTest::newRow("no answer, attributes fine")
        << true << false << 0 << 0 << false << true << 2 << 1;
    QTest::newRow("unknown, thresholds unreadable")
        << true << true << 0 << 0 << false << false << 0 << 1;
    QTest::newRow("device gone") << false << true << 0x4F << 0xC2 << false << true << 0 << 0;
}

void tst_Smart::selfAssessment() {
    QFETCH(bool, present);
    QFETCH(bool, answered);
    QFETCH(int, lbaMid);
    QFETCH(int, lbaHigh);
    QFETCH(bool, preFailFailing);
    QFETCH(bool, thresholdsOk);
    QFETCH(int, expected);
    QFETCH(int, thresholdReads);
    FakeDrive &drive = m_platform.drive;
    drive.present = present;
    drive.statusAnswered = answered;
    drive.status.lbaMid = uchar(lbaMid);
    drive.status.lbaHigh = uchar(lbaHigh);
    drive.thresholdsOk = thresholdsOk;
    // An old-age attribute failing never counts here.
    drive.setAttribute(1, 200, 0x32, 1, 1, 50);
    if (preFailFailing)
        drive.setAttribute(2, 5, 0x33, 10, 10, 10);
    // thresholdReads counts how often the fake drive served its thresholds, which shows whether
    // the attribute fallback ran.
    QCOMPARE(Smart(m_platform).selfAssessment(fakeInfo()), expected);
    QCOMPARE(drive.thresholdReads, thresholdReads);
}

// The status is values byte 363 passed through unchanged, here 0xF9; 255 means the device did not
// open and 253 that the values could not be read.
void tst_Smart::testStatus_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("valuesOk");
    QTest::addColumn<int>("expected");
    QTest::newRow("running, 90% left") << true << true << 0xF9;
    QTest::newRow("device gone") << false << true << 255;
    QTest::newRow("values unreadable") << true << false << 253;
}

void tst_Smart::testStatus() {
    QFETCH(bool, present);
    QFETCH(bool, valuesOk);
    QFETCH(int, expected);
    m_platform.drive.present = present;
    m_platform.drive.valuesOk = valuesOk;
    m_platform.drive.values[363] = 0xF9;
    QCOMPARE(Smart(m_platform).testStatus(fakeInfo()), expected);
}

// startSelfTest returns true only when the drive accepts; a refusal still sends the subcommand
// once, while every failed precondition returns before anything is sent, as offlineSubcommands
// shows.
void tst_Smart::startSelfTest_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("sent");
    QTest::newRow("accepted") << "" << true;
    QTest::newRow("refused by the drive") << "refused" << true;
    QTest::newRow("device gone") << "absent" << false;
    QTest::newRow("identify fails") << "identify" << false;
    QTest::newRow("disabled") << "disabled" << false;
    QTest::newRow("no status answer") << "status" << false;
    QTest::newRow("values fail") << "values" << false;
    QTest::newRow("no self-test") << "capability" << false;
}

void tst_Smart::startSelfTest() {
    QFETCH(QString, fault);
    QFETCH(bool, sent);
    FakeDrive &drive = m_platform.drive;
    drive.present = fault != QLatin1String("absent");
    drive.identifyOk = fault != QLatin1String("identify");
    drive.statusAnswered = fault != QLatin1String("status");
    drive.valuesOk = fault != QLatin1String("values");
    drive.offlineAccepted = fault != QLatin1String("refused");
    if (fault == QLatin1String("disabled"))
        drive.setWord(85, 0);
    if (fault == QLatin1String("capability"))
        drive.values[367] = 0;
    QCOMPARE(Smart(m_platform).startSelfTest(fakeInfo(), Smart::ExtendedSelfTest), fault.isEmpty());
    QCOMPARE(drive.offlineSubcommands, sent ? QList<int>{Smart::ExtendedSelfTest} : QList<int>{});
}

// Abort sends subcommand 0x7F each time, also when refused, and returns whether the drive
// accepted; a missing device gives false.
void tst_Smart::abortSelfTest() {
    FakeDrive &drive = m_platform.drive;
    QVERIFY(Smart(m_platform).abortSelfTest(fakeInfo()));
    drive.offlineAccepted = false;
    QVERIFY(!Smart(m_platform).abortSelfTest(fakeInfo()));
    QCOMPARE(drive.offlineSubcommands, (QList<int>{0x7F, 0x7F}));
    drive.present = false;
    QVERIFY(!Smart(m_platform).abortSelfTest(fakeInfo()));
}

// Any nonzero critical warning fails the drive, the spare flag as well as read-only media.
void tst_Smart::nvmeHealth_data() {
    QTest::addColumn<int>("criticalWarning");
    QTest::addColumn<int>("spare");
    QTest::addColumn<int>("assessment");
    QTest::newRow("healthy") << 0 << 100 << int(Smart::AssessmentGood);
    QTest::newRow("spare below threshold") << 0x01 << 5 << int(Smart::AssessmentFailing);
    QTest::newRow("read-only media") << 0x08 << 100 << int(Smart::AssessmentFailing);
}

void tst_Smart::nvmeHealth() {
    QFETCH(int, criticalWarning);
    QFETCH(int, spare);
    QFETCH(int, assessment);
    // Health log layout as filled here: byte 0 critical warning, bytes 1-2 temperature in kelvin,
    // 3 available spare, 4 spare threshold, 5 percentage used, 128 power-on hours, 144 unsafe
    // shutdowns, 160 media errors.
    Smart::Sector &log = m_platform.drive.nvmeLog;
    log[0] = uchar(criticalWarning);
    log[1] = 0x43; // 323 K
    log[2] = 0x01;
    log[3] = uchar(spare);
    log[4] = 10;
    log[5] = 3;
    log[128] = 0xD2; // 1234 hours
    log[129] = 0x04;
    log[144] = 7;
    log[160] = 2;
    DiskRecord disk;
    disk.deviceID = FakeDrive::Path;
    disk.interfaceType = QStringLiteral("NVME");
    Smart smart(m_platform);
    QVERIFY(smart.autoDetect(disk));
    QCOMPARE(disk.smartInfo.transport, SmartTransportNvme);
    QVERIFY(smart.attributes(disk.smartInfo));
    QStringList raw;
    for (const SmartAttribute &a : disk.smartInfo.attributes)
        raw << a.rawValue;
    // Kelvin becomes Celsius: 0x0143 = 323 K, 323 - 273 = 50. The order matches the smartctl
    // fields compared in guestSmart.
    QCOMPARE(raw, (QStringList{QString::number(criticalWarning), "50", QString::number(spare), "3",
                               "2", "1234", "7"}));
    const QList<SmartAttribute> &table = disk.smartInfo.attributes;
    QCOMPARE(table[0].state, criticalWarning ? FailedNow : Ok);
    // The spare row takes byte 4 as its threshold and fails at or below it: 5 against 10 fails,
    // 100 does not.
    QCOMPARE(table[2].state, spare <= 10 ? FailedNow : Ok);
    QCOMPARE(table[2].threshold, 10);
    QCOMPARE(smart.selfAssessment(disk.smartInfo), assessment);

    // With the log unreadable both calls fail, and selfAssessment reads the log again rather than
    // judging by the table filled before.
    m_platform.drive.nvmeLogOk = false;
    QVERIFY(!smart.attributes(disk.smartInfo));
    QCOMPARE(smart.selfAssessment(disk.smartInfo), int(Smart::AssessmentUnreadable));
}

// readNvme returns whether identify worked; supported and enabled both follow the controller's
// self-test flag, with 2 minutes short and the controller's 15 minutes extended, and zeros
// otherwise.
void tst_Smart::readNvme_data() {
    QTest::addColumn<bool>("selfTest");
    QTest::addColumn<bool>("identifyOk");
    QTest::addColumn<int>("shortMinutes");
    QTest::addColumn<int>("extendedMinutes");
    QTest::newRow("self-test offered") << true << true << 2 << 15;
    QTest::newRow("no self-test") << false << true << 0 << 0;
    QTest::newRow("identify fails") << true << false << 0 << 0;
}

void tst_Smart::readNvme() {
    QFETCH(bool, selfTest);
    QFETCH(bool, identifyOk);
    QFETCH(int, shortMinutes);
    QFETCH(int, extendedMinutes);
    FakeDrive &drive = m_platform.drive;
    drive.setNvmeSelfTest(selfTest, 15);
    drive.nvmeIdentifyOk = identifyOk;
    // The serial is ASCII, blank padded, at byte 4.
    const QByteArray serial = QByteArray("ZNV42").leftJustified(20, ' ');
    std::copy(serial.begin(), serial.end(), drive.nvmeIdentify.begin() + 4);
    DiskRecord disk;
    disk.deviceID = FakeDrive::Path;
    disk.serial = QStringLiteral("0000");
    // On success the blank-padded ASCII serial replaces "0000"; a failed identify leaves it as it
    // was.
    QCOMPARE(Smart(m_platform).readNvme(disk), identifyOk);
    QCOMPARE(disk.smartInfo.smartSupported, selfTest && identifyOk);
    QCOMPARE(disk.smartInfo.smartEnabled, selfTest && identifyOk);
    QCOMPARE(disk.smartInfo.shortTestMinutes, shortMinutes);
    QCOMPARE(disk.smartInfo.extendedTestMinutes, extendedMinutes);
    QCOMPARE(disk.serial, identifyOk ? QStringLiteral("ZNV42") : QStringLiteral("0000"));
}

// page(operation, completion, results) builds a self-test log with results newest first. A running
// operation 1, 2 or 0xE gives 0xF0 plus the tenths still to go: 0 done gives 0xF9, 45 gives 0xF5,
// 100 or more 0xF0. Otherwise the newest result's low nibble decides: 0 gives 0x00, 1 gives 0x10,
// 2, 4 and 8 give 0x20, 5 gives 0x30, 6 and 7 give 0x40, 0xB gives 0x90; no result or a reserved
// operation gives 253.
void tst_Smart::nvmeTestStatus_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("expected");
    const auto page = &FakeDrive::selfTestLog;
    QTest::newRow("short test just started") << page(1, 0, {}) << "" << 0xF9;
    QTest::newRow("extended test 45% done") << page(2, 45, {0x10}) << "" << 0xF5;
    QTest::newRow("vendor test 100% done") << page(0xE, 100, {}) << "" << 0xF0;
    QTest::newRow("completion beyond 100%") << page(1, 0x7F, {}) << "" << 0xF0;
    QTest::newRow("completed without error") << page(0, 0, {0x10}) << "" << 0x00;
    QTest::newRow("newest result counts") << page(0, 0, {0x10, 0x27}) << "" << 0x00;
    QTest::newRow("newest result failed") << page(0, 0, {0x27, 0x10}) << "" << 0x40;
    QTest::newRow("aborted by a self-test command") << page(0, 0, {0x11}) << "" << 0x10;
    QTest::newRow("aborted by a reset") << page(0, 0, {0x12}) << "" << 0x20;
    QTest::newRow("aborted by a format") << page(0, 0, {0x24}) << "" << 0x20;
    QTest::newRow("aborted, reason unknown") << page(0, 0, {0x18}) << "" << 0x20;
    QTest::newRow("fatal error") << page(0, 0, {0x15}) << "" << 0x30;
    QTest::newRow("unknown segment failed") << page(0, 0, {0x16}) << "" << 0x40;
    QTest::newRow("reserved result") << page(0, 0, {0x1B}) << "" << 0x90;
    QTest::newRow("no test ever ran") << page(0, 0, {}) << "" << 253;
    QTest::newRow("reserved operation") << page(3, 0, {0x10}) << "" << 253;
    QTest::newRow("nothing transferred") << QByteArray() << "" << 253;
    // Four bytes hold only the header, so there is no result to read.
    QTest::newRow("header only") << page(0, 0, {0x10}).left(4) << "" << 253;
    // Five bytes reach the first result's status byte, which is enough to judge it.
    QTest::newRow("odd length") << page(0, 0, {0x16}).left(5) << "" << 0x40;
    QTest::newRow("log refused") << page(0, 0, {0x10}) << "refused" << 253;
    QTest::newRow("no self-test") << page(0, 0, {0x10}) << "unsupported" << 253;
    // A missing device gives 255, the other failures 253.
    QTest::newRow("device gone") << page(0, 0, {0x10}) << "gone" << 255;
}

void tst_Smart::nvmeTestStatus() {
    QFETCH(QByteArray, log);
    QFETCH(QString, fault);
    QFETCH(int, expected);
    FakeDrive &drive = m_platform.drive;
    drive.nvmeSelfTestLog = log;
    drive.nvmeSelfTestLogOk = fault != QLatin1String("refused");
    drive.present = fault != QLatin1String("gone");
    drive.setNvmeSelfTest(fault != QLatin1String("unsupported"), 15);
    QCOMPARE(Smart(m_platform).testStatus(nvmeInfo()), expected);
}

// Short sends code 1 and extended code 2; a refused command is still sent once but returns false,
// while missing self-test support, a failed identify or a missing device send nothing. The ATA
// subcommand list stays empty in every row.
void tst_Smart::nvmeStartSelfTest_data() {
    QTest::addColumn<int>("subcommand");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("short") << Smart::ShortSelfTest << "" << QList<int>{1};
    QTest::newRow("extended") << Smart::ExtendedSelfTest << "" << QList<int>{2};
    QTest::newRow("refused by the controller")
        << Smart::ShortSelfTest << "refused" << QList<int>{1};
    QTest::newRow("no self-test") << Smart::ShortSelfTest << "unsupported" << QList<int>{};
    QTest::newRow("identify fails") << Smart::ShortSelfTest << "identify" << QList<int>{};
    QTest::newRow("device gone") << Smart::ShortSelfTest << "gone" << QList<int>{};
}

void tst_Smart::nvmeStartSelfTest() {
    QFETCH(int, subcommand);
    QFETCH(QString, fault);
    QFETCH(QList<int>, sent);
    FakeDrive &drive = m_platform.drive;
    drive.present = fault != QLatin1String("gone");
    drive.nvmeIdentifyOk = fault != QLatin1String("identify");
    drive.nvmeSelfTestAccepted = fault != QLatin1String("refused");
    drive.setNvmeSelfTest(fault != QLatin1String("unsupported"), 15);
    QCOMPARE(Smart(m_platform).startSelfTest(nvmeInfo(), subcommand), fault.isEmpty());
    QCOMPARE(drive.nvmeSelfTestCodes, sent);
    QCOMPARE(drive.offlineSubcommands, QList<int>{});
}

// Abort sends code 0xF each time, refused or not; success needs a present device that accepts.
void tst_Smart::nvmeAbortSelfTest() {
    FakeDrive &drive = m_platform.drive;
    QVERIFY(Smart(m_platform).abortSelfTest(nvmeInfo()));
    drive.nvmeSelfTestAccepted = false;
    QVERIFY(!Smart(m_platform).abortSelfTest(nvmeInfo()));
    QCOMPARE(drive.nvmeSelfTestCodes, (QList<int>{0xF, 0xF}));
    drive.present = false;
    QVERIFY(!Smart(m_platform).abortSelfTest(nvmeInfo()));
}

namespace {

// Waits at most a minute and returns only standard output, so a missing or hung tool gives
// whatever was printed, possibly nothing.
QString smartctl(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("smartctl"), arguments);
    process.waitForFinished(60000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

// Runs only where ZEL_GUEST_ATA_SERIAL holds the serial of /dev/sda, and checks this code's
// readings against smartctl over both the ATA and USB transports: attributes, verdict, a short
// self-test and a refused abort.
void tst_Smart::guestSmart() {
    const QString serial = qEnvironmentVariable("ZEL_GUEST_ATA_SERIAL");
    if (serial.isEmpty())
        QSKIP("runs in the test guest only");
    ZEL_REQUIRE_TOOLS("smartctl");
    const QString node = QStringLiteral("/dev/sda");

    // smartctl -A: "ID# ATTRIBUTE_NAME FLAG VALUE WORST THRESH TYPE UPDATED WHEN_FAILED RAW_VALUE"
    static const QRegularExpression row(
        QStringLiteral(
            R"(^\s*(\d+)\s+\S+\s+0x([0-9a-f]{4})\s+(\d+)\s+(\d+)\s+(\d+)\s+\S+\s+\S+\s+\S+\s+(.+?)\s*$)"),
        QRegularExpression::MultilineOption);
    QStringList expected;
    // Each row becomes "id flags value worst threshold first-word-of-raw" with the hex flags as
    // decimal, the same form built from this code's table below, so both lists must agree in order
    // and content.
    for (const QRegularExpressionMatch &m : row.globalMatch(smartctl({QStringLiteral("-A"), node})))
        expected << QStringLiteral("%1 %2 %3 %4 %5 %6")
                        .arg(m.captured(1).toInt())
                        .arg(m.captured(2).toInt(nullptr, 16))
                        .arg(m.captured(3).toInt())
                        .arg(m.captured(4).toInt())
                        .arg(m.captured(5).toInt())
                        .arg(m.captured(6).section(QLatin1Char(' '), 0, 0));
    QVERIFY(!expected.isEmpty());
    QVERIFY(smartctl({QStringLiteral("-H"), node}).contains(QLatin1String("PASSED")));

    for (const QString &interfaceType : {QStringLiteral("ATA"), QStringLiteral("USB")}) {
        DiskRecord disk;
        disk.deviceID = node;
        disk.interfaceType = interfaceType;
        // A default Smart works on the real devices, not on the fakes used above.
        Smart smart;
        QVERIFY2(smart.autoDetect(disk), qPrintable(interfaceType));
        QCOMPARE(disk.serial, serial);
        SmartInfo &info = disk.smartInfo;
        QVERIFY(smart.attributes(info));
        QStringList actual;
        for (const SmartAttribute &a : info.attributes)
            actual << QStringLiteral("%1 %2 %3 %4 %5 %6")
                          .arg(a.id)
                          .arg(a.flags)
                          .arg(a.value)
                          .arg(a.worst)
                          .arg(a.threshold)
                          .arg(a.rawValue.section(QLatin1Char(' '), 0, 0));
        QCOMPARE(actual, expected);
        QCOMPARE(smart.selfAssessment(info), int(Smart::AssessmentGood));

        QVERIFY(smart.startSelfTest(info, Smart::ShortSelfTest));
        // Polls once a second, at most 30 times, while the status is 0xF0 or above and so still
        // running; a high nibble of 0 afterwards means completed without error.
        int status = 0xF0;
        for (int poll = 0; poll < 30 && status >= 0xF0; ++poll) {
            status = smart.testStatus(info);
            if (status >= 0xF0)
                QTest::qWait(1000);
        }
        QCOMPARE(status >> 4, 0);
        QVERIFY(smartctl({QStringLiteral("-l"), QStringLiteral("selftest"), node})
                    .contains(QLatin1String("Completed without error")));
        // The emulated drive refuses the abort.
        QVERIFY(!smart.abortSelfTest(info));
    }

    if (qEnvironmentVariableIsEmpty("ZEL_GUEST_NVME_SERIAL"))
        return;
    // The NVMe namespace can appear late, so its sysfs entry is awaited for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/sys/block/nvme0n1")), 20000);
    const QString report = smartctl({QStringLiteral("-a"), QStringLiteral("/dev/nvme0")});
    // Reads the number after a label at a line start, decimal with thousands commas or hex after
    // 0x: "1,234" gives 1234 and "0x00" gives 0; a label that is not found gives an empty string.
    const auto field = [&report](const QString &label) {
        const QRegularExpression line(QStringLiteral("^%1:\\s+(0x)?([0-9,]+)").arg(label),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(report);
        return m.hasMatch()
                   ? QString::number(m.captured(2)
                                         .remove(QLatin1Char(','))
                                         .toLongLong(nullptr, m.captured(1).isEmpty() ? 10 : 16))
                   : QString();
    };
    DiskRecord nvme;
    nvme.deviceID = QStringLiteral("/dev/nvme0n1");
    nvme.interfaceType = QStringLiteral("NVME");
    Smart smart;
    QVERIFY(smart.autoDetect(nvme));
    QVERIFY(smart.attributes(nvme.smartInfo));
    QStringList health;
    for (const SmartAttribute &a : nvme.smartInfo.attributes)
        health << a.rawValue;
    // Listed in the same order as the health table rows.
    const QStringList fromSmartctl{field(QStringLiteral("Critical Warning")),
                                   field(QStringLiteral("Temperature")),
                                   field(QStringLiteral("Available Spare")),
                                   field(QStringLiteral("Percentage Used")),
                                   field(QStringLiteral("Media and Data Integrity Errors")),
                                   field(QStringLiteral("Power On Hours")),
                                   field(QStringLiteral("Unsafe Shutdowns"))};
    QCOMPARE(health, fromSmartctl);
    QCOMPARE(smart.selfAssessment(nvme.smartInfo), int(Smart::AssessmentGood));
    guestNvmeSelfTest(nvme);
}

// The device self-test is ours to run exactly when smartctl lists it among
// the controller's optional admin commands; zel-cli says the same.
void tst_Smart::guestNvmeSelfTest(const DiskRecord &nvme) {
    static const QRegularExpression oacs(QStringLiteral("^Optional Admin Commands .*$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch line =
        oacs.match(smartctl({QStringLiteral("-c"), QStringLiteral("/dev/nvme0")}));
    QVERIFY(line.hasMatch());
    const bool offered = line.captured().contains(QLatin1String("Self_Test"));
    const SmartInfo &info = nvme.smartInfo;
    QCOMPARE(info.smartSupported, offered);
    Smart smart;
    QCOMPARE(smart.startSelfTest(info, Smart::ShortSelfTest), offered);
    int status = smart.testStatus(info);
    if (offered) {
        // Right after the start the test is either still running (0xF0 and up) or already finished
        // with a high nibble of 0.
        QVERIFY(status >= 0xF0 || status >> 4 == 0);
        // Polls once a second for up to 180 seconds, then expects exactly 0.
        for (int poll = 0; poll < 180 && status >= 0xF0; ++poll) {
            QTest::qWait(1000);
            status = smart.testStatus(info);
        }
        QCOMPARE(status, 0);
        QVERIFY(smartctl({QStringLiteral("-l"), QStringLiteral("selftest"),
                          QStringLiteral("/dev/nvme0")})
                    .contains(QLatin1String("Completed without error")));
    } else {
        // The controller refuses the self-test log as well.
        QCOMPARE(status, int(Smart::StatusCannotRead));
    }

    // The CLI check runs only when ZEL_GUEST_CLI names the program.
    const QString cli = qEnvironmentVariable("ZEL_GUEST_CLI");
    if (cli.isEmpty())
        return;
    QProcess process;
    process.start(cli, {QStringLiteral("smart"), nvme.deviceID, QStringLiteral("--test"),
                        QStringLiteral("short")});
    // Waits up to 240 seconds for the CLI and its short self-test to finish.
    QVERIFY(process.waitForFinished(240000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(output.contains(QLatin1String("HEALTH_INFORMATION")), qPrintable(output));
    // The verdict is the last line.
    const QString verdict = output.trimmed().section(QLatin1Char('\n'), -1);
    QVERIFY2(verdict.startsWith(offered ? QLatin1String("Self-test: passed")
                                        : QLatin1String("Self-test: not supported")),
             qPrintable(output));
    // Exit code 0 goes with a passed self-test and 1 with a controller that does not offer one.
    QCOMPARE(process.exitCode(), offered ? 0 : 1);
}

QTEST_GUILESS_MAIN(tst_Smart)
#include "tst_smart.moc"
