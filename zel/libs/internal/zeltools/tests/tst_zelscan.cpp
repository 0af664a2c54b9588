// The scan task: engine-driven scans with the real engine program (with the
// tests' marker detectors), and recoveries with a stand-in engine.
#include "recover/enginecontrol.h"
#include "recover/linux/linuxenginecontrol.h"
#include "recover/zelscan.h"
#include "settings.h"
#include "taskend.h"
#include "testfiles.h"
#include "windowmessagereceiver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Tests the ZelScan task through its setters, start, stop, pause and result signals. Scans run the
// engine program copied into a temporary program folder against images built with writeAt and
// marker, then check the found files, progress, engine logs and which engine processes remain.
// Recoveries use FakeEngine, which records each start and writes the batch files itself, or
// FakeFastScanner, which writes file contents directly, so batching, naming, path handling and
// space checks can be checked without the real program. Each test sets the operation, mode,
// device, file list and folders before start, waits through TaskEnd, and frees the FileDetail
// objects it allocated.
constexpr qint64 MiB = 1024 * 1024;

// Stands in for the engine program: records each start and, for a batch,
// writes the listed files (those whose name holds "fail" stay short). It can
// also refuse to start, end in error, and leave a results file of its own.
class FakeEngine : public EngineControl {
public:
    // Argument lists of every start call, in order; the tests read index 2 for the mode flag and
    // index 4 for the batch count.
    QList<QStringList> starts;
    // Message types passed to sendMessage, in call order.
    QList<int> messages;
    // When false, start still records the call but reports failure, as an engine that cannot be
    // launched.
    bool startable = true;
    // Returned by exitedCleanly; false makes every run look as if the engine ended in error.
    bool clean = true;
    QString results; // copied to Logs/qzr.dat by a scan

    // Reporting no engine and killing nothing keeps these tests away from the real process table.
    bool isEngineRunning() override { return false; }
    void killEngines() override {}
    // The arguments are recorded before the startable check, so a refused start is still counted.
    // A flag beginning "-b" writes the batch whose list file is argument 3, relative to workDir,
    // with the count from argument 4; a flag beginning "-s" copies results into the logs folder
    // when it is set.
    bool start(const QString &, const QStringList &arguments, const QString &workDir) override {
        starts.append(arguments);
        if (!startable)
            return false;
        if (arguments.value(2).startsWith(QLatin1String("-b")))
            writeBatch(workDir + QLatin1Char('/') + arguments.value(3), arguments.value(4).toInt());
        if (arguments.value(2).startsWith(QLatin1String("-s")) && !results.isEmpty())
            QFile::copy(results, workDir + QStringLiteral("/Logs/qzr.dat"));
        return true;
    }
    bool waitForExit(int) override { return true; }
    bool exitedCleanly() const override { return clean; }
    void sendMessage(int type) override { messages.append(type); }
    qint64 availableMemory() override { return -1; }

    // Reads the list as records: a little-endian 16-bit path length, the UTF-8 path, 8 bytes
    // skipped, a 64-bit size, then 8 more bytes. For a 10-byte path the size lies at bytes 20 to
    // 27 and the next record starts at 36. A failed QVERIFY returns from this helper, ending the
    // batch early.
    static void writeBatch(const QString &listPath, int count) {
        QFile list(listPath);
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QByteArray data = list.readAll();
        qsizetype at = 0;
        for (int k = 0; k < count; ++k) {
            const int length = qFromLittleEndian<qint16>(data.constData() + at);
            const QString path = QString::fromUtf8(data.mid(at + 2, length));
            const qint64 size = qFromLittleEndian<qint64>(data.constData() + at + 2 + length + 8);
            at += 2 + length + 24;
            QFile out(path);
            QVERIFY2(out.open(QIODevice::WriteOnly), qPrintable(path));
            // A name holding "fail" gets one byte fewer than its size, e.g. fail.txt of 5 bytes is
            // written as 4, so the task meets a short file.
            out.write(QByteArray(path.contains(QLatin1String("fail")) ? size - 1 : size, 'x'));
        }
    }
};

// A fast-mode scanner whose files are runs of one byte; those whose name
// holds "short" come out one byte short.
class FakeFastScanner : public ZelScan {
public:
    // The engine is owned by ZelScan; fast recovery here never starts it.
    FakeFastScanner()
        : ZelScan(std::make_unique<FakeEngine>()) {}

protected:
    // Empty loading, scanning and extraction leave recoverFile's writes as the only work.
    bool loadData() override { return true; }
    void scan() override {}
    void extract() override {}
    // Returns 0 only when every byte was written, else FileNotWritten. "short.txt" of 1000 bytes
    // is written as 999 'r' bytes and fails here; a complete write can still fail later, when the
    // file is closed.
    int recoverFile(FileDetail *file, QFile &target, int) override {
        const qint64 size = qint64(file->size) - (file->path.contains("short") ? 1 : 0);
        return target.write(QByteArray(size, 'r')) == size ? 0 : int(FileNotWritten);
    }
};

// Allocates a FileDetail with the selected flag set; the caller owns it and frees it with
// qDeleteAll.
FileDetail *selectedFile(const QByteArray &path, quint64 size) {
    auto *file = new FileDetail;
    file->path = path;
    file->size = size;
    file->flags = FileDetail::SelectedFlag | 10;
    return file;
}

// An xorshift64 generator with a fixed seed, so every run builds the same image, and its blocks
// are not runs of zeros the way the appended empty tail is.
QByteArray randomBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 state = 88172645463325252ULL;
    for (char &c : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = char(state);
    }
    return bytes;
}

} // namespace

// Each private slot is one test. m_programDir holds the engine copy installed in initTestCase and
// shared by every test that starts the real program.
class tst_ZelScan : public QObject {
    Q_OBJECT

    QTemporaryDir m_programDir;

    // A program folder whose QZR.dll is the engine with the marker detectors.
    bool installEngine() {
        // Copies only when no copy exists, so repeated calls reuse the one install; the source is
        // the path the QZR_MARKER_ENGINE macro gives.
        const QString engine = m_programDir.filePath(QStringLiteral("QZR.dll"));
        return QFile::exists(engine) || QFile::copy(QStringLiteral(QZR_MARKER_ENGINE), engine);
    }

    // Builds a scan with a LinuxEngineControl factory and the shared program folder. dataDir is
    // where the engine's Logs folder appears with qzr.cfg, qzr.dat, qzr.log and qzr.stt. Found
    // files are appended to *files, which the caller must free.
    std::unique_ptr<ZelScan> engineScan(const QString &image, const QString &dataDir, int mode,
                                        QList<FileDetail *> *files) {
        std::unique_ptr<ZelScan> scan(
            createScanner(2, true, [] { return std::make_unique<LinuxEngineControl>(); }));
        scan->setOperation(ZelScan::OperationScan);
        scan->setMode(mode);
        scan->setDevicePath(image);
        scan->setFiles(files);
        scan->setEngineFolders(m_programDir.path(), dataDir);
        // A default title from instanceTitle; the side-by-side test replaces it with one per scan.
        scan->setEngineWindowTitle(
            WindowMessageReceiver::instanceTitle(QStringLiteral("tst_zelscan")));
        return scan;
    }

    // A sparse image far too long to be scanned within a test.
    static QString endlessImage(const QTemporaryDir &dir) {
        // resize to 64 GiB creates the file without writing its contents, so a scan of it cannot
        // finish during the test.
        const QString image = dir.filePath(QStringLiteral("endless.bin"));
        QFile file(image);
        // An empty string signals failure; callers check it with isEmpty.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64LL * 1024 * MiB))
            return {};
        return image;
    }

    // The engines started by this test program (its children).
    static QList<qint64> ownEngines() {
        QList<qint64> pids;
        // Matching the parent pid keeps engines of other programs and detached engines out of the
        // count.
        for (const auto &engine : LinuxEngineControl::engineProcesses()) {
            if (engine.parentPid == QCoreApplication::applicationPid())
                pids.append(engine.pid);
        }
        return pids;
    }

    // True while pid is still listed among engine processes; used to see whether a kill took
    // effect.
    static bool isEngine(qint64 pid) {
        for (const auto &engine : LinuxEngineControl::engineProcesses()) {
            if (engine.pid == pid)
                return true;
        }
        return false;
    }

    // An advanced recovery of `files` from a small image in `data`.
    void setUpRecovery(ZelScan &recovery, QList<FileDetail *> &files, const QTemporaryDir &data) {
        // 4096 zero bytes give the device path a real file; what is recovered comes from the
        // engine's batch writes.
        const QString device = data.filePath(QStringLiteral("device.img"));
        QVERIFY(writeAt(device, 0, QByteArray(4096, '\0')));
        recovery.setOperation(ZelScan::OperationRecover);
        recovery.setMode(ZelScan::Advanced);
        recovery.setDevicePath(device);
        recovery.setFiles(&files);
        recovery.setEngineFolders(m_programDir.path(), data.path());
    }

    // Waits for the task's end, then for its thread: `end` is told from that
    // thread and must outlive the emission.
    static bool awaitEnd(ZelScan &scan, TaskEnd &end, int timeoutMs) {
        // Each wait gets the full timeout, so the total can reach twice timeoutMs. Waiting for the
        // thread after the end signal keeps the task object from being destroyed while its thread
        // still runs.
        return end.wait(timeoutMs) && scan.wait(QDeadlineTimer(timeoutMs));
    }

    // TaskEnd is built before start so an early end is not missed. On timeout 999 is returned, a
    // code no test expects, so a hang fails the comparison.
    static int runToEnd(ZelScan &scan, int timeoutMs = 120000) {
        TaskEnd end(scan);
        scan.start();
        return awaitEnd(scan, end, timeoutMs) ? end.code() : 999;
    }

private slots:
    void initTestCase() {
        // Test mode moves standard paths to a test location; clear drops values left by earlier
        // runs.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("zel-tests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_zelscan"));
        QSettings settings;
        settings.clear();
        settings.setValue(Settings::FileTypeFilter, false); // the markers' ".mrk" is no known type
        settings.setValue(Settings::EnableLog, true);
        // If this fails no test function runs, since every engine-driven test needs the program
        // copy.
        QVERIFY(installEngine());
    }

    void advancedScanReadsTheEngineResults() {
        QTemporaryDir data;
        const QString image = data.filePath(QStringLiteral("image.bin"));
        // A 4 MiB zero image with markers at the start, at 1 MiB and 512 bytes before the end.
        QVERIFY(writeAt(image, 0, QByteArray(4 * MiB, '\0')));
        for (qint64 offset : {qint64(0), 1 * MiB, 4 * MiB - 512})
            QVERIFY(writeAt(image, offset, marker(600)));
        QList<FileDetail *> files;
        auto scan = engineScan(image, data.path(), ZelScan::Advanced, &files);
        QSignalSpy found(scan.get(), &ZelScan::fileFound);
        QCOMPARE(runToEnd(*scan), 0);
        // Three markers are expected to give six entries, and fileFound to fire once per entry.
        QCOMPARE(files.size(), 6);
        QCOMPARE(found.size(), 6);
        QCOMPARE(files[0]->path, QByteArray("FileMARK-0000.mrk"));
        QCOMPARE(files[0]->size, quint64(600));
        // The last entry lies at the offset where the last marker was written.
        QCOMPARE(files[5]->location, quint64(4 * MiB - 512));
        QCOMPARE(files[5]->deleted, quint8(1));
        QCOMPARE(files[5]->integrity(), 10);
        // A finished scan reports progress of exactly 1.
        QCOMPARE(scan->progress(), 1.0f);
        qDeleteAll(files);
    }

    // With the setting "ftf" on, the markers (an unknown type) are left out
    // and counted; setAllTypes keeps them without touching the setting.
    void typeFilterCountsWhatItLeavesOut() {
        // The guard puts the setting back to false even when a failed check returns early.
        QSettings().setValue(QStringLiteral("ftf"), true);
        auto restore = qScopeGuard([] { QSettings().setValue(QStringLiteral("ftf"), false); });
        QTemporaryDir data;
        const QString image = data.filePath(QStringLiteral("image.bin"));
        QVERIFY(writeAt(image, 0, QByteArray(2 * MiB, '\0')));
        QVERIFY(writeAt(image, 1 * MiB, marker(600)));
        int markers = -1;
        // The true pass runs first so markers holds the count the filtered pass must report.
        for (bool allTypes : {true, false}) {
            QList<FileDetail *> files;
            auto cleanup = qScopeGuard([&] { qDeleteAll(files); });
            auto scan = engineScan(image, data.path(), ZelScan::Advanced, &files);
            scan->setAllTypes(allTypes);
            QCOMPARE(runToEnd(*scan), 0);
            if (allTypes) {
                markers = int(files.size());
                QVERIFY(markers > 0);
                QCOMPARE(scan->filteredOut(), 0);
            } else {
                QCOMPARE(files.size(), 0);
                QCOMPARE(scan->filteredOut(), markers);
            }
        }
        // The setting still reads true, so setAllTypes changed only this task.
        QCOMPARE(QSettings().value(QStringLiteral("ftf")).toBool(), true);
    }

    void smartModeFallsBackUnlessWorthIt_data() {
        QTest::addColumn<int>("emptyBlocks");
        QTest::addColumn<bool>("candidate");
        // 5 of 50 blocks empty is 10 percent and 6 is 12 percent; only the first row is expected
        // to fall back.
        QTest::newRow("10 percent empty") << 5 << false;
        QTest::newRow("12 percent empty") << 6 << true;
    }
    void smartModeFallsBackUnlessWorthIt() {
        QFETCH(int, emptyBlocks);
        QFETCH(bool, candidate);
        QTemporaryDir data;
        // 50 blocks of 1 MiB; the last `emptyBlocks` are zeros.
        const QString image = data.filePath(QStringLiteral("image.bin"));
        // Random data fills the first 50 - emptyBlocks MiB, e.g. 45 MiB, and zeros fill the rest.
        QVERIFY(writeAt(image, 0, randomBytes((50 - emptyBlocks) * MiB)));
        QVERIFY(writeAt(image, (50 - emptyBlocks) * MiB, QByteArray(emptyBlocks * MiB, '\0')));
        // The marker lies inside the random part, so it does not change the count of empty blocks.
        QVERIFY(writeAt(image, 2 * MiB, marker(512)));
        QList<FileDetail *> files;
        auto scan = engineScan(image, data.path(), ZelScan::Smart, &files);
        QSignalSpy notCandidate(scan.get(), &ZelScan::smartNotCandidate);
        QCOMPARE(runToEnd(*scan), 0);
        // A fallback emits smartNotCandidate once and the engine config records SmartAnalyze;
        // otherwise it records SmartScan.
        QCOMPARE(notCandidate.size(), candidate ? 0 : 1);
        QFile config(data.filePath(QStringLiteral("Logs/qzr.cfg")));
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QByteArray text = config.readAll();
        QCOMPARE(text.contains("Mode: SmartScan\r\n"), candidate);
        QCOMPARE(text.contains("Mode: SmartAnalyze\r\n"), !candidate);
        // The one marker gives two entries in either mode.
        QCOMPARE(files.size(), 2);
        qDeleteAll(files);
    }

    void stopKillsTheEngine() {
        QTemporaryDir data;
        const QString image = endlessImage(data);
        QVERIFY(!image.isEmpty());
        QList<FileDetail *> files;
        auto scan = engineScan(image, data.path(), ZelScan::Advanced, &files);
        TaskEnd end(*scan);
        scan->start();
        // Stopping only after a child engine exists makes the stop meet a running engine.
        QTRY_VERIFY_WITH_TIMEOUT(!ownEngines().isEmpty(), 10000);
        // stop(true) is expected to end with ResultStopped, no child engine and no files, unlike
        // stop(false) below, which ends with ResultOk.
        scan->stop(true);
        QVERIFY(awaitEnd(*scan, end, 30000));
        QCOMPARE(end.code(), int(ZelScan::ResultStopped));
        QVERIFY(ownEngines().isEmpty());
        QVERIFY(files.isEmpty());
    }

    // Two scans at once, each with its own engine, run token and progress
    // window: starting the second leaves the first engine alone, a stop ends
    // only the engine it is meant for, and progress reaches only its own task.
    void twoScansSideBySide() {
        // Members are destroyed in reverse order, so end goes before the scan it watches, and the
        // receiver connected to the scan goes before the scan.
        struct Side {
            QTemporaryDir data;
            QList<FileDetail *> files;
            std::unique_ptr<ZelScan> scan;
            WindowMessageReceiver receiver;
            QList<int> heard;
            std::unique_ptr<TaskEnd> end;
        } sides[2];
        for (int k = 0; k < 2; ++k) {
            Side &side = sides[k];
            const QString image = endlessImage(side.data);
            QVERIFY(!image.isEmpty());
            side.scan = engineScan(image, side.data.path(), ZelScan::Advanced, &side.files);
            const QString title =
                WindowMessageReceiver::instanceTitle(QStringLiteral("tst_zelscan-%1").arg(k));
            side.scan->setEngineWindowTitle(title);
            QVERIFY(side.receiver.bind(title));
            // DirectConnection hands each message to the scan in the thread that emits it.
            connect(&side.receiver, &WindowMessageReceiver::messageReceived, side.scan.get(),
                    &ZelScan::onEngineMessage, Qt::DirectConnection);
            connect(&side.receiver, &WindowMessageReceiver::messageReceived, this,
                    [&side](int type, int, const QByteArray &payload) {
                        if (type == zelwire::MessageProgress)
                            side.heard.append(qFromLittleEndian<qint32>(payload.constData()));
                    });
            side.end = std::make_unique<TaskEnd>(*side.scan);
            side.scan->start();
            // Waiting for progress before starting the next side makes sure the first engine is
            // running when the second one starts.
            QTRY_VERIFY_WITH_TIMEOUT(side.scan->progress() > 0, 30000);
        }
        QCOMPARE(ownEngines().size(), 2);

        sides[0].scan->stop(false);
        QVERIFY(awaitEnd(*sides[0].scan, *sides[0].end, 60000));
        QCOMPARE(sides[0].end->code(), int(ZelScan::ResultOk));
        // No end on side 1, and its progress keeps arriving after side 0 stopped, shows the stop
        // reached only side 0's engine.
        QCOMPARE(sides[1].end->count(), 0);
        const int before = sides[1].heard.size();
        QTRY_VERIFY_WITH_TIMEOUT(sides[1].heard.size() > before, 10000);
        // Only side 1's engine is still a child of this process.
        QCOMPARE(ownEngines().size(), 1);

        sides[1].scan->stop(false);
        QVERIFY(awaitEnd(*sides[1].scan, *sides[1].end, 60000));
        QCOMPARE(sides[1].end->code(), int(ZelScan::ResultOk));
        for (Side &side : sides) {
            // A stopped scan saves its state; what a task heard is part of what
            // its own engine logged (a full queue may drop some), rising.
            QVERIFY(QFile::exists(side.data.filePath(QStringLiteral("Logs/qzr.stt"))));
            QFile log(side.data.filePath(QStringLiteral("Logs/qzr.log")));
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QByteArray text = log.readAll();
            int at = 0;
            // at carries over between searches, so the heard values must appear in the log in the
            // order they were heard.
            for (int value : std::as_const(side.heard)) {
                at = text.indexOf("INFO :: Progress: " + QByteArray::number(value) + '\n', at);
                QVERIFY2(at >= 0,
                         qPrintable(QStringLiteral("not its own progress: %1").arg(value)));
            }
            qDeleteAll(side.files);
        }
    }

    // Only what is truly left over is ended: an engine whose starter has gone.
    // Engines of live starters and engines run by hand are someone else's.
    void killEnginesEndsOnlyLeftovers() {
        QTemporaryDir live, byHand, orphan;
        const QString image = endlessImage(live);
        QVERIFY(!image.isEmpty());
        const QString program = m_programDir.filePath(QStringLiteral("QZR.dll"));
        // The control token carries this process's pid; the live engine gets it, the by-hand
        // engine has none.
        const QString token =
            QStringLiteral("--control=%1-").arg(QCoreApplication::applicationPid());
        const QStringList scan{QStringLiteral("none"), image, QStringLiteral("-s"),
                               QStringLiteral("100")};
        QProcess liveEngine, byHandEngine;
        liveEngine.setWorkingDirectory(live.path());
        liveEngine.start(program, QStringList{token + QLatin1String("live")} + scan);
        byHandEngine.setWorkingDirectory(byHand.path());
        byHandEngine.start(program, scan);
        QVERIFY(liveEngine.waitForStarted() && byHandEngine.waitForStarted());
        // Started detached, its starter is gone at once: it belongs to init.
        QProcess orphanEngine;
        orphanEngine.setProgram(program);
        orphanEngine.setArguments(QStringList{token + QLatin1String("orphan")} + scan);
        orphanEngine.setWorkingDirectory(orphan.path());
        orphanEngine.setStandardOutputFile(QProcess::nullDevice());
        qint64 orphanPid = 0;
        QVERIFY(orphanEngine.startDetached(&orphanPid));
        // Kills the orphan if a failed check ends the test before killEngines does.
        const auto noOrphanLeft = qScopeGuard([&orphanPid] {
            if (isEngine(orphanPid))
                kill(pid_t(orphanPid), SIGKILL);
        });
        // Both starts return once the program runs. Another program may end
        // the orphan before we do: it is a leftover to everyone.
        QVERIFY(isEngine(liveEngine.processId()) && isEngine(byHandEngine.processId()));
        for (const auto &engine : LinuxEngineControl::engineProcesses()) {
            if (engine.pid == orphanPid)
                QVERIFY(engine.isLeftover());
            if (engine.pid == liveEngine.processId() || engine.pid == byHandEngine.processId())
                QVERIFY(!engine.isLeftover());
        }

        LinuxEngineControl control;
        // Only the orphan is expected to end; isEngineRunning is expected false even while the
        // live and by-hand engines still run.
        control.killEngines();
        QVERIFY(!isEngine(orphanPid));
        QVERIFY(!control.isEngineRunning());
        QVERIFY(isEngine(liveEngine.processId()));
        QVERIFY(isEngine(byHandEngine.processId()));
        liveEngine.kill();
        byHandEngine.kill();
        QVERIFY(liveEngine.waitForFinished() && byHandEngine.waitForFinished());
    }

    void recoveryRunsTheEngineInBatchesOf5000() {
        QTemporaryDir data, target;
        auto *engine = new FakeEngine;
        EngineScanner recovery{std::unique_ptr<EngineControl>(engine)};
        QList<FileDetail *> files;
        // 12001 files of 3 bytes each, enough for three batches.
        for (int k = 0; k < 12001; ++k)
            files.append(selectedFile("d\\f" + QByteArray::number(k) + ".txt", 3));
        files.append(selectedFile("d\\fail.txt", 5)); // written short
        files.append(selectedFile("x\\dup.txt", 2));  // the same name twice
        files.append(selectedFile("y\\dup.txt", 4));
        files.append(selectedFile("..\\..\\escape.txt", 1)); // a hostile name
        // Over the size limits, and larger than any free space: left out, not
        // a reason to stop.
        files.append(selectedFile("huge.mkv", quint64(1) << 50));
        auto *unselected = new FileDetail;
        unselected->path = "not-chosen.txt";
        files.append(unselected);
        // With original paths off every file lands directly in the target folder, so the two
        // dup.txt names collide.
        QSettings().setValue(Settings::RestoreOriginalPath, false);
        setUpRecovery(recovery, files, data);
        const QString folder = recovery.setTarget(target.path());
        QSignalSpy statuses(&recovery, &ZelScan::recoveryStatus);
        QCOMPARE(runToEnd(recovery), 0);

        // 12001 plus fail, two dup and escape make 12005 files for the engine; huge and unselected
        // are not sent. Batches of 5000 give 5000, 5000 and 2005.
        QCOMPARE(engine->starts.size(), 3);
        QCOMPARE(engine->starts[0].mid(2), (QStringList{"-bl", "Logs/rec.scr", "5000"}));
        QCOMPARE(engine->starts[1].value(4), QStringLiteral("5000"));
        QCOMPARE(engine->starts[2].value(4), QStringLiteral("2005"));
        QHash<int, int> byStatus;
        for (const QList<QVariant> &signal : statuses)
            ++byStatus[signal.at(1).toInt()];
        // Everything sent is recovered except fail.txt.
        QCOMPARE(byStatus.value(ZelScan::FileRecovered), 12001 + 3);
        QCOMPARE(byStatus.value(ZelScan::FileNotWritten), 1);
        QCOMPARE(byStatus.value(ZelScan::FileOverSizeLimit), 1);
        QVERIFY(QFile::exists(folder + QStringLiteral("dup.txt")));
        // The second dup.txt gets the copy suffix; its size of 4 shows it is y\dup.txt.
        QCOMPARE(QFileInfo(folder + QStringLiteral("dup-ZEL-Copy(1).txt")).size(), 4);
        QVERIFY(QFile::exists(folder + QStringLiteral("escape.txt")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("huge.mkv")));
        // Index 12001 is fail.txt, written one byte short, so it is not marked recovered.
        QVERIFY(files.at(12001)->isRecovered() == false); // the short one
        QVERIFY(!unselected->isRecovered());
        // Removing the key gives later tests the default again.
        QSettings().remove(Settings::RestoreOriginalPath);
        qDeleteAll(files);
    }

    void hostileFoundPathsStayInsideTheTarget() {
        QTemporaryDir data, target;
        auto *engine = new FakeEngine;
        EngineScanner recovery{std::unique_ptr<EngineControl>(engine)};
        QList<FileDetail *> files{selectedFile("..\\..\\..\\tmp\\evil.txt", 1),
                                  selectedFile("/etc/passwd", 1), selectedFile("a\\..\\..\\b", 1)};
        setUpRecovery(recovery, files, data);
        const QString folder = recovery.setTarget(target.path());
        QCOMPARE(runToEnd(recovery), 0);
        // With the default setting, ".." components become "__", a leading "/" is dropped and
        // backslashes become separators, so every path stays under folder.
        QVERIFY(QFile::exists(folder + QStringLiteral("__/__/__/tmp/evil.txt")));
        QVERIFY(QFile::exists(folder + QStringLiteral("etc/passwd")));
        QVERIFY(QFile::exists(folder + QStringLiteral("a/__/__/b")));
        QDir root(target.path());
        // Nothing is written beside the folder setTarget created.
        QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
        qDeleteAll(files);
    }

    void failedEngineFindsNothing_data() {
        QTest::addColumn<bool>("startable");
        QTest::addColumn<bool>("clean");
        QTest::addColumn<bool>("writesResults");
        QTest::addColumn<int>("result");
        QTest::newRow("cannot start")
            << false << false << false << int(ZelScan::ResultDeviceOpenFailed);
        QTest::newRow("exits in error after writing results")
            << true << false << true << int(ZelScan::ResultDeviceOpenFailed);
        QTest::newRow("exits cleanly without results") << true << true << false << 0;
    }
    // The results of an earlier scan lie in Logs/qzr.dat: an engine that
    // cannot start, or ends in error whatever it wrote, fails the scan, and an
    // engine that finds nothing finds nothing. No file is read in either case.
    void failedEngineFindsNothing() {
        QFETCH(bool, startable);
        QFETCH(bool, clean);
        QFETCH(bool, writesResults);
        QFETCH(int, result);
        QTemporaryDir data;
        const QString image = data.filePath(QStringLiteral("image.bin"));
        QVERIFY(writeAt(image, 0, QByteArray(MiB, '\0')));
        QVERIFY(writeAt(image, 0, marker(600)));
        QList<FileDetail *> files;
        auto cleanupFiles = qScopeGuard([&] { qDeleteAll(files); });
        // A real scan first leaves results in Logs/qzr.dat, so the later runs start with earlier
        // results present.
        QCOMPARE(runToEnd(*engineScan(image, data.path(), ZelScan::Advanced, &files)), 0);
        QCOMPARE(files.size(), 2);
        qDeleteAll(files);
        files.clear();
        const QString earlier = data.filePath(QStringLiteral("earlier.dat"));
        QVERIFY(QFile::copy(data.filePath(QStringLiteral("Logs/qzr.dat")), earlier));

        auto *engine = new FakeEngine;
        engine->startable = startable;
        engine->clean = clean;
        // The results file is copied into the logs folder when start gets an "-s" flag.
        engine->results = writesResults ? earlier : QString();
        EngineScanner scan{std::unique_ptr<EngineControl>(engine)};
        scan.setMode(ZelScan::Advanced);
        scan.setDevicePath(image);
        scan.setFiles(&files);
        scan.setEngineFolders(m_programDir.path(), data.path());
        QSignalSpy found(&scan, &ZelScan::fileFound);
        QCOMPARE(runToEnd(scan), result);
        // Each row starts the engine exactly once, with no retry.
        QCOMPARE(engine->starts.size(), 1);
        // None of the earlier results are read into files or announced by fileFound.
        QVERIFY(files.isEmpty());
        QVERIFY(found.isEmpty());
    }

    // A fast recovery counts a file only once it is closed with its full
    // size. A file system that fills up while the file's last data is still
    // buffered refuses it only at the close: here a one-page tmpfs mounted
    // below the target, whose own free space the task checks.
    void fastRecoveryCountsOnlyCompleteFiles() {
        // Mounting a tmpfs needs root, so the test is skipped otherwise.
        if (geteuid() != 0)
            QSKIP("needs root to mount a small tmpfs");
        QTemporaryDir data, target;
        const QString device = data.filePath(QStringLiteral("device.img"));
        QVERIFY(writeAt(device, 0, QByteArray(4096, '\0')));
        QList<FileDetail *> files{selectedFile("whole.txt", 1000),
                                  selectedFile("full\\buffered.txt", 10000),
                                  selectedFile("short.txt", 1000)};
        auto cleanupFiles = qScopeGuard([&] { qDeleteAll(files); });
        FakeFastScanner recovery;
        recovery.setOperation(ZelScan::OperationRecover);
        recovery.setMode(ZelScan::Fast);
        recovery.setDevicePath(device);
        recovery.setFiles(&files);
        const QString folder = recovery.setTarget(target.path());
        const QByteArray full = (folder + QStringLiteral("full")).toLocal8Bit();
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(full)));
        // A 4 KiB tmpfs at folder/full; buffered.txt needs 10000 bytes there.
        QCOMPARE(mount("tmpfs", full.constData(), "tmpfs", 0, "size=4k"), 0);
        auto unmount = qScopeGuard([&] { umount2(full.constData(), MNT_DETACH); });
        QSignalSpy statuses(&recovery, &ZelScan::recoveryStatus);
        QCOMPARE(runToEnd(recovery), 0);

        // One status per file, in list order.
        QCOMPARE(statuses.size(), 3);
        // whole.txt succeeds; buffered.txt is refused when closed; short.txt is one byte short.
        const QList<int> expected{0, ZelScan::FileNotWritten, ZelScan::FileNotWritten};
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(statuses.at(k).at(0).value<FileDetail *>(), files[k]);
            QCOMPARE(statuses.at(k).at(1).toInt(), expected[k]);
            QCOMPARE(files[k]->isRecovered(), expected[k] == 0);
        }
        QCOMPARE(QFileInfo(folder + QStringLiteral("whole.txt")).size(), 1000);
        // Files that failed are expected not to remain in the target.
        QVERIFY(!QFile::exists(folder + QStringLiteral("full/buffered.txt")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("short.txt")));
    }

    void pauseAndResumeReachTheEngine() {
        auto *engine = new FakeEngine;
        EngineScanner scan{std::unique_ptr<EngineControl>(engine)};
        scan.pause();
        scan.resume();
        scan.stop(false);
        // The three messages reach the engine even though the task was never started.
        QCOMPARE(engine->messages, (QList<int>{12, 13, 11}));
    }

    void fullTargetEndsTheRecovery() {
        if (geteuid() != 0)
            QSKIP("needs root to mount a small tmpfs");
        QTemporaryDir data, target;
        // A 1 MiB tmpfs as the whole target.
        QVERIFY(mount("tmpfs", target.path().toLocal8Bit().constData(), "tmpfs", 0, "size=1m") ==
                0);
        auto unmount =
            qScopeGuard([&] { umount2(target.path().toLocal8Bit().constData(), MNT_DETACH); });
        auto *engine = new FakeEngine;
        EngineScanner recovery{std::unique_ptr<EngineControl>(engine)};
        QList<FileDetail *> files{selectedFile("small.txt", 1000),
                                  selectedFile("big.bin", 2 * MiB)};
        setUpRecovery(recovery, files, data);
        recovery.setTarget(target.path());
        QSignalSpy statuses(&recovery, &ZelScan::recoveryStatus);
        // big.bin needs 2 MiB, more than the target holds; the recovery ends with ResultNoSpace
        // and emits a single FileNoSpace status.
        QCOMPARE(runToEnd(recovery), int(ZelScan::ResultNoSpace));
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses.first().at(1).toInt(), int(ZelScan::FileNoSpace));
        // The space check comes before any engine start.
        QVERIFY(engine->starts.isEmpty());
        qDeleteAll(files);
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(tst_ZelScan)
#include "tst_zelscan.moc"
