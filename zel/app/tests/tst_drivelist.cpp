// The application's device objects over a fake inventory: StorageDevices'
// drive list and look-ups, DriveListModel's selection, DeviceSelectedModel.
#include "devices/deviceselectedmodel.h"
#include "devices/drivelistmodel.h"
#include "devices/storagedevices.h"
#include "fakes/fakedevices.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Every volume gets size 1000 and a label of "L" plus the last character of its path: "/dev/sda1"
// gives "L1".
VolumeRecord volume(const QString &name, const QString &path, const QString &fs) {
    VolumeRecord record;
    record.name = name;
    record.path = path;
    record.fileSystem = fs;
    record.label = QStringLiteral("L") + path.right(1);
    record.size = 1000;
    return record;
}

// The device path takes its letter from index: 0 gives /dev/sda and 1 gives /dev/sdb, and the
// serial is SN0 or SN1.
DiskFacts disk(const QString &caption, int index, const QString &bus, QList<VolumeRecord> volumes) {
    DiskFacts facts;
    facts.deviceID = QStringLiteral("/dev/sd%1").arg(QChar('a' + index));
    facts.caption = caption;
    facts.interfaceType = bus;
    facts.status = QStringLiteral("OK");
    facts.serial = QStringLiteral("SN%1").arg(index);
    facts.mediaType = QStringLiteral("Fixed hard disk media");
    facts.size = 5000;
    facts.index = index;
    facts.volumes = std::move(volumes);
    return facts;
}

// Flattened into the drive list, these give five entries: First, "/", /dev/sda2, Second,
// /dev/sdb1.
const QList<DiskFacts> TwoDisks = {
    disk(
        QStringLiteral("First"), 0, QStringLiteral("ATA"),
        {volume(QStringLiteral("/"), QStringLiteral("/dev/sda1"), QStringLiteral("ext4")),
         volume(QStringLiteral("/dev/sda2"), QStringLiteral("/dev/sda2"), QStringLiteral("NTFS"))}),
    disk(QStringLiteral("Second"), 1, QStringLiteral("USB"),
         {volume(QStringLiteral("/dev/sdb1"), QStringLiteral("/dev/sdb1"),
                 QStringLiteral("FAT32"))}),
};

// Refuses the second disk and its volume to the user, with no way to ask
// for rights.
class DenyingPlatform : public DevicePlatform {
public:
    // Every open fails with an access error and no handle.
    std::unique_ptr<DeviceHandle> open(const QString &, OpenMode, DeviceError &error) override {
        error = {DeviceErrAccess, 13, QStringLiteral("denied")};
        return nullptr;
    }
    int freeSpace(const QString &, quint64 &, DeviceError &) override {
        return DeviceErrUnsupported;
    }
    // Only paths under /dev/sdb are denied, so the second disk and its volume are the only refused
    // entries.
    Access access(const QString &path, OpenMode) override {
        return path.startsWith(QLatin1String("/dev/sdb")) ? AccessDenied : AccessDirect;
    }
};
} // namespace

class tst_DriveList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void buildDriveList();
    void lookUps_data();
    void lookUps();
    void indexOfDiskForVolumeIndex_data();
    void indexOfDiskForVolumeIndex();
    void enumeratorAcceptedOnce();
    void monitoringOffIgnoresBroadcasts();
    void selection_data();
    void selection();
    void currentGroupEmitsOnChange();
    void lastDriveFollowsTheSelectedDrive();
    void sync();
    void deviceSelectedLines_data();
    void deviceSelectedLines();
    void writeSpeedMeasuredOnce();
    void openedDiskImageIsSelected();
    void drivesTheUserMayNotReadAreMarked();

private:
    void setDisks(const QList<DiskFacts> &disks);
    DriveInfo *entry(int index) { return m_model->drives().at(index); }

    // Each test makes its own StorageDevices over a fresh fake inventory in init and destroys it
    // in cleanup.
    std::unique_ptr<StorageDevices> m_devices;
    // Not owned: the inventory is handed to the Devices object inside m_devices, and this pointer
    // only lets tests change its disks.
    FakeInventory *m_inventory = nullptr;
    std::unique_ptr<DriveListModel> m_model;
};

void tst_DriveList::init() {
    // The spy exists before setDevices so the list-built signal cannot be missed; wait returns
    // true only once that signal has arrived.
    m_devices = std::make_unique<StorageDevices>();
    auto inventory = std::make_unique<FakeInventory>();
    m_inventory = inventory.get();
    m_inventory->setDisks(TwoDisks);
    QSignalSpy changed(m_devices.get(), &StorageDevices::driveListChanged);
    m_devices->setDevices(std::make_unique<Devices>(std::move(inventory)));
    QVERIFY(changed.wait());
    m_model = std::make_unique<DriveListModel>(*m_devices, nullptr);
}

void tst_DriveList::cleanup() {
    // The model is destroyed first because it was built over *m_devices.
    m_model.reset();
    m_devices.reset();
}

void tst_DriveList::setDisks(const QList<DiskFacts> &disks) {
    m_inventory->setDisks(disks);
    // The spy watches the model, not StorageDevices, so setDisks returns only after the model has
    // rebuilt its list.
    QSignalSpy changed(m_model.get(), &DriveListModel::driveListChanged);
    m_devices->refreshDevices();
    QVERIFY(changed.wait());
}

// Each disk is followed by its volumes, and a drive's group is the position of its disk among the
// disks. A volume's disk() is its name, so the mounted root reads "/". The file system is
// upper-cased ("ext4" becomes "EXT4"), and deviceID joins the caption and the serial.
void tst_DriveList::buildDriveList() {
    QCOMPARE(m_model->drives().size(), 5);
    const QStringList disks = {"First", "/", "/dev/sda2", "Second", "/dev/sdb1"};
    const QList<int> groups = {0, 0, 0, 1, 1};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(entry(i)->disk(), disks[i]);
        QCOMPARE(entry(i)->group(), groups[i]);
    }
    const DriveInfo *first = entry(0);
    QCOMPARE(first->type(), DriveInfo::HardDisk);
    QCOMPARE(first->path(), QStringLiteral("/dev/sda"));
    QCOMPARE(first->serial(), QStringLiteral("SN0"));
    QCOMPARE(first->deviceID(), QStringLiteral("First - SN0"));
    QCOMPARE(first->size(), qint64(5000));
    QVERIFY(first->oSDisk());
    QVERIFY(!first->isPartition());
    QVERIFY(!first->isMounted());

    const DriveInfo *root = entry(1);
    QCOMPARE(root->type(), DriveInfo::Volume);
    QCOMPARE(root->fs(), QStringLiteral("EXT4"));
    QCOMPARE(root->label(), QStringLiteral("L1"));
    QCOMPARE(root->serial(), QStringLiteral("SN0"));
    QCOMPARE(root->path(), QStringLiteral("/dev/sda1"));
    QCOMPARE(root->deviceID(), QStringLiteral("First - SN0"));
    QVERIFY(root->oSDisk());
    QVERIFY(!root->readOnly());
    QVERIFY(root->isPartition());
    QVERIFY(root->isMounted());
    // Only the root volume and its disk count as the OS disk here, and /dev/sda2, whose name
    // equals its path, is not mounted.
    QVERIFY(!entry(2)->oSDisk());
    QVERIFY(!entry(2)->isMounted());
    QCOMPARE(entry(3)->type(), DriveInfo::UsbDisk);
    QVERIFY(!entry(3)->oSDisk());
}

void tst_DriveList::lookUps_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("volumePath");
    QTest::addColumn<int>("volumeIndex");
    // volumeIndex counts a volume's position within its own disk, so /dev/sdb1 is 0 again; a disk
    // entry has -1 and an empty volume path.
    QTest::newRow("a disk") << 0 << "First"
                            << "" << -1;
    QTest::newRow("first volume") << 1 << "First"
                                  << "/dev/sda1" << 0;
    QTest::newRow("second volume") << 2 << "First"
                                   << "/dev/sda2" << 1;
    QTest::newRow("volume of another disk") << 4 << "Second"
                                            << "/dev/sdb1" << 0;
}

void tst_DriveList::lookUps() {
    QFETCH(int, entry);
    QFETCH(QString, disk);
    QFETCH(QString, volumePath);
    QFETCH(int, volumeIndex);
    const DriveInfo &drive = *this->entry(entry);
    QCOMPARE(m_devices->findDisk(drive).caption, disk);
    QCOMPARE(m_devices->findVolume(drive).path, volumePath);
    QCOMPARE(m_devices->volumeIndex(drive), volumeIndex);
    QVERIFY(m_devices->hasDrive(drive));
    QVERIFY(m_model->hasDrive(this->entry(entry)));

    // Gone from the system, gone from the look-ups.
    setDisks({});
    QVERIFY(!m_devices->hasDrive(drive));
    QVERIFY(!m_devices->findDisk(drive).valid);
    QCOMPARE(m_devices->findVolume(drive).path, QString());
}

// The list: First (0), "/" (1), /dev/sda2 (2), Second (3), /dev/sdb1 (4).
void tst_DriveList::indexOfDiskForVolumeIndex_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("disk");
    QTest::newRow("first disk") << 0 << 0;
    QTest::newRow("second volume of the first disk") << 2 << 0;
    QTest::newRow("second disk") << 3 << 3;
    QTest::newRow("volume of the second disk") << 4 << 3;
    // An index outside the list, whether past its end or negative, comes back unchanged.
    QTest::newRow("just past the list") << 5 << 5;
    QTest::newRow("far past the list") << 99 << 99;
    QTest::newRow("negative") << -1 << -1;
}

void tst_DriveList::indexOfDiskForVolumeIndex() {
    QFETCH(int, index);
    QFETCH(int, disk);
    QCOMPARE(m_devices->indexOfDiskForVolumeIndex(index), disk);
}

// A second setDevices is ignored: the first Devices object stays in place.
void tst_DriveList::enumeratorAcceptedOnce() {
    Devices *first = m_devices->devices();
    m_devices->setDevices(std::make_unique<Devices>(std::make_unique<FakeInventory>()));
    QCOMPARE(m_devices->devices(), first);
}

// While monitoring is off, a broadcast neither queries the inventory nor emits. Turning monitoring
// back on catches up with exactly one query.
void tst_DriveList::monitoringOffIgnoresBroadcasts() {
    const int calls = m_inventory->calls();
    QSignalSpy changed(m_devices.get(), &StorageDevices::driveListChanged);
    m_devices->setMonitoring(false);
    m_inventory->broadcast(DeviceChange::Disk);
    // The short wait gives any queued handling a chance to run before the counts are checked.
    QTest::qWait(50);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(m_inventory->calls(), calls);
    m_devices->setMonitoring(true);
    QVERIFY(changed.wait());
    QCOMPARE(m_inventory->calls(), calls + 1);
}

void tst_DriveList::selection_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("current");
    QTest::newRow("first disk") << 0 << 0 << "First";
    QTest::newRow("second disk") << 3 << 1 << "Second";
    QTest::newRow("a volume") << 4 << -1 << "/dev/sdb1";
    QTest::newRow("past the end") << 5 << -1 << "";
}

void tst_DriveList::selection() {
    QFETCH(int, index);
    QFETCH(int, group);
    QFETCH(QString, current);
    // The group is set to a value no row has, so the check below shows that setCurrentIndex
    // overwrites it.
    m_model->setCurrentGroup(7);
    QSignalSpy indexChanged(m_model.get(), &DriveListModel::currentIndexChanged);
    m_model->setCurrentIndex(index);
    QCOMPARE(indexChanged.size(), 1);
    // A disk row sets its group; a volume row or an index past the end sets -1, and past the end
    // there is no current drive.
    QCOMPARE(m_model->currentGroup(), group);
    QCOMPARE(m_model->currentDrive() ? m_model->currentDrive()->disk() : QString(), current);
    // Selecting the same index again emits nothing more.
    m_model->setCurrentIndex(index);
    QCOMPARE(indexChanged.size(), 1);
    m_model->reset();
    QCOMPARE(m_model->currentIndex(), -1);
    QCOMPARE(m_model->currentGroup(), -1);
}

void tst_DriveList::currentGroupEmitsOnChange() {
    QSignalSpy groupChanged(m_model.get(), &DriveListModel::currentGroupChanged);
    // -1 is already the current group here, so setting it does not emit; setting 1 twice emits
    // once.
    m_model->setCurrentGroup(-1);
    QCOMPARE(groupChanged.size(), 0);
    m_model->setCurrentGroup(1);
    m_model->setCurrentGroup(1);
    QCOMPARE(groupChanged.size(), 1);
}

// After /dev/sdb1 (4) is selected, only Second is left, and lastDrive becomes 1, the position of
// /dev/sdb1 in the new two-entry list. currentIndex stays 4, which now lies past the list, so
// there is no current drive. Index 0 then names Second, which is removed next, so lastDrive falls
// back to -1 even though First returns.
void tst_DriveList::lastDriveFollowsTheSelectedDrive() {
    QCOMPARE(m_model->lastDrive(), -1);
    m_model->setCurrentIndex(4);
    setDisks({TwoDisks[1]});
    QCOMPARE(m_model->lastDrive(), 1);
    QCOMPARE(m_model->currentIndex(), 4);
    QCOMPARE(m_model->currentDrive(), nullptr);
    m_model->setCurrentIndex(0);
    setDisks({TwoDisks[0]});
    QCOMPARE(m_model->lastDrive(), -1);
}

void tst_DriveList::sync() {
    const int calls = m_inventory->calls();
    QSignalSpy changed(m_model.get(), &DriveListModel::driveListChanged);
    // A plain sync re-announces the list at once without asking the inventory; sync(true) re-reads
    // the inventory exactly once and announces later.
    m_model->sync();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m_inventory->calls(), calls);
    m_model->sync(true);
    QVERIFY(changed.wait());
    QCOMPARE(m_inventory->calls(), calls + 1);
}

void tst_DriveList::deviceSelectedLines_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("lines");
    // A disk lists itself and all its volumes, a volume lists its disk and itself, and no
    // selection lists nothing.
    QTest::newRow("a disk lists all its volumes") << 0 << QStringList{"First", "/", "/dev/sda2"};
    QTest::newRow("a volume lists its disk and itself") << 2 << QStringList{"First", "/dev/sda2"};
    QTest::newRow("the other disk's volume") << 4 << QStringList{"Second", "/dev/sdb1"};
    QTest::newRow("nothing selected") << -1 << QStringList{};
}

void tst_DriveList::deviceSelectedLines() {
    QFETCH(int, selected);
    QFETCH(QStringList, lines);
    const DriveInfo *drive = selected < 0 ? nullptr : entry(selected);
    DeviceSelectedModel model(drive, *m_devices);
    QStringList disks;
    for (const DriveInfo *line : model.drives())
        disks.append(line->disk());
    QCOMPARE(disks, lines);
    // The model makes one DriveInfo child for each line it shows.
    QCOMPARE(model.findChildren<DriveInfo *>().size(), lines.size());
}

void tst_DriveList::writeSpeedMeasuredOnce() {
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    // The image is exactly SpeedProbeBytes long, so the probe fits inside it.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(StorageDevices::SpeedProbeBytes));
    file.close();
    DiskFacts facts = disk(QStringLiteral("Image"), 0, QStringLiteral("LOOP"), {});
    facts.deviceID = image;
    setDisks({facts});
    const float speed = m_devices->writeSpeed(*entry(0));
    QVERIFY(speed >= 0);
    // The second measurement matches even though the image is gone, so the first result is kept
    // for that drive.
    QVERIFY(QFile::remove(image));
    QCOMPARE(m_devices->writeSpeed(*entry(0)), speed);

    // The system disk is measured through a temporary file in the current folder.
    facts.volumes = {
        volume(QStringLiteral("/"), QStringLiteral("/dev/sda1"), QStringLiteral("ext4"))};
    setDisks({facts});
    QVERIFY(entry(0)->oSDisk());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // Entry 1 is the "/" volume of the OS disk. The folder check below shows that the temporary
    // file is removed afterwards.
    const float systemSpeed = m_devices->writeSpeed(*entry(1));
    QDir::setCurrent(previous);
    QVERIFY(systemSpeed >= 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

// An image opened by URL is listed as a disk named after the file, and the
// selection follows it; what cannot be read is refused.
void tst_DriveList::openedDiskImageIsSelected() {
    QTemporaryDir dir;
    // A space, '#', '%' and a non-ASCII letter are all percent-encoded in the file URL, so the
    // name must come back decoded.
    const QString image = dir.filePath(QStringLiteral("card #1 %é.img"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(3 * 1024 * 1024));
    file.close();
    // A folder and a missing file are both refused.
    QVERIFY(!m_model->openDiskImage(dir.path()));
    QVERIFY(!m_model->openDiskImage(dir.filePath(QStringLiteral("missing.img"))));
    QVERIFY(m_model->openDiskImage(QUrl::fromLocalFile(image).toString()));
    // The new entry appears asynchronously, so the check is retried until lastDrive points at it.
    QTRY_VERIFY(m_model->lastDrive() >= 0);
    const DriveInfo *opened = entry(m_model->lastDrive());
    QCOMPARE(opened->disk(), QStringLiteral("card #1 %é.img"));
    QCOMPARE(opened->path(), image);
    QCOMPARE(opened->size(), qint64(3 * 1024 * 1024));
    QVERIFY(!opened->isPartition());
    QVERIFY(m_devices->hasDrive(*opened));
}

void tst_DriveList::drivesTheUserMayNotReadAreMarked() {
    // Devices keeps a reference to this platform, and declaring it before devices makes it outlive
    // them.
    DenyingPlatform platform;
    StorageDevices devices;
    auto inventory = std::make_unique<FakeInventory>();
    inventory->setDisks(TwoDisks);
    QSignalSpy changed(&devices, &StorageDevices::driveListChanged);
    devices.setDevices(std::make_unique<Devices>(std::move(inventory), platform));
    QVERIFY(changed.wait());
    // The built DriveInfo objects are children of owner and are freed with it.
    QObject owner;
    QList<DriveInfo *> list;
    devices.buildDriveList(list, &owner);
    QList<bool> marked;
    for (const DriveInfo *drive : list)
        marked << drive->adminRightsNeeded();
    // Only the entries of the second disk, its disk row (3) and /dev/sdb1 (4), need admin rights.
    QCOMPARE(marked, (QList<bool>{false, false, false, true, true}));
}

QTEST_GUILESS_MAIN(tst_DriveList)
#include "tst_drivelist.moc"
