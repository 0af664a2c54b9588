// The task manager over a fake inventory that lists image files as drives:
// the result codes, refused starts, scans with the real engine program (with
// the tests' marker detectors) and the fast NTFS scanner, one finish per
// start, pauses and soft stops, and drive tests over a fake S.M.A.R.T. drive.
#include "devices/storagedevices.h"
#include "erase/erasemodel.h"
#include "fakes/fakedevices.h"
#include "fakes/fakeerase.h"
#include "fakes/fakesmart.h"
#include "found/scanlistcontroller.h"
#include "found/scanmodel.h"
#include "recover/linux/linuxenginecontrol.h"
#include "requiretool.h"
#include "settings.h"
#include "sleuthkit.h"
#include "test/testmodel.h"
#include "windowmessagereceiver.h"
#include "zelmanager.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <unistd.h>

namespace {

// One mebibyte; the images below are sized in multiples of it, up to 64 GiB.
constexpr qint64 MiB = 1024 * 1024;
// The media type given to every disk the fake inventory lists.
const QString FixedMedia = QStringLiteral("Fixed hard disk media");

// A sector the marker detectors report as a file of `size` bytes.
QByteArray marker(qint64 size) {
    // Each marker sector starts with the tag the test detectors look for.
    QByteArray sector("QZRMARK!");
    char field[8];
    // The size is written little-endian so the sector's bytes do not depend on the host's byte
    // order.
    qToLittleEndian<qint64>(size, field);
    sector.append(field, 8);
    // The rest of the sector is padded with 'm' up to 512 bytes, one sector.
    sector.resize(512, 'm');
    return sector;
}

bool writeAt(const QString &path, qint64 offset, const QByteArray &bytes) {
    QFile file(path);
    // The file is opened read-write rather than write-only so existing contents and size are kept;
    // any open, seek or short write gives false.
    return file.open(QIODevice::ReadWrite) && file.seek(offset) &&
           file.write(bytes) == bytes.size();
}

// A sparse image of `size` bytes with a marker at each offset.
bool makeImage(const QString &path, qint64 size, const QList<qint64> &markers) {
    QFile file(path);
    // Resizing an empty file leaves it sparse where the file system supports that, so
    // multi-gigabyte images take almost no disk space.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return false;
    file.close();
    for (qint64 offset : markers) {
        // Every marker declares a 600-byte file; a marker at size − 512 fills exactly the last
        // sector.
        if (!writeAt(path, offset, marker(600)))
            return false;
    }
    return true;
}

DiskFacts diskFacts(const QString &path, const QString &caption, qint64 size,
                    QList<VolumeRecord> volumes = {}) {
    DiskFacts facts;
    facts.deviceID = path;
    facts.caption = caption;
    facts.interfaceType = QStringLiteral("ATA");
    facts.status = QStringLiteral("OK");
    // The serial is derived from the caption, so captions also tell disks apart by serial.
    facts.serial = caption + QStringLiteral("-SN");
    facts.mediaType = FixedMedia;
    facts.size = size;
    facts.volumes = std::move(volumes);
    return facts;
}

VolumeRecord volumeRecord(const QString &name, const QString &path, const QString &fs) {
    VolumeRecord volume;
    volume.name = name;
    volume.path = path;
    volume.fileSystem = fs;
    // Every volume is given a size of 1000.
    volume.size = 1000;
    return volume;
}

// The fake S.M.A.R.T. drive answers pass-through only; everything else is
// opened as the system opens it.
class TestPlatform : public DevicePlatform {
public:
    // Only the fake drive's path gets a handle that answers pass-through commands; images, loop
    // devices and everything else go to the system platform.
    std::unique_ptr<DeviceHandle> open(const QString &path, OpenMode mode,
                                       DeviceError &error) override {
        if (path == FakeDrive::Path)
            return std::make_unique<PassThroughOnlyHandle>();
        return systemDevicePlatform().open(path, mode, error);
    }
    int freeSpace(const QString &path, quint64 &bytes, DeviceError &error) override {
        return systemDevicePlatform().freeSpace(path, bytes, error);
    }
};

// A test model whose task is judged not responding after one second.
class ImpatientTestModel : public TestModel {
public:
    int notRespondingTimeout() const override { return 1; }
};

// A model of a kind no task has.
class PreviewModelStandIn : public TaskModel2 {
public:
    // Its task kind is PreviewTask, which refusedStarts expects the manager to refuse with
    // InvalidArgument; the zero estimates are never used by a started task there.
    PreviewModelStandIn()
        : TaskModel2(PreviewTask) {}
    float minimumProgress() const override { return 0; }
    int estimatedTime() const override { return 0; }
    int notRespondingTimeout() const override { return 0; }
};

} // namespace

class tst_ZelManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void errorForResult_data();
    void errorForResult();
    void refusedStarts_data();
    void refusedStarts();
    void deepScanFillsTheViewsWhileProgressMoves();
    void fastScanListsWhatFlsLists();
    void oneFinishPerStart_data();
    void oneFinishPerStart();
    void userPauseSurvivesFoundFiles();
    void softStopOfAPausedScanEnds();
    void testVerdictReachesTheModel_data();
    void testVerdictReachesTheModel();
    void detachedLoopDeviceEndsTheScan();
    void deepScanSavedForLaterResumesAfterARestart();
    void finishedScanListComesBack();
    void eraseSavedForLaterResumesAfterARestart();
    void unusableDatabaseIsToldOnce();

private:
    // A manager over an inventory of `disks`; its drive list.
    void useDisks(const QList<DiskFacts> &disks);
    DriveInfo *drive(int index) const { return m_drives.value(index); }
    void startScan(int driveIndex, ScanModel::Mode mode);
    // Waits for the next finish; its code, or 999 after `timeoutMs`.
    int awaitFinish(QSignalSpy &finished, int timeoutMs = 60000);

    // Holds the images, the program folder and the database file; it outlives every manager, so
    // saved state survives the cleanup() calls that serve as restarts.
    QTemporaryDir m_dir;
    // The folder given to each manager as its program folder, holding the marker engine copied in
    // initTestCase().
    QString m_programDir;
    TestPlatform m_platform;
    // The fake S.M.A.R.T. drive; cleanup() resets it so a status byte set by one test cannot reach
    // the next.
    FakeSmartPlatform m_smart;
    // Records what an erase formats; refusedStarts checks it stays empty.
    FakeEraseSystem m_eraseSystem;
    // Bound once for the whole run and connected to each new manager in useDisks().
    WindowMessageReceiver m_receiver;
    std::unique_ptr<ZelPersistent> m_persistent;
    std::unique_ptr<StorageDevices> m_devices;
    std::unique_ptr<ZelManager> m_manager;
    std::unique_ptr<ScanModel> m_scanModel;
    // Filled by buildDriveList; the test owns these objects and deletes them in cleanup().
    QList<DriveInfo *> m_drives;
    QObject m_driveOwner;
};

void tst_ZelManager::initTestCase() {
    // Test mode sends standard locations, and so settings and data, to test folders apart from the
    // user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("zel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_zelmanager"));
    QSettings settings;
    // Clearing removes settings left by an earlier run before the filter is switched off.
    settings.clear();
    settings.setValue(Settings::FileTypeFilter, false); // the markers' ".mrk" is no known type
    QVERIFY(m_dir.isValid());
    m_programDir = m_dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(m_programDir));
    // The engine built with the test detectors is copied under the name QZR.dll into the folder
    // handed to each manager as its program folder.
    QVERIFY(
        QFile::copy(QStringLiteral(QZR_MARKER_ENGINE), m_programDir + QStringLiteral("/QZR.dll")));
    // The receiver takes the instance title that every manager is also given, so messages sent
    // under that title reach ZelManager::onWindowMessage through the connection made in
    // useDisks().
    QVERIFY(
        m_receiver.bind(WindowMessageReceiver::instanceTitle(QStringLiteral("tst_zelmanager"))));
}

void tst_ZelManager::cleanup() {
    // The manager goes first because its services refer to the devices and the database; the drive
    // objects go after everything that may point at them.
    m_manager.reset();
    m_devices.reset();
    m_persistent.reset();
    m_scanModel.reset();
    qDeleteAll(m_drives);
    m_drives.clear();
    // cleanup() also serves mid-test as a restart, dropping the manager, devices, database handle
    // and drives while the files in m_dir stay.
    m_smart.drive = FakeDrive();
}

void tst_ZelManager::useDisks(const QList<DiskFacts> &disks) {
    // Each call opens the same database file, so what one manager saved is found by the next one,
    // which is how the restart tests work.
    m_persistent =
        std::make_unique<ZelPersistent>(m_dir.filePath(QStringLiteral("persistent.db3")));
    m_devices = std::make_unique<StorageDevices>();
    auto inventory = std::make_unique<FakeInventory>();
    inventory->setDisks(disks);
    auto devices = std::make_unique<Devices>(std::move(inventory), m_platform);
    // Only the fake drive's path is given S.M.A.R.T. support, with a 2-minute short test; every
    // other disk returns false.
    devices->setSmartDetector([](DiskRecord &disk) {
        if (disk.deviceID != FakeDrive::Path)
            return false;
        disk.smartInfo.transport = SmartTransportIde;
        disk.smartInfo.devicePath = FakeDrive::Path;
        disk.smartInfo.smartSupported = true;
        disk.smartInfo.smartEnabled = true;
        disk.smartInfo.shortTestMinutes = 2;
        return true;
    });
    // A raw pointer is kept before ownership moves to m_devices, so the refresh can still be
    // waited on.
    Devices *enumerator = devices.get();
    m_devices->setDevices(std::move(devices));
    // The detector set after construction enumerates once more.
    QTRY_VERIFY(!enumerator->isRefreshing());
    // The drive list is built only after that refresh, so it reflects the detector's results.
    m_devices->buildDriveList(m_drives, nullptr);
    m_manager = std::make_unique<ZelManager>(ZelManager::Services{
        *m_devices,
        [] { return std::make_unique<LinuxEngineControl>(); },
        m_smart,
        m_platform,
        *m_persistent,
        m_eraseSystem,
        m_programDir,
        m_dir.path(),
        WindowMessageReceiver::instanceTitle(QStringLiteral("tst_zelmanager")),
    });
    // Engine progress sent to the instance title now reaches this manager; the old manager's
    // connection ended when cleanup() destroyed it.
    connect(&m_receiver, &WindowMessageReceiver::messageReceived, m_manager.get(),
            &ZelManager::onWindowMessage);
    m_scanModel = std::make_unique<ScanModel>();
}

void tst_ZelManager::startScan(int driveIndex, ScanModel::Mode mode) {
    // The drive and the mode are set before startTask, which reads both.
    m_manager->setDriveInfo(drive(driveIndex));
    m_scanModel->setMode(mode);
    m_manager->startTask(m_scanModel.get());
}

int tst_ZelManager::awaitFinish(QSignalSpy &finished, int timeoutMs) {
    // Only finishes after this call count, so an earlier finish in the same spy is not mistaken
    // for the awaited one.
    const int before = int(finished.size());
    QDeadlineTimer deadline(timeoutMs);
    // qWait keeps the event loop running, so engine messages and timers are handled while waiting.
    while (finished.size() == before && !deadline.hasExpired())
        QTest::qWait(20);
    // The result is the first argument of the newest finish; 999 stands for no finish within the
    // time, and it fails the caller's comparison with any expected code.
    return finished.size() > before ? finished.last().at(0).toInt() : 999;
}

void tst_ZelManager::errorForResult_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("error");
    const QList<QPair<int, int>> table = {
        {0, ZelManager::NoneError},
        {-1, ZelManager::DeviceOpenError},
        {-4, ZelManager::DeviceNotResponding},
        {-11, ZelManager::FileSystemUnreadable},
        {-12, ZelManager::DeviceNoFreeSpace},
        {-13, ZelManager::DeviceNoWriteAccess},
        {-14, ZelManager::TargetVolumeRemoved},
        {-16, ZelManager::DeviceRemoved},
        {-15, ZelManager::UnknownError},
        {-17, ZelManager::UnknownError},
        {-2, ZelManager::UnknownError},
        {1, ZelManager::UnknownError},
    };
    // Each row is named by its result code.
    for (const auto &[code, error] : table)
        QTest::addRow("%d", code) << code << error;
}

void tst_ZelManager::errorForResult() {
    QFETCH(int, code);
    QFETCH(int, error);
    QCOMPARE(int(ZelManager::errorForResult(code)), error);
}

void tst_ZelManager::refusedStarts_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("error");
    QTest::newRow("no model") << "no model" << int(ZelManager::InvalidArgument);
    QTest::newRow("no drive") << "no drive" << int(ZelManager::InvalidArgument);
    QTest::newRow("drive unplugged") << "drive unplugged" << int(ZelManager::DeviceRemoved);
    QTest::newRow("whole erase of the system disk")
        << "system erase" << int(ZelManager::OperationNotAllowed);
    QTest::newRow("a kind no task has") << "preview" << int(ZelManager::InvalidArgument);
}

// A refused start leaves everything as it was: no task runs, no device is
// written.
void tst_ZelManager::refusedStarts() {
    QFETCH(QString, request);
    QFETCH(int, error);
    const QString image = m_dir.filePath(QStringLiteral("refused.img"));
    QVERIFY(makeImage(image, 4 * MiB, {}));
    // The single volume mounted at "/" makes this image the system disk, as checked below.
    useDisks({diskFacts(image, QStringLiteral("System"), 4 * MiB,
                        {volumeRecord(QStringLiteral("/"), image, QStringLiteral("ext4"))})});
    QVERIFY(drive(0)->oSDisk());
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    EraseModel erase;
    erase.setMode(EraseModel::Standard);
    PreviewModelStandIn preview;
    // The scan model is the default request; the other rows replace it with the erase, the preview
    // model or nothing.
    TaskModel2 *model = m_scanModel.get();
    if (request == QLatin1String("system erase"))
        model = &erase;
    else if (request == QLatin1String("preview"))
        model = &preview;
    else if (request == QLatin1String("no model"))
        model = nullptr;
    if (request != QLatin1String("no drive"))
        m_manager->setDriveInfo(drive(0));
    // This drive points at gone.img, which no test creates, so the manager finds it unplugged.
    DriveInfo::Data goneData;
    goneData.disk = QStringLiteral("Gone");
    goneData.path = m_dir.filePath(QStringLiteral("gone.img"));
    DriveInfo gone(goneData);
    if (request == QLatin1String("drive unplugged"))
        m_manager->setDriveInfo(&gone);
    m_manager->startTask(model);
    // The refusal is reported synchronously inside startTask, so the finish is already there with
    // no waiting.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toInt(), error);
    QVERIFY(!m_manager->taskRunning());
    QVERIFY(!m_manager->currentTask());
    // No erase reached the device, because nothing was formatted.
    QVERIFY(m_eraseSystem.formatted.isEmpty());
}

// The engine's progress messages reach the scan through the manager's
// window, and the found files reach the views while the scan runs.
void tst_ZelManager::deepScanFillsTheViewsWhileProgressMoves() {
    const QString image = m_dir.filePath(QStringLiteral("deep.img"));
    // A 2 GiB sparse image with markers in the first sector, in the middle and in the last sector.
    QVERIFY(makeImage(image, 2048 * MiB, {0, 1024 * MiB, 2048 * MiB - 512}));
    useDisks({diskFacts(image, QStringLiteral("Deep"), 2048 * MiB)});
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    QList<float> progress;
    connect(m_manager.get(), &ZelManager::taskProgressChanged, this,
            [&] { progress << m_manager->progress(); });
    startScan(0, ScanModel::Advanced);
    QVERIFY(m_manager->taskRunning());
    QCOMPARE(awaitFinish(finished), int(ZelManager::NoneError));
    QCOMPARE(finished.size(), 1);
    // A value strictly between 0 and 0.99 shows that progress came from the engine during the
    // scan, not only at its end.
    QVERIFY2(std::any_of(progress.cbegin(), progress.cend(),
                         [](float p) { return p > 0.0f && p < 0.99f; }),
             "no progress came from the engine before its end");
    const int found = int(m_manager->files().size());
    // At least one file per marker; the manager's list, the list controller and the model must
    // agree on the count.
    QVERIFY(found >= 3);
    QCOMPARE(m_manager->scanListController()->foundFiles(), found);
    QCOMPARE(m_scanModel->filesFound(), quint64(found));
    QVERIFY(!m_manager->taskRunning());
}

// More files than one hand-over to the views holds, checked against fls.
void tst_ZelManager::fastScanListsWhatFlsLists() {
    // The NTFS image is built through an ntfs-3g mount, which needs root and a usable /dev/fuse.
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        QSKIP("needs root and /dev/fuse for the ntfs-3g mount");
    ZEL_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "fls", "python3");
    const QString image = m_dir.filePath(QStringLiteral("ntfs.img"));
    int status = -1;
    // The script builds a 32 MiB NTFS image; its output is not used, only its exit status.
    run(QStringLiteral(NTFS_IMAGE_SCRIPT), {image, QStringLiteral("32"), "--many", "700"}, &status);
    QCOMPARE(status, 0);
    // The image itself is the volume and "<image>.disk" the disk above it; the volume is listed
    // after its disk, hence drive(1).
    useDisks({diskFacts(image + QStringLiteral(".disk"), QStringLiteral("Card"), 32 * MiB,
                        {volumeRecord(image, image, QStringLiteral("NTFS"))})});
    QCOMPARE(drive(1)->fs(), QStringLiteral("NTFS"));
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    startScan(1, ScanModel::Fast);
    QCOMPARE(awaitFinish(finished), int(ZelManager::NoneError));
    QSet<QByteArray> ours;
    for (const FileDetail *file : m_manager->files()) {
        // Only files that are not deleted and have an empty extra field are compared with what fls
        // lists as existing.
        if (!file->deleted && file->extra.isEmpty())
            ours.insert(file->path);
    }
    const QHash<QByteArray, OracleFile> oracle = flsExisting(image);
    // More than 700 files, enough to need more than one hand-over to the views.
    QVERIFY(oracle.size() > 700);
    // The sets must be equal, so the fast scan neither misses a file nor adds one.
    QCOMPARE(ours, QSet<QByteArray>(oracle.keyBegin(), oracle.keyEnd()));
    QCOMPARE(m_manager->scanListController()->foundFiles(), int(m_manager->files().size()));
}

void tst_ZelManager::oneFinishPerStart_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("error");
    QTest::newRow("image replaced during a scan") << "replaced" << int(ZelManager::DeviceRemoved);
    QTest::newRow("test stops answering") << "silent" << int(ZelManager::DeviceNotResponding);
}

// An aborted task is stopped, and its own finish never follows the one the
// abort reported.
void tst_ZelManager::oneFinishPerStart() {
    QFETCH(QString, cause);
    QFETCH(int, error);
    const QString image = m_dir.filePath(QStringLiteral("abort.img"));
    // A 64 GiB sparse image, large enough that the scan is still running when the test acts.
    QVERIFY(makeImage(image, 64 * 1024 * MiB, {}));
    // The image is drive 0 and the fake S.M.A.R.T. drive drive 1.
    useDisks({diskFacts(image, QStringLiteral("Abort"), 64 * 1024 * MiB),
              diskFacts(FakeDrive::Path, QStringLiteral("Smart"), 4 * MiB)});
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    ImpatientTestModel test;
    if (cause == QLatin1String("replaced")) {
        startScan(0, ScanModel::Advanced);
        // Half a second lets the scan get under way before its image is swapped.
        QTest::qWait(500);
        const QString other = m_dir.filePath(QStringLiteral("other.img"));
        QVERIFY(makeImage(other, 64 * 1024 * MiB, {}));
        // Renaming a new image over the old path keeps the path but changes the file behind it,
        // which the manager reports as DeviceRemoved.
        QVERIFY(::rename(QFile::encodeName(other), QFile::encodeName(image)) == 0);
    } else {
        m_smart.drive.makeHealthy();
        m_smart.drive.values[363] = uchar(0xF9); // in progress, for ever
        m_manager->setDriveInfo(drive(1));
        // ImpatientTestModel judges the test not responding after one second, which ends the
        // never-finishing test with DeviceNotResponding.
        m_manager->startTask(&test);
    }
    // The task is kept before it finishes, so its state can still be checked after the abort.
    ZelTask *task = m_manager->currentTask();
    QVERIFY(task);
    QCOMPARE(awaitFinish(finished, 20000), error);
    QVERIFY(!task->isActive());
    QVERIFY(!m_manager->taskRunning());
    // Waiting longer than the one-second timeout gives a late second finish time to arrive; the
    // count must stay at 1.
    QTest::qWait(1500);
    QCOMPARE(finished.size(), 1);
}

// The hand-over of found files never resumes a task the user paused.
void tst_ZelManager::userPauseSurvivesFoundFiles() {
    const QString image = m_dir.filePath(QStringLiteral("pause.img"));
    QVERIFY(makeImage(image, 64 * 1024 * MiB, {}));
    useDisks({diskFacts(image, QStringLiteral("Pause"), 64 * 1024 * MiB)});
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    startScan(0, ScanModel::Advanced);
    ZelScan *scan = m_manager->scanTask();
    QVERIFY(scan);
    m_manager->pauseTask(false);
    QList<FileDetail *> queued;
    // The guard resets the manager before deleting the queued files, so the manager holds no
    // pointer to them when they go, even if a check fails first.
    auto cleanup = qScopeGuard([&] {
        m_manager->reset();
        qDeleteAll(queued);
    });
    for (int i = 0; i < 2000; ++i) {
        // 2000 files are sent straight through the scan's signal, with no engine involved, each at
        // its own location with a size of 600.
        queued << new FileDetail{0, quint64(i), 600, 0, 0, 0, 0, 0, 0, "f.mrk", {}};
        emit scan->fileFound(queued.last());
    }
    // The pause lets the hand-over reach the list controller; the scan must still be paused
    // afterwards and all 2000 files counted.
    QTest::qWait(300);
    QVERIFY(scan->isPaused());
    QCOMPARE(m_manager->scanListController()->foundFiles(), 2000);
    m_manager->stopTask();
    QCOMPARE(awaitFinish(finished), int(ZelManager::NoneError));
}

// A soft stop resumes a paused scan, so that the engine can end it.
void tst_ZelManager::softStopOfAPausedScanEnds() {
    const QString image = m_dir.filePath(QStringLiteral("soft.img"));
    // The single marker sits at 4096, near the start of a 64 GiB image, so the scan is far from
    // done when it is paused.
    QVERIFY(makeImage(image, 64 * 1024 * MiB, {4096}));
    useDisks({diskFacts(image, QStringLiteral("Soft"), 64 * 1024 * MiB)});
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    startScan(0, ScanModel::Advanced);
    QTest::qWait(1000);
    m_manager->pauseTask(false);
    // The soft stop must end the scan from a paused state with a single finish and no error.
    QVERIFY(m_manager->scanTask()->isPaused());
    m_manager->stopScanTask();
    QCOMPARE(awaitFinish(finished, 30000), int(ZelManager::NoneError));
    QCOMPARE(finished.size(), 1);
    // The scan object is still available after its finish and reports itself inactive.
    QVERIFY(!m_manager->scanTask()->isActive());
}

void tst_ZelManager::testVerdictReachesTheModel_data() {
    QTest::addColumn<int>("statusByte");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("statusInfo");
    // Each row sets the fake drive's status byte and expects the status and info the test model
    // ends with; a passing byte leaves StatusNone.
    QTest::newRow("passed") << 0x00 << int(TestModel::TestPass) << int(TestModel::StatusNone);
    QTest::newRow("read element failure")
        << 0x70 << int(TestModel::TestAttention) << int(TestModel::StatusReadElementFail);
    QTest::newRow("handling damage")
        << 0x80 << int(TestModel::TestFail) << int(TestModel::StatusDiskDamage);
}

void tst_ZelManager::testVerdictReachesTheModel() {
    QFETCH(int, statusByte);
    QFETCH(int, status);
    QFETCH(int, statusInfo);
    useDisks({diskFacts(FakeDrive::Path, QStringLiteral("Smart"), 4 * MiB)});
    // The detector set in useDisks() marked the fake drive as supporting S.M.A.R.T.
    QVERIFY(drive(0)->smartAvailable());
    m_smart.drive.makeHealthy();
    m_smart.drive.values[363] = uchar(statusByte);
    TestModel model;
    // The model is made current and given the manager's drive before the start, so it has the
    // drive's test time when the task reads it.
    m_manager->setCurrentModel(&model);
    m_manager->setDriveInfo(drive(0));
    model.setDriveInfo(m_manager->driveInfo());
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    m_manager->startTask(&model);
    QCOMPARE(awaitFinish(finished, 20000), int(ZelManager::NoneError));
    QCOMPARE(model.status(), status);
    QCOMPARE(model.statusInfo(), statusInfo);
    // A test that ended reports full progress.
    QCOMPARE(m_manager->progress(), 1.0f);
}

// A loop device detached while the engine reads it stays until the engine
// lets go; the scan ends at once with DeviceRemoved instead of running on.
void tst_ZelManager::detachedLoopDeviceEndsTheScan() {
    if (geteuid() != 0)
        QSKIP("needs root for a loop device");
    ZEL_REQUIRE_TOOLS("losetup");
    const QString image = m_dir.filePath(QStringLiteral("loop.img"));
    QVERIFY(makeImage(image, 64 * 1024 * MiB, {}));
    int status = -1;
    // losetup prints the device it attached, which becomes the disk path; a skip follows if it
    // fails or prints nothing.
    const QString loop =
        QString::fromUtf8(run(QStringLiteral("losetup"), {"-f", "--show", image}, &status))
            .trimmed();
    if (status != 0 || loop.isEmpty())
        QSKIP("no loop device available");
    // The guard detaches the device on every exit path, including a failing check.
    auto detach = qScopeGuard([&] { run(QStringLiteral("losetup"), {"-d", loop}); });
    useDisks({diskFacts(loop, QStringLiteral("Loop"), 64 * 1024 * MiB)});
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    startScan(0, ScanModel::Advanced);
    // One second gives the engine time to open the loop device before it is detached.
    QTest::qWait(1000);
    QVERIFY(m_manager->taskRunning());
    run(QStringLiteral("losetup"), {"-d", loop}, &status);
    QCOMPARE(status, 0);
    // Within 10 s the scan must end with DeviceRemoved rather than run on.
    QCOMPARE(awaitFinish(finished, 10000), int(ZelManager::DeviceRemoved));
    QVERIFY(!m_manager->scanTask()->isActive());
}

// The found files of a scan as (offset, size, name), for comparing runs.
static QSet<QString> foundSet(const QList<FileDetail *> &files) {
    QSet<QString> set;
    for (const FileDetail *file : files)
        set.insert(QStringLiteral("%1 %2 %3")
                       .arg(file->location)
                       .arg(file->size)
                       .arg(QString::fromUtf8(file->path)));
    return set;
}

// A deep scan saved for later is stopped softly, so that the engine writes
// its state; after a restart the drive has a saved scan, and the resumed scan
// ends with what an uninterrupted scan finds.
void tst_ZelManager::deepScanSavedForLaterResumesAfterARestart() {
    const QString image = m_dir.filePath(QStringLiteral("later.img"));
    // 6 GiB makes the scan long enough to be saved part-way through.
    const qint64 size = 6144 * MiB;
    QVERIFY(makeImage(image, size, {0, 512 * MiB, size - 512}));
    const QList<DiskFacts> disks = {diskFacts(image, QStringLiteral("Later"), size)};
    useDisks(disks);
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    startScan(0, ScanModel::Advanced);
    // A first, uninterrupted scan gives the full set the resumed scan must match later.
    QCOMPARE(awaitFinish(finished, 120000), int(ZelManager::NoneError));
    const QSet<QString> whole = foundSet(m_manager->files());
    QVERIFY(whole.size() >= 3);
    cleanup();

    useDisks(disks);
    QSignalSpy finishedFirst(m_manager.get(), &ZelManager::taskFinished);
    QSignalSpy saved(m_manager.get(), &ZelManager::saveForLaterFinished);
    startScan(0, ScanModel::Advanced);
    // The save waits for more than a fifth of the progress, so a real part of the work is saved.
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->progress() > 0.2f, 60000);
    m_manager->saveForLater();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 60000);
    QCOMPARE(saved.first().at(0).toBool(), true);
    // The saved scan is unfinished: progress below 0.99 and fewer files than the full run.
    QVERIFY(m_manager->progress() < 0.99f);
    QVERIFY(foundSet(m_manager->files()).size() < whole.size());
    cleanup();

    useDisks(disks); // a restart
    // The new manager finds the saved scan in the database left by the previous one.
    QVERIFY(m_manager->existPendingTask(drive(0), ZelManager::ScanType, m_scanModel.get()));
    m_scanModel->setMode(ScanModel::Advanced);
    // loadPendingInfo puts the saved progress into the model before the resume.
    m_manager->loadPendingInfo(drive(0), m_scanModel.get());
    QVERIFY(m_scanModel->scanPendingProgress() > 0.2f);
    QSignalSpy finishedResumed(m_manager.get(), &ZelManager::taskFinished);
    m_manager->setDriveInfo(drive(0));
    // The second argument asks for the saved scan to be resumed rather than started anew.
    m_manager->startTask(m_scanModel.get(), true);
    QCOMPARE(awaitFinish(finishedResumed, 120000), int(ZelManager::NoneError));
    QCOMPARE(foundSet(m_manager->files()), whole);
}

// A scan that ended is saved; its list comes back without scanning again,
// and a discard leaves nothing to come back.
void tst_ZelManager::finishedScanListComesBack() {
    const QString image = m_dir.filePath(QStringLiteral("again.img"));
    QVERIFY(makeImage(image, 64 * MiB, {0, 32 * MiB}));
    useDisks({diskFacts(image, QStringLiteral("Again"), 64 * MiB)});
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    startScan(0, ScanModel::Advanced);
    QCOMPARE(awaitFinish(finished), int(ZelManager::NoneError));
    const QSet<QString> scanned = foundSet(m_manager->files());
    QVERIFY(!scanned.isEmpty());
    // The finished scan is saved asynchronously, so the check is retried until the saved task
    // appears.
    QTRY_VERIFY(m_manager->existPendingTask(drive(0), ZelManager::ScanType, m_scanModel.get()));

    // The found files are cleared while the saved scan stays, so the list can only come back from
    // the saved state.
    m_manager->reset(false, true);
    QVERIFY(m_manager->files().isEmpty());
    QSignalSpy loaded(m_manager.get(), &ZelManager::loadScanFileListFinished);
    m_manager->setCurrentModel(m_scanModel.get());
    m_manager->loadScanFileList();
    QTRY_COMPARE(loaded.size(), 1);
    QCOMPARE(loaded.first().at(0).toBool(), true);
    QCOMPARE(foundSet(m_manager->files()), scanned);
    QCOMPARE(m_manager->scanListController()->foundFiles(), int(scanned.size()));

    QSignalSpy discarded(m_manager.get(), &ZelManager::discardFinished);
    // After the discard there is no saved scan for the drive.
    m_manager->discardPending(drive(0), m_scanModel.get());
    QTRY_COMPARE(discarded.size(), 1);
    QVERIFY(!m_manager->existPendingTask(drive(0), ZelManager::ScanType, m_scanModel.get()));
}

// An erase saved for later is saved where it stopped; after a restart the
// drive has a saved erase, and the resumed erase leaves only zeros.
void tst_ZelManager::eraseSavedForLaterResumesAfterARestart() {
    const QString image = m_dir.filePath(QStringLiteral("erase.img"));
    const qint64 size = 64 * MiB;
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The image is filled with a non-zero byte, so an all-zero file at the end proves the
        // erase wrote everything.
        QVERIFY(file.write(QByteArray(size, '\x5a')) == size);
    }
    const QList<DiskFacts> disks = {diskFacts(image, QStringLiteral("Old stick"), size)};
    useDisks(disks);
    EraseModel erase;
    erase.setMode(EraseModel::Standard);
    erase.setPattern(EraseModel::ZeroFill);
    m_manager->setCurrentModel(&erase);
    m_manager->setDriveInfo(drive(0));
    QSignalSpy saved(m_manager.get(), &ZelManager::saveForLaterFinished);
    QSignalSpy finished(m_manager.get(), &ZelManager::taskFinished);
    m_manager->startTask(&erase);
    // The erase is paused and saved at once, before it can run to its end.
    m_manager->pauseTask(false);
    m_manager->saveForLater();
    QTRY_COMPARE(saved.size(), 1);
    QCOMPARE(saved.first().at(0).toBool(), true);
    QVERIFY(!m_manager->taskRunning());
    // Saving for later stops the task without a taskFinished.
    QVERIFY(finished.isEmpty());
    cleanup();

    useDisks(disks); // a restart
    QVERIFY(m_manager->existPendingTask(drive(0), ZelManager::EraseType, &erase));
    // The saved erase is not taken for a crash of the earlier run.
    QVERIFY(!drive(0)->crashed());
    QSignalSpy resumed(m_manager.get(), &ZelManager::taskFinished);
    m_manager->setCurrentModel(&erase);
    m_manager->setDriveInfo(drive(0));
    m_manager->startTask(&erase, true);
    // The resumed erase must run to its end without error and leave the whole image zero-filled.
    QCOMPARE(awaitFinish(resumed), int(ZelManager::NoneError));
    QFile file(image);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(size, '\0'));
}

void tst_ZelManager::unusableDatabaseIsToldOnce() {
    const QString database = m_dir.filePath(QStringLiteral("persistent.db3"));
    QFile::remove(database);
    {
        QFile garbage(database);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 8192 bytes of 'g' make a file the manager cannot use as a database.
        garbage.write(QByteArray(8192, 'g'));
    }
    // No disks are needed; only the database check at startup matters here.
    useDisks({});
    const QString movedAside = m_manager->takeMovedAsideDatabase();
    // The unusable file is moved aside under its own name plus ".bad-" and a suffix, and the moved
    // file still exists.
    QVERIFY(movedAside.startsWith(database + QStringLiteral(".bad-")));
    QVERIFY(QFile::exists(movedAside));
    // The moved-aside path is handed out once; a second call returns an empty string.
    QCOMPARE(m_manager->takeMovedAsideDatabase(), QString());
}

QTEST_MAIN(tst_ZelManager)
#include "tst_zelmanager.moc"
