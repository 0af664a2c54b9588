// Saved contexts end to end: an erase saved or killed part way and resumed in
// another process, a file erase resumed from its saved list, scans saved,
// discarded and loaded, and a deep scan resumed after another device's scan.
#include "erase/erasepattern.h"
#include "fakes/fakeerase.h"
#include "persistent/contextmanager.h"
#include "recover/linux/linuxenginecontrol.h"
#include "recover/zelscan.h"
#include "settings.h"
#include "taskend.h"
#include "testfiles.h"
#include "windowmessagereceiver.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 MiB = 1024 * 1024;
// Writes are counted in blocks of this size; the expected counts and offsets below are multiples
// of it.
constexpr qint64 Block = qint64(ZelErase::BlockSize);

// The system's devices, with every write recorded and, when asked, slowed.
class CountingPlatform : public DevicePlatform {
public:
    // Milliseconds slept before each write. It keeps the child's erase slow enough to be caught
    // between 40 % and the end.
    int delayMs = 0;

    // The erase writes on its own thread. The list is copied under the same mutex that writeAt
    // appends under, so the copy is consistent while writes go on.
    QList<qint64> writes() {
        QMutexLocker lock(&m_mutex);
        return m_writes;
    }
    std::unique_ptr<DeviceHandle> open(const QString &path, OpenMode mode,
                                       DeviceError &error) override {
        // Devices are opened by the system platform; a failed open passes through as null, with
        // its error left as the system platform set it.
        auto handle = systemDevicePlatform().open(path, mode, error);
        return handle ? std::make_unique<Handle>(*this, std::move(handle)) : nullptr;
    }
    int freeSpace(const QString &path, quint64 &bytes, DeviceError &error) override {
        return systemDevicePlatform().freeSpace(path, bytes, error);
    }

private:
    class Handle : public ForwardingHandle {
    public:
        Handle(CountingPlatform &platform, std::unique_ptr<DeviceHandle> inner)
            : ForwardingHandle(std::move(inner))
            , m_platform(platform) {}
        // Each call records its byte offset before sleeping and forwarding, so writes that fail
        // are counted too.
        qint64 writeAt(const void *buffer, qint64 length, qint64 offset) override {
            {
                QMutexLocker lock(&m_platform.m_mutex);
                m_platform.m_writes.append(offset);
            }
            // The sleep comes after the lock is released, so writes() is never held up by the
            // delay.
            QThread::msleep(m_platform.delayMs);
            return ForwardingHandle::writeAt(buffer, length, offset);
        }

    private:
        CountingPlatform &m_platform;
    };

    QMutex m_mutex;
    QList<qint64> m_writes;
};

// The record is built from the image path alone, so the child and the parent process build the
// same record for the same image.
DiskRecord imageDisk(const QString &image, qint64 size) {
    DiskRecord disk;
    disk.caption = QStringLiteral("Image");
    disk.serial = QFileInfo(image).fileName();
    disk.size = size;
    disk.deviceID = image;
    return disk;
}

// Whether every byte of the block is `value`.
bool blockIs(const QByteArray &image, qint64 block, char value) {
    // A block past the end of the image gives an empty array, which counts as matching any value.
    const QByteArray bytes = image.mid(block * Block, Block);
    return bytes.count(value) == bytes.size();
}

// What identifies a found file: offset, size and name.
using Found = QSet<QByteArray>;
// Each key is "location size path", for example "4096 5000 name", so two runs can be compared as
// sets whatever their order. The list's pointers are only read.
Found foundSet(const QList<FileDetail *> &files) {
    Found found;
    for (const FileDetail *file : files)
        found.insert(QByteArray::number(file->location) + ' ' + QByteArray::number(file->size) +
                     ' ' + file->path);
    return found;
}

} // namespace

class tst_ContextManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eraseResumesInNewProcess_data();
    void eraseResumesInNewProcess();
    void resumedFileEraseTakesSavedList();
    void failedSaveIsNeverReportedAsSaved();
    void discardThenRescanLeavesNoStaleFiles();
    void loadsEngineScanFirst();
    void deepScanResumesAfterAnotherScan();

private:
    // Builds an advanced engine scan of `image` that fills `files`. It uses the copied engine in
    // m_programDir, keeps the engine's data in `dataDir`, and uses the window title that runScan
    // listens on.
    std::unique_ptr<ZelScan> engineScan(const QString &image, const QString &dataDir,
                                        QList<FileDetail *> *files);
    // The default 2.0f is above any progress, so the scan is never stopped.
    int runScan(ZelScan &scan, float stopAt = 2.0f);

    // Holds the marker engine copied under the name QZR.dll. It serves as the program folder of
    // every engine scan.
    QTemporaryDir m_programDir;
};

void tst_ContextManager::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    // The organisation and application names give QSettings a store of its own, so the clear below
    // wipes only this program's settings.
    QCoreApplication::setOrganizationName(QStringLiteral("zel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_contextmanager"));
    QSettings settings;
    settings.clear();
    settings.setValue(Settings::FileTypeFilter, false); // the markers' ".mrk" is no known type
    // QZR_MARKER_ENGINE is the path of the marker engine, given at build time.
    QVERIFY(QFile::copy(QStringLiteral(QZR_MARKER_ENGINE),
                        m_programDir.filePath(QStringLiteral("QZR.dll"))));
}

void tst_ContextManager::eraseResumesInNewProcess_data() {
    QTest::addColumn<bool>("killed");
    QTest::newRow("saved for later") << false;
    QTest::newRow("killed after a periodic save") << true;
}

// A 64 MiB image erased with two verified passes is saved at about 40 % (by
// the user, or by the periodic save of a process then killed) and resumed in
// another process: the saved position is never ahead of what the image
// holds, the resume writes only the blocks from it on, and every byte ends 0.
void tst_ContextManager::eraseResumesInNewProcess() {
    QFETCH(bool, killed);
    constexpr qint64 Size = 64 * MiB;
    constexpr qint64 Blocks = Size / Block;
    // Two verified passes, first 0xFF and then zero, so a finished erase leaves every byte 0.
    const QList<ErasePass> passes{{FillFF, true}, {FillZero, true}};
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("persistent.db3"));
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    QByteArray random(Size, Qt::Uninitialized);
    // Random content with a fixed seed is neither all 0xFF nor all zero, so unwritten blocks stand
    // apart from erased ones.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(random.data()), Size / 4);
    QVERIFY(writeFile(image, random));
    const DiskRecord disk = imageDisk(image, Size);
    // The child writes one byte into this pipe once a periodic save has run without failing, and
    // the parent waits for it before killing.
    int saved[2];
    QVERIFY(pipe(saved) == 0);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Each failure has its own exit code: 2 for 40 % never reached, 3 for a failed periodic
        // save or pipe write, 4 for a child that was not killed, 5 for a failed save, 6 for a
        // flushed position behind 40 %.
        const int code = [&] {
            ZelPersistent persistent(database);
            ContextManager manager(persistent);
            CountingPlatform platform;
            platform.delayMs = 10;
            FakeEraseSystem system;
            ZelErase erase(nullptr, platform, system);
            manager.createEraseContext(disk, -1, 0, passes, QString(), false, {});
            // The context is created before applyTo so that the erase takes its passes from it.
            manager.applyTo(erase);
            erase.setDevice(image, quint64(Size));
            if (killed)
                erase.setFlushInterval(std::chrono::milliseconds(0));
            // The killed run saves every 50 ms. The other run waits an hour, so only its explicit
            // saveNow saves.
            manager.startAutoSave(&erase, killed ? 50 : 3600000);
            // The spy exists before the erase starts, so no failed periodic save is missed.
            QSignalSpy failed(&manager, &ContextManager::autoSaveFailed);
            erase.start();
            if (!QTest::qWaitFor([&] { return erase.progress() >= 0.4f; }, 60000))
                return 2;
            if (killed) {
                // The periodic save runs at least once from here on.
                QTest::qWait(120);
                const char done = failed.isEmpty() ? 1 : 0;
                if (!done || write(saved[1], &done, 1) != 1)
                    return 3;
                // The parent kills the child during this wait; reaching return 4 means the kill
                // never came.
                QTest::qWait(60000); // killed meanwhile
                return 4;
            }
            erase.stop(true);
            manager.setRemainingTime(12);
            // The saved position must be at least 40 %, the point the parent checks against.
            if (erase.flushedPosition().progress < 0.4f)
                return 6;
            return manager.saveNow(false) ? 0 : 5;
        }();
        // _exit ends the child at once. Returning would unwind into the test function and run the
        // destructor of its copy of `dir`, which would delete the parent's image and database.
        _exit(code);
    }
    // The parent closes its copy of the write end, so a child that exits without writing gives end
    // of file instead of a read that blocks forever.
    close(saved[1]);
    if (killed) {
        char done = 0;
        QCOMPARE(read(saved[0], &done, 1), 1);
        // SIGKILL allows no cleanup, so the child dies as in a crash and only the last periodic
        // save holds its progress.
        kill(child, SIGKILL);
    }
    close(saved[0]);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    if (killed)
        QVERIFY(WIFSIGNALED(status));
    else
        QCOMPARE(WEXITSTATUS(status), 0);

    ZelPersistent persistent(database);
    ContextManager manager(persistent);
    // `crashed` starts as the opposite of the expected value, so the comparison proves that
    // hasPendingErase set it.
    bool crashed = !killed;
    QVERIFY(manager.hasPendingErase(disk, -1, 0, &crashed));
    QCOMPARE(crashed, killed);
    const ContextErase *context = manager.resumeEraseContext(disk, -1, 0);
    QVERIFY(context);
    // Progress covers both passes: the erase stopped at 40 % or later, and below 90 % leaves it
    // unfinished.
    QVERIFY2(context->progress >= 0.4f && context->progress < 0.9f,
             qPrintable(QString::number(context->progress)));
    if (!killed)
        QCOMPARE(context->taskEstimatedTime, 12);
    // 0 means the erase stopped during the 0xFF pass, 1 during the zero pass.
    const int pass = context->patternsFinished;
    const qint64 block = qint64(context->blockOffset());
    QCOMPARE(context->taskOffset, quint64(block * Block));
    // Never ahead: the blocks before the saved one hold their pass's bytes.
    const QByteArray before = readFile(image);
    // Blocks before the saved one must each be wholly 0xFF or wholly 0, and all 0 in the second
    // pass. Later blocks are checked only in the second pass, where the first pass has written
    // them all. For example, with pass 0 and block 100, blocks 0 to 99 are checked and the rest
    // may still be random.
    for (qint64 b = 0; b < Blocks; ++b) {
        if (pass == 1 || b < block)
            QVERIFY2(blockIs(before, b, '\xff') || blockIs(before, b, '\0'),
                     qPrintable(QString::number(b)));
        if (pass == 1 && b < block)
            QVERIFY(blockIs(before, b, '\0'));
    }

    // A fresh platform records only the resumed writes.
    CountingPlatform platform;
    FakeEraseSystem system;
    ZelErase erase(nullptr, platform, system);
    manager.applyTo(erase);
    erase.setDevice(image, quint64(Size));
    QCOMPARE(runTaskToEnd(erase, 120000, 999), 0);
    const QList<qint64> writes = platform.writes();
    // Expected writes: the rest of the current pass plus each later pass in full. With pass 0 and
    // block 100 that is 2 × Blocks − 100; with pass 1, Blocks − 100. Verification reads are not
    // writes, so they are not counted.
    QCOMPARE(writes.size(), (2 - pass) * Blocks - block);
    // The resume starts at the saved block, not at the start of the image.
    QCOMPARE(writes.first(), block * Block);
    QCOMPARE(readFile(image), QByteArray(Size, '\0'));
    manager.finishTask();
}

// A resumed file erase works from the saved list; a saved file that no
// longer lies on the chosen volume is refused and left as it is.
void tst_ContextManager::resumedFileEraseTakesSavedList() {
    QTemporaryDir dir;
    // The mount root of the temporary folder's file system is used as the chosen volume's name.
    const QString volumeRoot = QStorageInfo(dir.path()).rootPath();
    QString elsewhere;
    // Uses the first writable candidate on another file system; a file there lies off the chosen
    // volume.
    for (const QString &candidate : {QStringLiteral("/dev/shm"), QStringLiteral("/run"),
                                     QDir::homePath(), QStringLiteral("/var/tmp")}) {
        const QStorageInfo storage(candidate);
        if (storage.isValid() && storage.rootPath() != volumeRoot &&
            QFileInfo(candidate).isWritable()) {
            elsewhere = candidate;
            break;
        }
    }
    if (elsewhere.isEmpty())
        QSKIP("no writable folder on another file system");
    QTemporaryDir other(elsewhere + QStringLiteral("/zel-XXXXXX"));
    QVERIFY(other.isValid());
    // Only the middle file lies on the other file system.
    const QStringList files{dir.filePath("a.txt"), other.filePath("moved.txt"),
                            dir.filePath("b.txt")};
    for (const QString &file : files)
        QVERIFY(writeFile(file, QByteArray(5000, 'k')));
    DiskRecord disk = imageDisk(QStringLiteral("/dev/zeltest"), 1 << 30);
    VolumeRecord volume;
    volume.name = volumeRoot;
    volume.path = QStringLiteral("/dev/zeltest1");
    disk.volumes.append(volume);

    ZelPersistent persistent(dir.filePath(QStringLiteral("persistent.db3")));
    ContextManager manager(persistent);
    // A files-mode erase context that carries the three-file list.
    manager.createEraseContext(disk, 0, ContextErase::FilesMode, {{FillZero, false}}, QString(),
                               false, files);
    QVERIFY(manager.saveNow(false));
    // The task is ended after saving, so the resume below must read the list back from the
    // database.
    manager.finishTask();

    QVERIFY(manager.resumeEraseContext(disk, 0, ContextErase::FilesMode));
    FakeEraseSystem system;
    // The real platform is used because the files are really erased.
    ZelErase erase(nullptr, systemDevicePlatform(), system);
    manager.applyTo(erase);
    // The refused file makes the whole erase end with OpenFailed. The two files on the volume are
    // still erased and removed, and all three stay listed with the refused one marked.
    QCOMPARE(runTaskToEnd(erase, 60000, 999), int(ZelErase::OpenFailed));
    QVERIFY(!QFile::exists(files[0]) && !QFile::exists(files[2]));
    QCOMPARE(readFile(files[1]), QByteArray(5000, 'k'));
    QCOMPARE(erase.items().size(), 3);
    QCOMPARE(erase.items()[1].status, int(ZelErase::StatusOpenFailed));
}

// With a database that cannot be written, every save says so, the periodic
// one by its signal.
void tst_ContextManager::failedSaveIsNeverReportedAsSaved() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("persistent.db3"));
    // A folder at the database path means the database cannot be opened or written.
    QVERIFY(QDir().mkdir(database));
    ZelPersistent persistent(database);
    ContextManager manager(persistent);
    const DiskRecord disk = imageDisk(QStringLiteral("/dev/zeltest"), 1 << 30);
    manager.createEraseContext(disk, -1, 0, {{FillZero, false}}, QString(), false, {});
    QVERIFY(!manager.saveNow(false));
    QSignalSpy failed(&manager, &ContextManager::autoSaveFailed);
    manager.autoSaveContext();
    // One call to autoSaveContext gives exactly one failure signal.
    QCOMPARE(failed.size(), 1);
    FileDetail file;
    QVERIFY(!manager.storeScanContext(disk, -1, 0, 0.5f, {&file}, false));
    QVERIFY(!manager.saveFileList(disk, -1, {&file}));
}

// A discarded scan leaves nothing behind: the next one saved for the device
// loads with its own files only.
void tst_ContextManager::discardThenRescanLeavesNoStaleFiles() {
    QTemporaryDir dir;
    ZelPersistent persistent(dir.filePath(QStringLiteral("persistent.db3")));
    ContextManager manager(persistent);
    const DiskRecord disk = imageDisk(QStringLiteral("/dev/zeltest"), 1 << 30);
    // Allocates `count` FileDetails named name0, name1 and so on; the caller deletes them once
    // they are stored.
    const auto listOf = [](const QByteArray &name, int count) {
        QList<FileDetail *> files;
        for (int i = 0; i < count; ++i) {
            files.append(new FileDetail);
            files.last()->path = name + QByteArray::number(i);
        }
        return files;
    };
    const QList<FileDetail *> stale = listOf("stale", 300);
    QVERIFY(manager.storeScanContext(disk, -1, 0, 1.0f, stale, false));
    QVERIFY(manager.saveFileList(disk, -1, stale));
    qDeleteAll(stale);
    QVERIFY(manager.hasPendingScan(disk, -1));
    QVERIFY(manager.discardScan(disk, -1));
    QVERIFY(!manager.hasPendingScan(disk, -1));
    // After discarding, nothing loads for the device, even though 300 files had been saved for it.
    QVERIFY(!manager.loadScanContext(disk, -1, 0, true));

    const QList<FileDetail *> fresh = listOf("fresh", 7);
    QVERIFY(manager.storeScanContext(disk, -1, 0, 1.0f, fresh, false));
    qDeleteAll(fresh);
    const auto context = manager.loadScanContext(disk, -1, 0, true);
    QVERIFY(context);
    QCOMPARE(context->files.size(), 7);
    for (const FileDetail *file : context->files)
        QVERIFY(file->path.startsWith("fresh"));
    // Counts the file_info rows directly. Seven proves the stale rows are gone from the table, not
    // just skipped when loading.
    const int rows = persistent.withConnection([](QSqlDatabase &database) {
        QSqlQuery query(database);
        return query.exec("SELECT COUNT(*) FROM file_info") && query.next() ? query.value(0).toInt()
                                                                            : -1;
    });
    QCOMPARE(rows, 7);
}

// A scan of any mode loads the saved engine scan of the device before a fast
// one; a smart scan loads only an engine scan.
void tst_ContextManager::loadsEngineScanFirst() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Logs")));
    ZelPersistent persistent(dir.filePath(QStringLiteral("persistent.db3")));
    ContextManager manager(persistent);
    const DiskRecord disk = imageDisk(dir.filePath(QStringLiteral("disk.img")), 1 << 30);
    FileDetail file;
    file.path = "fast.txt";
    QVERIFY(manager.storeScanContext(disk, -1, 0, 1.0f, {&file}, false));
    // Mode 0 loads the saved fast scan; mode 2, the smart scan, loads nothing while only a fast
    // scan is saved.
    QCOMPARE(manager.loadScanContext(disk, -1, 0, false)->type, int(ContextScan::FastType));
    QVERIFY(!manager.loadScanContext(disk, -1, 2, false));

    // The first 32 bytes of the image's absolute path, zero-padded (or cut off) to 32, are written
    // as the engine's data file for this device before the engine scan is stored.
    QByteArray header = QFileInfo(disk.deviceID).absoluteFilePath().toUtf8().left(32);
    header.resize(32, '\0');
    QVERIFY(writeFile(dir.filePath(QStringLiteral("Logs/qzr.dat")), header));
    QVERIFY(manager.storeScanContext(disk, -1, 1, 1.0f, {}, true));
    // With an engine scan saved, every mode loads it instead of the fast one.
    for (int mode : {0, 1, 2})
        QCOMPARE(manager.loadScanContext(disk, -1, mode, false)->type,
                 int(ContextScan::EngineType));
}

std::unique_ptr<ZelScan> tst_ContextManager::engineScan(const QString &image,
                                                        const QString &dataDir,
                                                        QList<FileDetail *> *files) {
    // The scanner is created without a file system and is given a factory for the Linux engine
    // control.
    std::unique_ptr<ZelScan> scan(
        createScanner(FileSystemNone, true, [] { return std::make_unique<LinuxEngineControl>(); }));
    scan->setOperation(ZelScan::OperationScan);
    scan->setMode(ZelScan::Advanced);
    scan->setDevicePath(image);
    scan->setFiles(files);
    scan->setEngineFolders(m_programDir.path(), dataDir);
    // The same per-instance title that runScan binds, so the engine's messages reach this scan.
    scan->setEngineWindowTitle(
        WindowMessageReceiver::instanceTitle(QStringLiteral("tst_contextmanager")));
    return scan;
}

// Runs the scan to its end; with `stopAt`, stops it softly once its progress
// has reached that. Its code, or 999 when it did not end.
int tst_ContextManager::runScan(ZelScan &scan, float stopAt) {
    // Binds a receiver for the engine's messages for this run; 998 means the title could not be
    // bound.
    WindowMessageReceiver receiver;
    if (!receiver.bind(WindowMessageReceiver::instanceTitle(QStringLiteral("tst_contextmanager"))))
        return 998;
    // DirectConnection hands each message straight to the scan in the receiver's thread.
    connect(&receiver, &WindowMessageReceiver::messageReceived, &scan, &ZelScan::onEngineMessage,
            Qt::DirectConnection);
    // TaskEnd exists before start, so an early end is still caught.
    TaskEnd end(scan);
    scan.start();
    if (stopAt <= 1.0f) {
        // 997 when the progress never reaches `stopAt` within two minutes, or when the scan ended
        // before it could be stopped.
        if (!QTest::qWaitFor([&] { return scan.progress() >= stopAt || end.count() > 0; },
                             120000) ||
            end.count() > 0)
            return 997;
        scan.stop(false);
    }
    // Waits for both the end report and the scan's thread; 999 when either takes over two minutes.
    return end.wait(120000) && scan.wait(QDeadlineTimer(120000)) ? end.code() : 999;
}

// A deep scan stopped at 30 % or later and saved, then another image scanned,
// then the first resumed, finds what an uninterrupted scan finds.
void tst_ContextManager::deepScanResumesAfterAnotherScan() {
    QTemporaryDir data;
    QVERIFY(QDir(data.path()).mkpath(QStringLiteral("Logs")));
    // A sparse image of 1 GiB: only the marker blocks take space.
    constexpr qint64 Size = 1024 * MiB;
    const QString first = data.filePath(QStringLiteral("a.img"));
    const QString second = data.filePath(QStringLiteral("b.img"));
    QFile sparse(first);
    QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(Size));
    sparse.close();
    // One marker every 16 MiB, 4096 bytes in, numbered 600 plus the offset in MiB (offset 32 MiB
    // gives marker 632): 64 markers in all, hence at least 64 found below.
    for (qint64 offset = 0; offset < Size; offset += 16 * MiB)
        QVERIFY(writeAt(first, offset + 4096, marker(600 + offset / MiB)));
    // The second image has 4 MiB and a single marker at 1 MiB.
    QVERIFY(writeAt(second, 0, QByteArray(4 * MiB, '\0')));
    QVERIFY(writeAt(second, MiB, marker(700)));

    QList<FileDetail *> whole;
    auto cleanup = qScopeGuard([&] { qDeleteAll(whole); });
    // An uninterrupted scan of the first image gives the expected set.
    QCOMPARE(runScan(*engineScan(first, data.path(), &whole)), 0);
    const Found expected = foundSet(whole);
    QVERIFY(expected.size() >= 64);

    ZelPersistent persistent(data.filePath(QStringLiteral("persistent.db3")));
    ContextManager manager(persistent);
    const DiskRecord diskA = imageDisk(first, Size);
    const DiskRecord diskB = imageDisk(second, 4 * MiB);
    QList<FileDetail *> part;
    auto scan = engineScan(first, data.path(), &part);
    QCOMPARE(runScan(*scan, 0.3f), 0);
    QVERIFY2(scan->progress() < 1.0f, "the scan ended before it could be stopped");
    // The stopped scan is stored with its engine state and found fewer files than the full one.
    QVERIFY(manager.storeScanContext(diskA, -1, 1, scan->progress(), part, true));
    QVERIFY(foundSet(part).size() < expected.size());
    qDeleteAll(part);

    QList<FileDetail *> other;
    // Another image is scanned in the same data folder, between the stop and the resume.
    QCOMPARE(runScan(*engineScan(second, data.path(), &other)), 0);
    QVERIFY(manager.storeScanContext(diskB, -1, 1, 1.0f, other, true));
    qDeleteAll(other);

    // The first image's saved engine state is restored before its resume.
    QCOMPARE(manager.restoreEngineState(diskA, -1), ZelPersistent::EngineState::Restored);
    QList<FileDetail *> resumed;
    auto resume = engineScan(first, data.path(), &resumed);
    resume->setResumeScan(true);
    QCOMPARE(runScan(*resume), 0);
    // The resumed scan finds exactly what the uninterrupted one found.
    QCOMPARE(foundSet(resumed), expected);
    QVERIFY(manager.storeScanContext(diskA, -1, 1, resume->progress(), resumed, true));
    qDeleteAll(resumed);

    const auto saved = manager.loadScanContext(diskA, -1, 1, true, false);
    QVERIFY(saved);
    QCOMPARE(foundSet(saved->files), expected);
    // Once the finished scan has been stored, no engine state is left to restore for the first
    // image.
    QCOMPARE(manager.restoreEngineState(diskA, -1), ZelPersistent::EngineState::Missing);
}

QTEST_GUILESS_MAIN(tst_ContextManager)
#include "tst_contextmanager.moc"
