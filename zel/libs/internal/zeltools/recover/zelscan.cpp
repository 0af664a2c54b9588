#include "zelscan.h"

#include "recover/enginefiles.h"
#include "recover/engineresults.h"
#include "recover/filetypes.h"
#include "recover/ntfs.h"
#include "recover/recoverytarget.h"
#include "settings.h"

#include <zelwire/windowmessage.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStorageInfo>
#include <QThread>
#include <QtEndian>

namespace {

constexpr int BatchSize = 5000;
constexpr qint64 PreviewChunk = 4 * 1024 * 1024;
constexpr qint64 MinimumMemory = 300LL << 20;
constexpr int BatchPollMs = 20;
constexpr int ScanPollMs = 100;
constexpr int FilesPerPause = 500;
constexpr int PauseAfterFilesMs = 40;

// The engine's name for a device: the node below /dev, or the image's path.
QString engineDeviceName(const QString &devicePath) {
    const QString dev = QStringLiteral("/dev/");
    if (devicePath.startsWith(dev) && !devicePath.mid(dev.size()).contains(QLatin1Char('/')))
        return devicePath.mid(dev.size());
    return QFileInfo(devicePath).absoluteFilePath();
}

} // namespace

ZelScan::ZelScan(std::unique_ptr<EngineControl> engine, QObject *parent, DevicePlatform &platform)
    : ZelTask(parent)
    , m_engine(std::move(engine))
    , m_platform(platform)
    , m_device(platform) {
    qRegisterMetaType<FileDetail *>("FileDetail*");
}

ZelScan::~ZelScan() {
    // runTask uses this class's members: end the thread before they go.
    ZelTask::stop(true);
}

void ZelScan::setEngineFolders(const QString &programDir, const QString &dataDir) {
    m_programDir = programDir;
    m_dataDir = dataDir;
}

QString ZelScan::setTarget(const QString &path) {
    m_targetPath = path;
    m_targetDevice = QStorageInfo(path).device();
    if (!path.isEmpty()) {
        if (!m_targetPath.endsWith(QLatin1Char('/')))
            m_targetPath += QLatin1Char('/');
        m_targetPath += recoveryFolderName(QDateTime::currentDateTime()) + QLatin1Char('/');
    }
    return m_targetPath;
}

void ZelScan::stop(bool force) {
    if (force) {
        ZelTask::stop(true);
        return;
    }
    // A soft stop: the engine ends its job and writes what it found so far.
    m_stopRequested = true;
    m_engine->sendMessage(zelwire::MessageStop);
}

// A paused task pauses its engine too: a user who pauses a scan expects the
// disk to go quiet.
void ZelScan::pause() {
    m_engine->sendMessage(zelwire::MessagePause);
    ZelTask::pause();
}

void ZelScan::resume() {
    m_engine->sendMessage(zelwire::MessageContinue);
    ZelTask::resume();
}

void ZelScan::reset() {
    m_devicePath.clear();
    m_targetPath.clear();
    m_files = nullptr;
    m_previewFile = nullptr;
    m_operation = OperationScan;
}

void ZelScan::onEngineMessage(int type, int size, const QByteArray &payload) {
    if (type != zelwire::MessageProgress || size < 4 || payload.size() < 4)
        return;
    m_engineProgress = qFromLittleEndian<qint32>(payload.constData());
}

bool ZelScan::passesFilter(const QByteArray &name) {
    if (isKnownFileType(QString::fromUtf8(name), m_filterOn))
        return true;
    ++m_filteredOut;
    return false;
}

void ZelScan::readSettings() {
    const QSettings settings;
    m_settings.log = settings.value(::Settings::EnableLog, false).toBool();
    m_settings.restorePaths = settings.value(::Settings::RestoreOriginalPath, true).toBool();
    m_settings.recoverLargeFiles = settings.value(::Settings::RecoverLargeFile, false).toBool();
    m_settings.checkResources = settings.value(::Settings::CheckSystemResources, true).toBool();
    m_settings.previewFile = settings.value(::Settings::PreviewFile).toString();
    m_filterOn = !m_allTypes && settings.value(::Settings::FileTypeFilter, true).toBool();
}

int ZelScan::runTask() {
    m_result = ResultOk;
    readSettings();
    qDebug("ZelScan::runTask Device: %s", qUtf8Printable(m_devicePath));
    if (m_mode == Fast) {
        if (!m_device.open(m_devicePath)) {
            qWarning("ZelScan::runTask Unable to open device: %s", qUtf8Printable(m_devicePath));
            m_result = ResultDeviceOpenFailed;
            return m_result;
        }
        if (!loadData()) {
            qWarning("ZelScan::runTask Unable to load data");
            m_device.close();
            setProgress(1.0f);
            return ResultLoadFailed;
        }
    }
    const bool fast = m_mode == Fast;
    switch (m_operation) {
    case OperationScan:
        m_filteredOut = 0;
        fast ? scan() : advancedScan();
        break;
    case OperationRecover:
        fast ? recover() : advancedRecover();
        break;
    case OperationPreview:
        fast ? extract() : advancedExtract();
        break;
    default:
        m_result = ResultUnknownOperation;
    }
    m_device.close();
    // The device may have gone while the job ran; a recovery that saw it go
    // keeps saying so.
    if (!deviceStillThere()) {
        if (m_result != ResultSourceGone)
            m_result = ResultDeviceGone;
        return m_result;
    }
    return isActive() ? m_result : ResultStopped;
}

bool ZelScan::deviceStillThere() const {
    DeviceIO again(m_platform);
    return again.open(m_devicePath);
}

QString ZelScan::logsPath(const QString &name) const {
    return m_dataDir + QStringLiteral("/Logs/") + name;
}

QStringList ZelScan::engineArguments(const QString &modeSwitch) const {
    const bool logSwitch = m_settings.log && modeSwitch != QLatin1String("-c");
    return {m_windowTitle, engineDeviceName(m_devicePath),
            logSwitch ? modeSwitch + QLatin1Char('l') : modeSwitch};
}

// Results of an earlier run must never pass for this one's.
void ZelScan::removeEngineResults(bool freshScan) {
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
    return available < 0 || available >= MinimumMemory;
}

bool ZelScan::runEngine(const EngineRun &run) {
    if (m_engine->isEngineRunning())
        m_engine->killEngines();
    QSettings settings;
    settings.setValue(QStringLiteral("stop"), 0);
    settings.setValue(QStringLiteral("progress"), 0);
    m_engineProgress = 0;
    const QString program = m_programDir + QStringLiteral("/QZR.dll");
    if (!m_engine->start(program, run.arguments, m_dataDir)) {
        qWarning("ZelScan::runEngine Unable to start %s", qUtf8Printable(program));
        return false;
    }
    watchEngine(run);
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
        if (run.trackProgress && !m_stopRequested && progress > 0 && progress != last) {
            last = progress;
            setProgress(run.progressStart +
                        (run.progressEnd - run.progressStart) * progress / 1000.0f);
            if (run.batchRecovery)
                markRecovered(std::min(run.fileCount * progress / 1000, run.fileCount));
        }
        const bool enoughMemory = hasEnoughMemory();
        if (!enoughMemory && !lowMemoryReported) {
            m_engine->sendMessage(zelwire::MessagePause);
            emit lowSystemResources();
        }
        lowMemoryReported = !enoughMemory;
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
        QSettings().setValue(QStringLiteral("stop"), 0);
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

bool ZelScan::targetStillThere() const {
    QStorageInfo now(m_targetPath);
    now.refresh();
    return now.isValid() && now.isReady() && now.device() == m_targetDevice;
}

// The target file for a found file below the target folder; with
// `keepFolders` its folders are made.
QString ZelScan::targetFileFor(const FileDetail *file, bool keepFolders) {
    const QString target = m_targetPath + safeRelativePath(file->path, keepFolders);
    const QString folder = QFileInfo(target).absolutePath();
    if (keepFolders && !QDir().mkpath(folder)) {
        qWarning("ZelScan::advancedRecover Failed to create dir: %s", qUtf8Printable(folder));
        m_result = ResultTargetNotWritable;
    }
    if (!QFileInfo(folder).isWritable()) {
        qWarning("ZelScan::advancedRecover Path is not writable: %s", qUtf8Printable(m_targetPath));
        m_result = ResultTargetNotWritable;
    }
    return target;
}

void ZelScan::advancedRecover() {
    if (!m_files)
        return;
    m_stopRequested = false;
    const bool network = m_targetPath.startsWith(QStringLiteral("//"));
    int total = 0;
    for (FileDetail *file : *m_files) {
        total += file->isSelected() ? 1 : 0;
        file->setRecovered(false);
    }
    QDir().mkpath(m_targetPath);
    QDir().mkpath(m_dataDir + QStringLiteral("/Logs"));
    m_reservedNames.clear();
    int cursor = 0;
    int done = 0;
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
            if (qint64(DeviceIO::freeSpace(m_targetPath)) - planned < qint64(file->size)) {
                emit recoveryStatus(file, FileNoSpace);
                m_result = ResultNoSpace;
                return false;
            }
        }
        const QByteArray encoded = target.toUtf8();
        if (encoded.size() > MaxRecoveryPath) {
            emit recoveryStatus(file, FileNotWritten);
            continue;
        }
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
    for (qint64 offset = 0; isActive() && offset < qint64(file->size); offset += PreviewChunk) {
        waitWhilePaused();
        const qint64 chunk = std::min(qint64(file->size) - offset, PreviewChunk);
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

void ZelScan::recover() {
    if (!m_files)
        return;
    const bool network = m_targetPath.startsWith(QStringLiteral("//"));
    int total = 0;
    for (const FileDetail *file : *m_files)
        total += file->isSelected() ? 1 : 0;
    // The dated folder must exist for the target volume to be checked.
    QDir().mkpath(m_targetPath);
    m_reservedNames.clear();
    int done = 0;
    for (FileDetail *file : *m_files) {
        if (!isActive())
            break;
        waitWhilePaused();
        if (!isActive()) {
            emit recoveryStatus(file, 0);
            return;
        }
        if (!file->isSelected())
            continue;
        if (!recoverOne(file, total, network))
            return;
        setProgress(float(++done) / float(total));
    }
}

// Closes a recovered file; true when its last data reached the file system
// (a full or failing one refuses it only here, for data still buffered) and it
// has its full size.
bool ZelScan::closeComplete(QFile &target, quint64 size) {
    target.close();
    if (target.error() != QFileDevice::NoError) {
        qWarning("ZelScan::recover Unable to close %s: %s", qUtf8Printable(target.fileName()),
                 qUtf8Printable(target.errorString()));
        return false;
    }
    return QFileInfo(target.fileName()).size() == qint64(size);
}

// One file of a fast recovery. False when the recovery must end.
bool ZelScan::recoverOne(FileDetail *file, int total, bool networkTarget) {
    if (!networkTarget && !targetStillThere()) {
        qWarning("ZelScan::recover Path is not valid: %s", qUtf8Printable(m_targetPath));
        m_result = ResultTargetGone;
        return false;
    }
    QFile target(freeTargetName(targetFileFor(file, true), m_reservedNames));
    int status = 0;
    if (!target.open(QIODevice::WriteOnly)) {
        qWarning("ZelScan::recover Unable to open file for write: %s",
                 qUtf8Printable(QFileInfo(target).absoluteFilePath()));
        status = FileNotWritten;
    } else {
        // A file the size limits leave out needs no space.
        const bool wanted =
            m_settings.recoverLargeFiles || withinSizeLimits(target.fileName(), file->size);
        if (wanted && !networkTarget && DeviceIO::freeSpace(m_targetPath) < file->size) {
            target.remove();
            emit recoveryStatus(file, FileNoSpace);
            m_result = ResultNoSpace;
            return false;
        }
        status = wanted ? recoverFile(file, target, total) : FileOverSizeLimit;
        if (status == FileSourceGone) {
            target.remove();
            m_result = ResultSourceGone;
            return false;
        }
        if (!isActive()) {
            qDebug("ZelScan::recover Recover task has been stopped. Closing and removing file: %s",
                   qUtf8Printable(target.fileName()));
            target.remove();
            return false;
        }
        if (!closeComplete(target, file->size) && status == 0)
            status = FileNotWritten;
        file->setRecovered(status == 0);
        // Nothing is left behind for a file that was not written.
        if (status != 0)
            target.remove();
    }
    emit recoveryStatus(file, status);
    return true;
}

EngineScanner::~EngineScanner() {
    // The scan's thread calls this class's overrides: end it before the
    // destruction of ZelScan turns them into ZelScan's own.
    ZelTask::stop(true);
}

bool EngineScanner::loadData() {
    return false;
}

void EngineScanner::scan() {}

void EngineScanner::extract() {}

int EngineScanner::recoverFile(FileDetail *, QFile &, int) {
    return FileNotWritten;
}

int fileSystemType(const QString &fileSystem) {
    static const QHash<QString, int> types = {
        {QStringLiteral("NTFS"), FileSystemNtfs}, {QStringLiteral("FAT"), FileSystemFat},
        {QStringLiteral("FAT32"), FileSystemFat}, {QStringLiteral("MSDOS"), FileSystemFat},
        {QStringLiteral("HFS"), FileSystemHfs},   {QStringLiteral("APFS"), FileSystemApfs}};
    return types.value(fileSystem, FileSystemNone);
}

std::unique_ptr<ZelScan> createScanner(int fileSystemType, bool engineMode,
                                       const EngineControlFactory &engineControl, QObject *parent) {
    if (engineMode)
        return std::make_unique<EngineScanner>(engineControl(), parent);
    // The other file-system scanners take fast mode over as they are built.
    if (fileSystemType == FileSystemNtfs)
        return std::make_unique<NTFS>(engineControl(), parent);
    return nullptr;
}
