// The engine driver of the scan task: Advanced and Smart jobs configure,
// start, watch and stop the carving engine QZR.dll, then read what it wrote.
#include "zelscan.h"

#include "recover/enginefiles.h"
#include "recover/engineresults.h"
#include "recover/recoverytarget.h"
#include "settings.h"

#include <zelwire/windowmessage.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QtEndian>

#include <algorithm>

namespace {

// The most selected files that one rec.scr list, and so one engine recovery run, takes.
constexpr int BatchSize = 5000;
constexpr qint64 PreviewChunk = 4 * 1024 * 1024;
// 300 MiB; below this much free physical memory the running engine is paused.
constexpr qint64 MinimumMemory = 300LL << 20;
// The wait for the engine's exit doubles as the poll interval: the shorter one for batch recovery,
// the longer one for scans.
constexpr int BatchPollMs = 20;
constexpr int ScanPollMs = 100;
constexpr int FilesPerPause = 500;
constexpr int PauseAfterFilesMs = 40;

} // namespace

// The engine's progress arrives as a 32-bit little-endian integer at the start of the payload.
// Other messages and shorter payloads are ignored, and watchEngine reads the value as thousandths.
void ZelScan::onEngineMessage(int type, int size, const QByteArray &payload) {
    if (type != zelwire::MessageProgress || size < 4 || payload.size() < 4)
        return;
    m_engineProgress = qFromLittleEndian<qint32>(payload.constData());
}

QString ZelScan::logsPath(const QString &name) const {
    return m_dataDir + QStringLiteral("/Logs/") + name;
}

QStringList ZelScan::engineArguments(const QString &modeSwitch) const {
    // With logging on, 'l' is appended to the switch: "-s" becomes "-sl". "-c" never gets it.
    const bool logSwitch = m_settings.log && modeSwitch != QLatin1String("-c");
    return {m_windowTitle, engineDeviceName(m_devicePath),
            logSwitch ? modeSwitch + QLatin1Char('l') : modeSwitch};
}

// Results of an earlier run must never pass for this one's.
void ZelScan::removeEngineResults(bool freshScan) {
    // On a resume, qzr.stt holds the state the engine continues from, so only a fresh scan removes
    // it.
    QDir().mkpath(m_dataDir + QStringLiteral("/Logs"));
    QFile::remove(logsPath(QStringLiteral("qzr.dat")));
    QFile::remove(logsPath(QStringLiteral("SmartAnalysis.txt")));
    if (freshScan)
        QFile::remove(logsPath(QStringLiteral("qzr.stt")));
}

bool ZelScan::hasEnoughMemory() {
    if (!m_settings.checkResources)
        return true;
    const qint64 available = m_engine->availableMemory();
    // Memory that cannot be known (a negative value) counts as enough.
    return available < 0 || available >= MinimumMemory;
}

bool ZelScan::runEngine(const EngineRun &run) {
    // An engine still running is ended before a new one starts.
    if (m_engine->isEngineRunning())
        m_engine->killEngines();
    QSettings settings;
    // The stop flag and progress in the settings are zeroed, as is the message progress, so values
    // of an earlier run are not taken for this one's.
    settings.setValue(::Settings::EngineStop, 0);
    settings.setValue(::Settings::EngineProgress, 0);
    m_engineProgress = 0;
    const QString program = m_programDir + QStringLiteral("/QZR.dll");
    if (!m_engine->start(program, run.arguments, m_dataDir)) {
        qWarning("ZelScan::runEngine Unable to start %s", qUtf8Printable(program));
        return false;
    }
    watchEngine(run);
    // A stopped task ends the engine instead of waiting; exitedCleanly then tells whether it ended
    // by itself with code 0.
    if (!isActive())
        m_engine->killEngines();
    return m_engine->exitedCleanly();
}

void ZelScan::watchEngine(const EngineRun &run) {
    int last = -1;
    bool lowMemoryReported = false;
    bool ended = false;
    while (!ended && isActive()) {
        waitWhilePaused();
        const int progress = m_engineProgress;
        // Example: a run from 0.011 to 0.99 with engine progress 500 gives 0.011 + 0.979 * 0.5 =
        // 0.5005. Only a positive value that changed is applied.
        if (run.trackProgress && !m_stopRequested && progress > 0 && progress != last) {
            last = progress;
            setProgress(run.progressStart +
                        (run.progressEnd - run.progressStart) * progress / 1000.0f);
            if (run.batchRecovery)
                markRecovered(std::min(run.fileCount * progress / 1000, run.fileCount));
        }
        const bool enoughMemory = hasEnoughMemory();
        // lowMemoryReported holds the last check, so a pause is sent once for each spell of low
        // memory, and again only after memory came back and dropped again.
        if (!enoughMemory && !lowMemoryReported) {
            m_engine->sendMessage(zelwire::MessagePause);
            emit lowSystemResources();
        }
        lowMemoryReported = !enoughMemory;
        if (const qint64 io = m_engine->ioBytes(); io >= 0)
            setProcessedBytes(io);
        ended = m_engine->waitForExit(run.batchRecovery ? BatchPollMs : ScanPollMs);
    }
    if (run.trackProgress && !m_stopRequested && isActive())
        setProgress(run.progressEnd);
}

void ZelScan::advancedScan() {
    m_stopRequested = false;
    removeEngineResults(!m_resumeScan);
    EngineRun run;
    run.trackProgress = true;
    run.progressEnd = 0.99f;
    const QString config = logsPath(QStringLiteral("qzr.cfg"));
    // Smart first runs the engine with "-c" and the config for the first 1% of progress. If
    // SmartAnalysis.txt marks a candidate, the scan reuses those arguments with the smart-scan
    // config; otherwise it falls back to "-s 100" and signals smartNotCandidate.
    if (m_mode == Smart) {
        writeEngineConfig(config, EngineConfigMode::SmartAnalyze, m_settings.log);
        EngineRun analysis = run;
        analysis.arguments = engineArguments(QStringLiteral("-c")) << QStringLiteral("qzr.cfg");
        analysis.progressEnd = 0.01f;
        runEngine(analysis);
        if (!isActive())
            return;
        if (isSmartCandidate(logsPath(QStringLiteral("SmartAnalysis.txt")))) {
            writeEngineConfig(config, EngineConfigMode::SmartScan, m_settings.log);
            run.arguments = analysis.arguments;
        } else {
            run.arguments = engineArguments(QStringLiteral("-s")) << QStringLiteral("100");
            emit smartNotCandidate();
        }
        run.progressStart = 0.011f;
    } else {
        run.arguments = engineArguments(m_resumeScan ? QStringLiteral("-g") : QStringLiteral("-s"))
                        << QStringLiteral("100");
    }
    const bool engineDone = runEngine(run);
    if (!isActive()) {
        // After a stop, the engine stop flag in the settings is set back to 0.
        QSettings().setValue(::Settings::EngineStop, 0);
        return;
    }
    if (!engineDone) {
        qWarning("ZelScan::advancedScan The engine failed on %s", qUtf8Printable(m_devicePath));
        m_result = ResultDeviceOpenFailed;
        return;
    }
    readFoundFiles();
    if (!m_stopRequested)
        setProgress(1.0f);
}

void ZelScan::readFoundFiles() {
    if (!m_files)
        return;
    int count = 0;
    int leftOut = 0;
    // The first callback waits out a pause and answers whether reading may go on. The second takes
    // ownership of each file into m_files and sleeps 40 ms after every 500 files. leftOut receives
    // the number of files the filter dropped.
    readEngineResults(
        logsPath(QStringLiteral("qzr.dat")), m_filterOn,
        [this] {
            waitWhilePaused();
            return isActive();
        },
        [this, &count](std::unique_ptr<FileDetail> detail) {
            FileDetail *file = detail.release();
            m_files->append(file);
            emit fileFound(file);
            // Give the interface time to take in the flood of new files.
            if (++count % FilesPerPause == 0)
                QThread::msleep(PauseAfterFilesMs);
        },
        &leftOut);
    m_filteredOut += leftOut;
}

void ZelScan::advancedRecover() {
    if (!m_files)
        return;
    m_stopRequested = false;
    // A target starting with "//" counts as a network path, and writeBatch then checks neither
    // that it is still there nor its free space.
    const bool network = m_targetPath.startsWith(QStringLiteral("//"));
    int total = 0;
    // total counts the selected files, and every file's recovered mark is cleared first.
    for (FileDetail *file : *m_files) {
        total += file->isSelected() ? 1 : 0;
        file->setRecovered(false);
    }
    QDir().mkpath(m_targetPath);
    QDir().mkpath(m_dataDir + QStringLiteral("/Logs"));
    m_reservedNames.clear();
    int cursor = 0;
    int done = 0;
    // Each batch writes rec.scr and runs the engine with "-b", the list and its file count. The
    // batch's part of the progress is its counted files over total: with 12000 selected, a first
    // batch of 5000 runs from 0 to about 0.4167. A batch whose files were all left out runs no
    // engine.
    while (isActive() && cursor < m_files->size()) {
        QList<FileDetail *> counted;
        if (!writeBatch(counted, cursor, network))
            return;
        if (m_batch.isEmpty())
            continue;
        EngineRun run;
        run.arguments = engineArguments(QStringLiteral("-b"))
                        << QStringLiteral("Logs/rec.scr") << QString::number(m_batch.size());
        run.fileCount = int(m_batch.size());
        run.progressStart = float(done) / float(total);
        run.progressEnd = float(done + counted.size()) / float(total);
        run.trackProgress = run.batchRecovery = true;
        runEngine(run);
        finishBatch();
        done += int(counted.size());
    }
}

// Writes the next batch of at most 5000 selected files to rec.scr. False when
// the recovery must end (target gone, no space, stopped, list not written).
bool ZelScan::writeBatch(QList<FileDetail *> &counted, int &cursor, bool networkTarget) {
    // The planned space counts only this batch's files; m_reservedNames is cleared only by
    // advancedRecover, so names stay reserved across batches.
    m_batch.clear();
    m_marked = 0;
    RecoveryListWriter list(logsPath(QStringLiteral("rec.scr")));
    if (!list.open())
        return false;
    // The engine writes only after the whole list: plan the space it will take.
    qint64 planned = 0;
    while (cursor < m_files->size() && counted.size() < BatchSize) {
        FileDetail *file = m_files->at(cursor);
        waitWhilePaused();
        if (!isActive()) {
            emit recoveryStatus(file, 0);
            return false;
        }
        ++cursor;
        if (!file->isSelected() || file->path.isEmpty())
            continue;
        counted.append(file);
        if (!networkTarget && !targetStillThere()) {
            qWarning("ZelScan::advancedRecover Path is not valid: %s",
                     qUtf8Printable(m_targetPath));
            m_result = ResultTargetGone;
            return false;
        }
        const QString target =
            freeTargetName(targetFileFor(file, m_settings.restorePaths), m_reservedNames);
        // A file the size limits leave out needs no space.
        if (!m_settings.recoverLargeFiles && !withinSizeLimits(target, file->size)) {
            emit recoveryStatus(file, FileOverSizeLimit);
            continue;
        }
        if (!networkTarget) {
            // Example: 10 GB free and 9.5 GB planned leave 0.5 GB, so a 1 GB file ends the whole
            // recovery with ResultNoSpace.
            if (qint64(DeviceIO::freeSpace(m_targetPath)) - planned < qint64(file->size)) {
                emit recoveryStatus(file, FileNoSpace);
                m_result = ResultNoSpace;
                return false;
            }
        }
        const QByteArray encoded = target.toUtf8();
        // The limit is on the target path's length in UTF-8 bytes.
        if (encoded.size() > MaxRecoveryPath) {
            emit recoveryStatus(file, FileNotWritten);
            continue;
        }
        // Each line gives the engine the target, the file's location, size and extent.
        if (!list.add(encoded, file->location, file->size, file->extent))
            return false;
        m_batch.append({file, target});
        planned += qint64(file->size);
    }
    return list.close();
}

// Marks, in order, the files of the batch whose targets are complete, up to
// `count` files: a file counts as recovered only when its target has its size.
void ZelScan::markRecovered(int count) {
    // A file is marked only when every file before it was; the first incomplete target stops the
    // marking even if later ones are complete.
    while (m_marked < count && m_marked < m_batch.size()) {
        const auto &[file, target] = m_batch.at(m_marked);
        if (QFileInfo(target).size() != qint64(file->size))
            return; // maybe still being written; finishBatch decides
        file->setRecovered(true);
        emit recoveryStatus(file, FileRecovered);
        ++m_marked;
    }
}

void ZelScan::finishBatch() {
    // Files that markRecovered did not reach are decided here: recovered only when the target
    // exists with the file's size.
    for (; m_marked < m_batch.size(); ++m_marked) {
        const auto &[file, target] = m_batch.at(m_marked);
        const QFileInfo written(target);
        const bool complete = written.exists() && written.size() == qint64(file->size);
        file->setRecovered(complete);
        emit recoveryStatus(file, complete ? int(FileRecovered) : int(FileNotWritten));
    }
    m_batch.clear();
}

void ZelScan::advancedExtract() {
    FileDetail *file = m_previewFile;
    if (!file)
        return;
    // Example: a length of 10 MiB runs the engine 3 times, at offsets 0, 4 and 8 MiB, the last for
    // 2 MiB. Each run writes into the preview file, and the empty signal follows each chunk. A
    // failed run ends the preview, and the progress still reaches 1.
    const qint64 length = previewLength(qint64(file->size));
    for (qint64 offset = 0; isActive() && offset < length; offset += PreviewChunk) {
        waitWhilePaused();
        const qint64 chunk = std::min(length - offset, PreviewChunk);
        EngineRun run;
        run.arguments = engineArguments(QStringLiteral("-e"))
                        << m_settings.previewFile << QString::number(file->location)
                        << QString::number(chunk) << QString::number(file->extent)
                        << QString::number(offset);
        if (!runEngine(run))
            break;
        emit previewDataRead(QByteArray(), 0);
    }
    setProgress(1.0f);
    qDebug("ZelScan::advancedExtract Extract complete");
}

EngineScanner::~EngineScanner() {
    // The scan's thread calls this class's overrides: end it before the
    // destruction of ZelScan turns them into ZelScan's own.
    ZelTask::stop(true);
}

// The engine scanner has no fast-scan work: loading reports failure, scan and extract do nothing,
// and a file to recover is reported as not written.
bool EngineScanner::loadData() {
    return false;
}

void EngineScanner::scan() {}

void EngineScanner::extract() {}

int EngineScanner::recoverFile(FileDetail *, QFile &, int) {
    return FileNotWritten;
}
