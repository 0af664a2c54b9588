/*
 * Runs one job of the task and does fast recovery file by file. runTask reads the settings, opens
 * the device and loads its metadata for fast mode only, then dispatches on the operation to a
 * scanner's fast method or its engine counterpart, closes the device and settles the result. Fast
 * recovery counts the selected files, reserves target names across the whole batch, and ends early
 * when the target goes, space runs out or the source goes. m_result is written by many steps
 * during the job; the device check at the end can still override it. createScanner picks the
 * scanner class.
 */
#include "zelscan.h"

#include "logger.h"
#include "recover/apfs.h"
#include "recover/fat.h"
#include "recover/filetypes.h"
#include "recover/hfsp.h"
#include "recover/ntfs.h"
#include "recover/recoverytarget.h"
#include "settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStorageInfo>

ZelScan::ZelScan(std::unique_ptr<EngineControl> engine, QObject *parent, DevicePlatform &platform)
    : ZelTask(parent)
    , m_engine(std::move(engine))
    , m_platform(platform)
    , m_device(platform) {
    // Registers the pointer type so that signals carrying a FileDetail* can be queued between the
    // task's thread and the receiver's.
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

// The device is read from the path as given, before the dated folder is appended; targetStillThere
// later compares against it. Example: "/media/usb" becomes "/media/usb/ZEL_<date>_at_<time>/". An
// empty path stays empty, with no dated folder.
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

qint64 ZelScan::processedBytes() const {
    // The task's own count plus what fast-mode reads moved through m_device.
    return ZelTask::processedBytes() + m_device.bytesTransferred();
}

void ZelScan::stop(bool force) {
    // A forced stop ends the thread at once and the engine gets no message.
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
    // Back to the default of reading the whole preview file.
    m_previewLimit = std::numeric_limits<qint64>::max();
    m_operation = OperationScan;
}

bool ZelScan::passesFilter(const QByteArray &name) {
    if (isKnownFileType(QString::fromUtf8(name), m_filterOn))
        return true;
    // Counted for filteredOut; runTask sets the count to zero before each scan.
    ++m_filteredOut;
    return false;
}

bool ZelScan::readBootSector(
    const std::function<bool(const uint8_t *sector, std::string *reason)> &parse) {
    uint8_t sector[512];
    // The boot sector is always read from offset 0, whatever the scanner.
    if (!m_device.read(sector, sizeof sector, 0)) {
        qWarning("ZelScan::readBootSector Unable to read the boot sector");
        return false;
    }
    std::string reason;
    if (!parse(sector, &reason)) {
        ZEL_LOG_WARN(
            QStringLiteral("Boot sector rejected: %1").arg(QString::fromStdString(reason)));
        return false;
    }
    return true;
}

bool ZelScan::appendPreviewData(const QByteArray &data) {
    QFile out(m_settings.previewFile);
    // The file is reopened in append mode for each piece, so the pieces accumulate in order.
    const bool written = out.open(QIODevice::Append) && out.write(data) == data.size();
    // The signal carries no data and offset 0 whether or not the write succeeded; receivers read
    // the preview file itself.
    emit previewDataRead(QByteArray(), 0);
    return written;
}

// Read at the start of every job, so a changed setting applies to the next job. setAllTypes(true)
// overrides the filter setting.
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
    // Engine modes leave the device to the engine and open nothing here.
    if (m_mode == Fast) {
        if (!m_device.open(m_devicePath)) {
            qWarning("ZelScan::runTask Unable to open device: %s", qUtf8Printable(m_devicePath));
            m_result = ResultDeviceOpenFailed;
            return m_result;
        }
        if (!loadData()) {
            qWarning("ZelScan::runTask Unable to load data");
            m_device.close();
            // Full progress lets the progress tracker stop its timers; the load failure is
            // returned directly rather than stored in m_result.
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
    // A task no longer active was stopped, whatever result the job left.
    return isActive() ? m_result : ResultStopped;
}

bool ZelScan::deviceStillThere() const {
    DeviceIO again(m_platform);
    return again.open(m_devicePath);
}

bool ZelScan::targetStillThere() const {
    // refresh drops cached volume data; comparing the device catches another volume mounted at the
    // same path.
    QStorageInfo now(m_targetPath);
    now.refresh();
    return now.isValid() && now.isReady() && now.device() == m_targetDevice;
}

// The target file for a found file below the target folder; with
// `keepFolders` its folders are made.
QString ZelScan::targetFileFor(const FileDetail *file, bool keepFolders) {
    // Either failure only sets m_result; the path is still returned and the caller goes on with
    // it.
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

void ZelScan::recover() {
    if (!m_files)
        return;
    // A target starting with "//" skips the volume and free-space checks.
    const bool network = m_targetPath.startsWith(QStringLiteral("//"));
    int total = 0;
    for (const FileDetail *file : *m_files)
        total += file->isSelected() ? 1 : 0;
    // The dated folder must exist for the target volume to be checked.
    QDir().mkpath(m_targetPath);
    // Cleared per recovery, so names reserved by an earlier run do not force copy names.
    m_reservedNames.clear();
    int done = 0;
    for (FileDetail *file : *m_files) {
        if (!isActive())
            break;
        waitWhilePaused();
        // A stop during the pause reports status 0 for the current file and ends without touching
        // it.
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
    // Example: a 1000-byte file of which 900 bytes reached the disk gives false.
    return QFileInfo(target.fileName()).size() == qint64(size);
}

// One file of a fast recovery. False when the recovery must end.
bool ZelScan::recoverOne(FileDetail *file, int total, bool networkTarget) {
    if (!networkTarget && !targetStillThere()) {
        qWarning("ZelScan::recover Path is not valid: %s", qUtf8Printable(m_targetPath));
        m_result = ResultTargetGone;
        return false;
    }
    // The name is reserved even when the open fails, so later files never reuse it.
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
        // A stop mid-file removes the partial file and sends no status for it.
        if (!isActive()) {
            qDebug("ZelScan::recover Recover task has been stopped. Closing and removing file: %s",
                   qUtf8Printable(target.fileName()));
            target.remove();
            return false;
        }
        const bool complete = closeComplete(target, file->size);
        // A status already set by recoverFile is kept even when the file is short.
        if (!complete && status == 0)
            status = FileNotWritten;
        file->setRecovered(status == 0);
        // Nothing is left behind for a file that was not written; one written
        // in full with zeros for its unreadable parts is kept.
        if (status != 0 && !(status == FileReadErrors && complete))
            target.remove();
    }
    emit recoveryStatus(file, status);
    return true;
}

int fileSystemType(const QString &fileSystem) {
    // Lookup is case-sensitive: "ntfs" is not found. Unknown names give FileSystemNone.
    static const QHash<QString, int> types = {
        {QStringLiteral("NTFS"), FileSystemNtfs}, {QStringLiteral("FAT"), FileSystemFat},
        {QStringLiteral("FAT32"), FileSystemFat}, {QStringLiteral("MSDOS"), FileSystemFat},
        {QStringLiteral("HFS"), FileSystemHfs},   {QStringLiteral("APFS"), FileSystemApfs}};
    return types.value(fileSystem, FileSystemNone);
}

// The other file-system scanners take fast mode over as they are built.
bool hasFastScanner(int fileSystemType) {
    return fileSystemType == FileSystemNtfs || fileSystemType == FileSystemFat ||
           fileSystemType == FileSystemHfs || fileSystemType == FileSystemApfs;
}

std::unique_ptr<ZelScan> createScanner(int fileSystemType, bool engineMode,
                                       const EngineControlFactory &engineControl, QObject *parent) {
    // Engine mode wins over the file-system type. engineControl is called only when a scanner is
    // made; with no match it is not called and null is returned.
    if (engineMode)
        return std::make_unique<EngineScanner>(engineControl(), parent);
    switch (fileSystemType) {
    case FileSystemNtfs:
        return std::make_unique<NTFS>(engineControl(), parent);
    case FileSystemFat:
        return std::make_unique<FAT>(engineControl(), parent);
    case FileSystemHfs:
        return std::make_unique<HFSP>(engineControl(), parent);
    case FileSystemApfs:
        return std::make_unique<APFS>(engineControl(), parent);
    default:
        return nullptr;
    }
}
