// The enumerator's rules over a fake inventory: which disks are listed, how
// their records are filled, and which device broadcasts refresh the list.
#include "devices/devices.h"
#include "fakes/fakedevices.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Builds facts that pass the acceptance rule as they stand (status "OK", fixed media); the index
// gives both the device letter and the serial, e.g. index 1 yields "/dev/sdb" and "SN1", so the
// display name becomes "caption - SN1".
DiskFacts disk(const QString &caption, int index, const QString &interfaceType = "ATA") {
    DiskFacts facts;
    facts.deviceID = QStringLiteral("/dev/sd%1").arg(QChar('a' + index));
    facts.caption = caption;
    facts.interfaceType = interfaceType;
    facts.status = QStringLiteral("OK");
    facts.serial = QStringLiteral("SN%1").arg(index);
    facts.mediaType = QStringLiteral("Fixed hard disk media");
    facts.size = 1000000000;
    facts.index = index;
    return facts;
}

// A volume record with only name, path, an "EXT4" file system and a size of 4096; flags such as
// encrypted stay at their defaults unless a test sets them.
VolumeRecord volume(const QString &name, const QString &path) {
    VolumeRecord record;
    record.name = name;
    record.path = path;
    record.fileSystem = QStringLiteral("EXT4");
    record.size = 4096;
    return record;
}

// Passes "/" as the root and an identify callback that always answers an empty model, so every
// display name here falls back to the caption; the detector defaults to an empty function.
QList<DiskRecord> build(const QList<DiskFacts> &facts, Devices::SmartDetector detector = {}) {
    return Devices::buildRecords(
        facts, QStringLiteral("/"), [](const QString &) { return QString(); }, detector);
}

} // namespace

// QTest runs these slots in order, and each `_data` slot supplies the rows for the slot of the
// same name without the suffix.
class tst_Devices : public QObject {
    Q_OBJECT
private slots:
    void acceptance_data();
    void acceptance();
    void sdCaption_data();
    void sdCaption();
    void sizeRaisedToLastPartitionEnd_data();
    void sizeRaisedToLastPartitionEnd();
    void recordsSortedAndFilled();
    void usbDisplayNameFromDrive_data();
    void usbDisplayNameFromDrive();
    void smartDetectionOnFixedDisksOnly();
    void broadcastRule_data();
    void broadcastRule();
    void refreshOnWorkerThenUpdated();
    void refreshDuringRefreshRunsOnceMore();
    void slowDiskDoesNotHoldTheCaller();
    void settledRecordsAreTheLastEnumerations();
};

// Statuses "OK", "Degraded" and "Pred Fail" keep a disk, as does removable media; "Error", an
// empty status or an empty media type drop it.
void tst_Devices::acceptance_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("mediaType");
    QTest::addColumn<bool>("listed");
    const QString fixed = QStringLiteral("Fixed hard disk media");
    QTest::newRow("OK") << "OK" << fixed << true;
    QTest::newRow("Degraded") << "Degraded" << fixed << true;
    QTest::newRow("Pred Fail") << "Pred Fail" << fixed << true;
    QTest::newRow("Error") << "Error" << fixed << false;
    QTest::newRow("no status") << "" << fixed << false;
    QTest::newRow("no medium") << "OK"
                               << "" << false;
    QTest::newRow("removable") << "OK"
                               << "Removable Media" << true;
}

void tst_Devices::acceptance() {
    QFETCH(QString, status);
    QFETCH(QString, mediaType);
    QFETCH(bool, listed);
    DiskFacts facts = disk(QStringLiteral("Disk"), 0);
    facts.status = status;
    facts.mediaType = mediaType;
    // One record per accepted disk, so the count is 1 or 0.
    QCOMPARE(build({facts}).size(), listed ? 1 : 0);
}

// The interface becomes "SD" only when the caption holds "SD", "SDHC" or "SDXC" as a whole
// upper-case word, or when the interface itself is "sd". "SDcard", "MicroSD" and lower-case "sdxc"
// leave "USB".
void tst_Devices::sdCaption_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("interfaceType");
    QTest::addColumn<QString>("expected");
    QTest::newRow("SDXC among other words") << "Generic SDXC Reader"
                                            << "USB"
                                            << "SD";
    QTest::newRow("SD alone") << "SD"
                              << "SCSI"
                              << "SD";
    QTest::newRow("SDHC at the end") << "Kingston SDHC"
                                     << "USB"
                                     << "SD";
    QTest::newRow("SD starts a longer word") << "SDcard Reader"
                                             << "USB"
                                             << "USB";
    QTest::newRow("SD ends a longer word") << "MicroSD Reader"
                                           << "USB"
                                           << "USB";
    QTest::newRow("lower case") << "generic sdxc reader"
                                << "USB"
                                << "USB";
    QTest::newRow("mmc bus") << "SL16G"
                             << "sd"
                             << "SD";
}

void tst_Devices::sdCaption() {
    QFETCH(QString, caption);
    QFETCH(QString, interfaceType);
    QFETCH(QString, expected);
    const QList<DiskRecord> records = build({disk(caption, 0, interfaceType)});
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].interfaceType, expected);
}

// Each extent is read as start and length. In the first row the last extent ends at 500000000 +
// 500000000 = 1000000000, beyond the 999000000 reported, so the size is raised to that end. A size
// already past every end, or no partitions at all, is kept.
void tst_Devices::sizeRaisedToLastPartitionEnd_data() {
    QTest::addColumn<qint64>("diskSize");
    QTest::addColumn<QList<PartitionExtent>>("partitions");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("two partitions end beyond the disk")
        << qint64(999000000)
        << QList<PartitionExtent>{{1048576, 500000000 - 1048576}, {500000000, 500000000}}
        << qint64(1000000000);
    QTest::newRow("partitions inside the disk")
        << qint64(2000000000) << QList<PartitionExtent>{{1048576, 1000000}} << qint64(2000000000);
    QTest::newRow("no partitions") << qint64(512) << QList<PartitionExtent>{} << qint64(512);
}

void tst_Devices::sizeRaisedToLastPartitionEnd() {
    QFETCH(qint64, diskSize);
    QFETCH(QList<PartitionExtent>, partitions);
    QFETCH(qint64, expected);
    DiskFacts facts = disk(QStringLiteral("Disk"), 0);
    facts.size = diskSize;
    facts.partitions = partitions;
    QCOMPARE(build({facts}).at(0).size, expected);
}

// The two disks are passed Second first, yet come back ordered First then Second, with every
// derived field filled.
void tst_Devices::recordsSortedAndFilled() {
    DiskFacts second = disk(QStringLiteral("Second"), 1);
    DiskFacts first = disk(QStringLiteral("First"), 0);
    VolumeRecord root = volume(QStringLiteral("/"), QStringLiteral("/dev/sda1"));
    VolumeRecord locked = volume(QStringLiteral("/dev/sda2"), QStringLiteral("/dev/sda2"));
    locked.encrypted = true;
    first.volumes = {root, locked};
    second.volumes = {volume(QStringLiteral("/media/u/USB"), QStringLiteral("/dev/sdb1"))};

    // Only First holds the volume named "/", matching the root that build passes, so only it and
    // that volume are marked system. Its locked volume sets hasEncryptedVolume.
    const QList<DiskRecord> records = build({second, first});
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].caption, QStringLiteral("First"));
    QCOMPARE(records[0].displayName, QStringLiteral("First - SN0"));
    QVERIFY(records[0].valid);
    QVERIFY(records[0].isSystemDisk);
    QVERIFY(records[0].hasEncryptedVolume);
    QCOMPARE(records[0].volumes.size(), 2);
    QVERIFY(records[0].volumes[0].isSystem);
    QVERIFY(!records[0].volumes[1].isSystem);
    // Each volume carries its disk's display name, which is built as "caption - serial".
    QCOMPARE(records[0].volumes[1].diskDisplayName, QStringLiteral("First - SN0"));
    QCOMPARE(records[1].caption, QStringLiteral("Second"));
    QVERIFY(!records[1].isSystemDisk);
    QVERIFY(!records[1].hasEncryptedVolume);
    QVERIFY(!records[1].volumes[0].isSystem);
}

// Only a USB disk takes the model answered by the drive. An unanswered request, or any non-USB
// disk, keeps the caption, and the caption field itself never changes.
void tst_Devices::usbDisplayNameFromDrive_data() {
    QTest::addColumn<QString>("interfaceType");
    QTest::addColumn<QByteArray>("driveModel");
    QTest::addColumn<QString>("displayName");
    QTest::newRow("USB drive answers IDENTIFY")
        << "USB" << QByteArray("WDC WD10EZEX") << "WDC WD10EZEX - SN0";
    QTest::newRow("USB drive does not answer") << "USB" << QByteArray() << "Bridge - SN0";
    QTest::newRow("ATA disk keeps its caption") << "ATA" << QByteArray("Other") << "Bridge - SN0";
}

void tst_Devices::usbDisplayNameFromDrive() {
    QFETCH(QString, interfaceType);
    QFETCH(QByteArray, driveModel);
    QFETCH(QString, displayName);
    FakeDevicePlatform platform;
    // With no answer set, the fake platform supplies no model, which is the "does not answer" row.
    if (!driveModel.isEmpty())
        platform.answer = identifyWithModel(driveModel);
    DiskFacts facts = disk(QStringLiteral("Bridge"), 0, interfaceType);
    // The device ID must be the fake's path so that identifyModel reaches the fake platform.
    facts.deviceID = FakeDevicePlatform::DevicePath;
    const QList<DiskRecord> records = Devices::buildRecords(
        {facts}, QStringLiteral("/"),
        [&platform](const QString &id) { return Devices::identifyModel(id, platform); }, {});
    QCOMPARE(records.at(0).displayName, displayName);
    QCOMPARE(records.at(0).caption, QStringLiteral("Bridge"));
}

// The detector is asked only about the fixed disk. The removable one ends with smartAvailable
// false without being asked, even though the detector would say true.
void tst_Devices::smartDetectionOnFixedDisksOnly() {
    DiskFacts fixed = disk(QStringLiteral("Fixed"), 0);
    DiskFacts removable = disk(QStringLiteral("Stick"), 1, QStringLiteral("USB"));
    removable.mediaType = QStringLiteral("Removable Media");
    QStringList asked;
    const QList<DiskRecord> records = build({fixed, removable}, [&asked](const DiskRecord &record) {
        asked.append(record.caption);
        return true;
    });
    QCOMPARE(asked, QStringList{QStringLiteral("Fixed")});
    QVERIFY(records[0].smartAvailable);
    QVERIFY(!records[1].smartAvailable);
}

// A volume broadcast up to and including 1000 ms after a disk broadcast is absorbed (0 then 1000
// gives one update), while 1500 ms later counts. Disk broadcasts always count. A volume broadcast
// at 200 ms from the start is dropped, one at 5000 ms counts, and no broadcast counts with
// monitoring off.
void tst_Devices::broadcastRule_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QList<int>>("kinds"); // 0 disk, 1 volume
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<int>("updates");
    QTest::newRow("volume 500 ms after a disk")
        << QList<int>{0, 500} << QList<int>{0, 1} << true << 1;
    QTest::newRow("volume 1500 ms after a disk")
        << QList<int>{0, 1500} << QList<int>{0, 1} << true << 2;
    QTest::newRow("volume exactly 1000 ms after")
        << QList<int>{0, 1000} << QList<int>{0, 1} << true << 1;
    QTest::newRow("disk after disk") << QList<int>{0, 10} << QList<int>{0, 0} << true << 2;
    QTest::newRow("volume long after start") << QList<int>{5000} << QList<int>{1} << true << 1;
    QTest::newRow("volume right after start") << QList<int>{200} << QList<int>{1} << true << 0;
    QTest::newRow("monitoring off") << QList<int>{0, 1500} << QList<int>{0, 1} << false << 0;
}

void tst_Devices::broadcastRule() {
    QFETCH(QList<int>, times);
    QFETCH(QList<int>, kinds);
    QFETCH(bool, monitoring);
    QFETCH(int, updates);
    auto inventory = std::make_unique<FakeInventory>();
    FakeInventory *fake = inventory.get();
    Devices devices(std::move(inventory));
    qint64 now = 0;
    // An injected clock makes each broadcast land at an exact millisecond, and time stays at 0
    // until the loop moves it.
    devices.setClock([&now] { return now; });
    devices.setMonitoring(monitoring);
    // The spy counts internalUpdate, which is the broadcast decision itself, so the rule is
    // checked without waiting for an enumeration.
    QSignalSpy internal(&devices, &Devices::internalUpdate);
    for (int i = 0; i < times.size(); ++i) {
        now = times[i];
        fake->broadcast(kinds[i] == 0 ? DeviceChange::Disk : DeviceChange::Volume);
    }
    QCOMPARE(internal.size(), updates);
}

void tst_Devices::refreshOnWorkerThenUpdated() {
    auto inventory = std::make_unique<FakeInventory>();
    FakeInventory *fake = inventory.get();
    fake->setDisks({disk(QStringLiteral("First"), 0)});
    Devices devices(std::move(inventory));
    QSignalSpy updated(&devices, &DevicesBase::updated);
    // No refresh is called before this wait: construction alone starts the first enumeration, and
    // updated reports it done.
    QVERIFY(updated.wait());
    QCOMPARE(devices.devices().size(), 1);

    // A disk broadcast reaches a refresh through the event queue.
    fake->setDisks({disk(QStringLiteral("First"), 0), disk(QStringLiteral("Second"), 1)});
    fake->broadcast(DeviceChange::Disk);
    QVERIFY(updated.wait());
    QCOMPARE(devices.devices().size(), 2);
    QCOMPARE(devices.devices()[1].caption, QStringLiteral("Second"));
}

// Three refresh calls while the constructor's enumeration runs fold into one rerun. The result is
// two updates and two inventory calls, and the rerun sees the disk set after the calls.
void tst_Devices::refreshDuringRefreshRunsOnceMore() {
    auto inventory = std::make_unique<FakeInventory>();
    FakeInventory *fake = inventory.get();
    Devices devices(std::move(inventory));
    QSignalSpy updated(&devices, &DevicesBase::updated);
    devices.refresh();
    devices.refresh();
    fake->setDisks({disk(QStringLiteral("Late"), 0)});
    devices.refresh();
    QTRY_COMPARE(updated.size(), 2);
    QVERIFY(!devices.isRefreshing());
    QCOMPARE(fake->calls(), 2);
    QCOMPARE(devices.devices().size(), 1);
}

// The caller's thread (the GUI's) never waits for the disks: construction and
// refresh return while the inventory is still stuck.
void tst_Devices::slowDiskDoesNotHoldTheCaller() {
    auto inventory = std::make_unique<FakeInventory>();
    FakeInventory *fake = inventory.get();
    fake->setDisks({disk(QStringLiteral("Slow"), 0)});
    // Each release lets one enumeration through. Two are needed: the constructor's, and the rerun
    // asked for by refresh while the first is blocked.
    fake->block();
    Devices devices(std::move(inventory));
    devices.refresh();
    // Construction and refresh have returned while the inventory is still stuck: a refresh is
    // pending and no records exist yet.
    QVERIFY(devices.isRefreshing());
    QCOMPARE(devices.devices().size(), 0);
    // The spy starts only now, which is enough because both updates follow the releases.
    QSignalSpy updated(&devices, &DevicesBase::updated);
    fake->release();
    fake->release();
    QTRY_COMPARE(updated.size(), 2);
    QCOMPARE(devices.devices().size(), 1);
}

// A program without a window waits for the records: those of the refresh
// asked for during the first enumeration, not the first ones.
void tst_Devices::settledRecordsAreTheLastEnumerations() {
    auto inventory = std::make_unique<FakeInventory>();
    FakeInventory *fake = inventory.get();
    fake->setDisks({disk(QStringLiteral("First"), 0)});
    Devices devices(std::move(inventory));
    // The detector is set while the first enumeration may still run. smartAvailable in the result,
    // together with two inventory calls, shows that the returned records come from the later
    // enumeration.
    devices.setSmartDetector([](DiskRecord &) { return true; });
    const QList<DiskRecord> records = devices.settledRecords();
    QVERIFY(!devices.isRefreshing());
    QCOMPARE(fake->calls(), 2);
    QCOMPARE(records.size(), 1);
    QVERIFY(records[0].smartAvailable);
    // Nothing to wait for: the records at once.
    QCOMPARE(devices.settledRecords(0).size(), 1);
}

// Runs the test under a core application without a GUI, whose event loop the signal waits and QTRY
// checks need.
QTEST_GUILESS_MAIN(tst_Devices)
#include "tst_devices.moc"
