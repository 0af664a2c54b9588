/*
 * Runs one task at a time (test, erase, scan, recovery or file preview) on the drive the pages
 * selected, and turns each task's progress and finish into signals and error codes for the pages.
 * A start goes through startTask and refuseStart, then a start method that configures the task,
 * connects it through connectTask and hands it to beginTracking; the run ends in a handle…Finished
 * slot and finishCurrentTask, or in abortCurrentTask when the device goes away, the task hangs or
 * the user saves for later. The found files in m_files are owned here and shared by pointer with
 * the scanner and the scan list controller. Saving, loading and discarding of saved contexts run
 * as background jobs, one at a time, through runJob.
 */
#include "zelmanager.h"

#include "devices/deviceio.h"
#include "devices/storagedevices.h"
#include "erase/erasemodel.h"
#include "erase/zelerase.h"
#include "fileurl.h"
#include "found/recoverexport.h"
#include "found/recovermodel.h"
#include "found/scanlistcontroller.h"
#include "found/scanmodel.h"
#include "logger.h"
#include "preview/previewmodel.h"
#include "preview/previewstart.h"
#include "recover/recoverytarget.h"
#include "settings.h"
#include "test/testmodel.h"
#include "test/zeltest.h"
#include "util.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace {

// The found files are handed to the views in groups, so that the views are
// rebuilt at most once per group while a scan runs.
constexpr int FoundFilesPerRefresh = 500;
// After this many recovered files the recovered list is emptied, so it never grows past this
// count.
constexpr int RecoveredFilesPerRefresh = 1000;
// A FAT volume holds files below 4 GiB.
constexpr quint64 FatFileLimit = quint64(1) << 32;

// Each call opens the application's default QSettings, so a value set through setSetting is read
// back by the next call.
bool settingOr(const char *key, bool fallback) {
    return QSettings().value(key, fallback).toBool();
}

void setSetting(const char *key, bool value) {
    QSettings().setValue(key, value);
}

} // namespace

// The erase task gets no Qt parent and is owned by its unique_ptr; the scan list controller and
// the export object are children of this object and are deleted with it.
ZelManager::ZelManager(const Services &services, QObject *parent)
    : QObject(parent)
    , m_devices(services.devices)
    , m_engineControl(services.engineControl)
    , m_smart(services.smart)
    , m_platform(services.platform)
    , m_engineDir(services.engineDir)
    , m_dataDir(services.dataDir)
    , m_windowTitle(services.windowTitle)
    , m_eraseTask(std::make_unique<ZelErase>(nullptr, services.platform, services.eraseSystem))
    , m_testTask(std::make_unique<ZelTest>(services.smart))
    , m_scanListController(new ScanListController(this))
    , m_recoverExport(new RecoverExport(m_scanListController, this))
    , m_persistent(services.persistent)
    , m_contexts(services.persistent)
    , m_deviceWatch(services.platform) {
    // The tracker's progress is relayed through notifyProgressChanged, which also refreshes the
    // current model before the pages hear of it.
    connect(&m_contexts, &ContextManager::autoSaveFailed, this, &ZelManager::contextSaveFailed);
    connect(&m_devices, &StorageDevices::driveListChanged, this,
            &ZelManager::handleDriveListChanged);
    connect(&m_tracker, &ProgressTracker::progressChanged, this,
            &ZelManager::notifyProgressChanged);
    connect(&m_tracker, &ProgressTracker::elapsedTimeChanged, this, &ZelManager::timeInfoChanged);
    connect(&m_tracker, &ProgressTracker::taskNotResponding, this,
            &ZelManager::handleTaskNotResponding);
    connect(m_recoverExport, &RecoverExport::exportRecoverResultFinished, this,
            &ZelManager::exportRecoverResultFinished);
    // The timer only runs while watchDevice(true) holds; each timeout polls the watched device
    // path in checkSelectedDevice.
    m_deviceWatchTimer.setInterval(DeviceWatchInterval);
    connect(&m_deviceWatchTimer, &QTimer::timeout, this, &ZelManager::checkSelectedDevice);
}

// Waits for the background jobs first, since they read m_files and the contexts, then cuts the
// task connections so a stop cannot reach the finish handlers of a half-destroyed object.
ZelManager::~ZelManager() {
    waitForJobs();
    disconnectTask();
    for (ZelTask *task :
         {static_cast<ZelTask *>(m_scanTask.get()), static_cast<ZelTask *>(m_eraseTask.get()),
          static_cast<ZelTask *>(m_testTask.get())}) {
        if (task && task->isActive())
            task->stop(true);
    }
    // The scanner holds a pointer to m_files, so it goes before deleteFiles frees the found files.
    m_scanTask.reset();
    deleteFiles();
}

// Turns a task's result code into a ZelError; any code not listed, positive ones included, gives
// UnknownError, so -2 is UnknownError while -16 is DeviceRemoved.
ZelManager::ZelError ZelManager::errorForResult(int code) {
    switch (code) {
    case 0:
        return NoneError;
    case -1:
        return DeviceOpenError;
    case -4:
        return DeviceNotResponding;
    case -11:
        return FileSystemUnreadable;
    case -12:
        return DeviceNoFreeSpace;
    case -13:
        return DeviceNoWriteAccess;
    case -14:
        return TargetVolumeRemoved;
    case -16:
        return DeviceRemoved;
    default:
        return UnknownError;
    }
}

// Until the tracker has passed the model's minimum progress, the model's own estimate is shown;
// both values are in milliseconds and come back in seconds, so 90000 gives 90.
int ZelManager::remainingTime() const {
    if (m_currentModel && m_tracker.progress() <= m_currentModel->minimumProgress())
        return m_currentModel->estimatedTime() / 1000;
    return m_tracker.remaining() / 1000;
}

// ---- Settings ----

QString ZelManager::getAppVersion() const {
    // Only the first two parts of the version are shown: "x.y.z" gives "x.y"; a version without a
    // dot gives "Unknown".
    const QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    if (parts.size() < 2)
        return QStringLiteral("Unknown");
    return parts[0] + QLatin1Char('.') + parts[1];
}

int ZelManager::getCursorX() const {
    return QCursor::pos().x();
}

int ZelManager::getCursorY() const {
    return QCursor::pos().y();
}

void ZelManager::toggleCheckSystemResources() {
    // With nothing stored the setting counts as on, so the first toggle stores false.
    setSetting(Settings::CheckSystemResources, !settingOr(Settings::CheckSystemResources, true));
}

bool ZelManager::getFileTypeFilter() const {
    return settingOr(Settings::FileTypeFilter, true);
}

void ZelManager::setFileTypeFilter(bool on) {
    setSetting(Settings::FileTypeFilter, on);
}

bool ZelManager::getSendErrorReport() const {
    return settingOr(Settings::SendErrorReport, true);
}

void ZelManager::setSendErrorReport(bool on) {
    setSetting(Settings::SendErrorReport, on);
}

bool ZelManager::getEnableLog() const {
    return settingOr(Settings::EnableLog, false);
}

void ZelManager::setEnableLog(bool on) {
    setSetting(Settings::EnableLog, on);
    // Logging follows the setting at once, not only at the next start.
    Logger::instance().setLevel(on ? Logger::LevelFile : Logger::LevelOff);
}

bool ZelManager::getAutoUpdate() const {
    return settingOr(Settings::AutoUpdate, true);
}

void ZelManager::setAutoUpdate(bool on) {
    setSetting(Settings::AutoUpdate, on);
}

void ZelManager::checkNewVersion() {
    // Always reports 0 to the pages.
    emit updateAvailable(0);
}

void ZelManager::setRestoreOriginalPath(bool on) {
    setSetting(Settings::RestoreOriginalPath, on);
}

bool ZelManager::recoverLargeFile() const {
    return settingOr(Settings::RecoverLargeFile, false);
}

void ZelManager::setRecoverLargeFile(bool on) {
    setSetting(Settings::RecoverLargeFile, on);
}

// ---- The selected drive and model ----

bool ZelManager::isRemovableDisk() const {
    // A disk counts as removable when its bus is USB or SD, or when it names a media type without
    // "Fixed"; an empty media type alone never makes it removable.
    static const QStringList RemovableBuses = {QStringLiteral("USB"), QStringLiteral("SD")};
    return RemovableBuses.contains(m_diskRecord.interfaceType) ||
           (!m_diskRecord.mediaType.isEmpty() &&
            !m_diskRecord.mediaType.contains(QLatin1String("Fixed")));
}

bool ZelManager::syncDevice() {
    // Without a selected drive there is nothing to write out; a failing platform call is logged
    // with the device ID and gives false.
    if (!m_driveInfo)
        return false;
    DeviceError error;
    if (m_platform.syncFileSystems(m_diskRecord.deviceID, error) == DeviceOk)
        return true;
    ZEL_LOG_ERROR(QStringLiteral("Cannot write out the file systems of %1: %2")
                      .arg(m_diskRecord.deviceID, error.message));
    return false;
}

void ZelManager::setDriveInfo(DriveInfo *drive) {
    // A copy is made from the drive's data, so the pages may drop their own object while the
    // manager keeps this one.
    m_driveInfo.reset(drive ? new DriveInfo(drive->data()) : nullptr);
    m_driveDescription = Util::driveName(m_driveInfo.get());
    emit driveInfoChanged();
    if (!m_driveInfo)
        return;
    // The disk record and volume index are what the saved contexts are keyed by in every store,
    // load and discard call.
    m_diskRecord = m_devices.findDisk(*m_driveInfo);
    m_volumeIndex = m_devices.volumeIndex(*m_driveInfo);
}

void ZelManager::setCurrentModel(TaskModel2 *model) {
    m_currentModel = model;
}

bool ZelManager::existPendingTask(DriveInfo *drive, ZelPendingTask kind, TaskModel2 *model) {
    if (!drive)
        return false;
    // An unknown disk can have no saved task, so the context manager is not asked.
    const DiskRecord disk = m_devices.findDisk(*drive);
    if (!disk.valid)
        return false;
    const int volume = m_devices.volumeIndex(*drive);
    if (kind == ScanType)
        return m_contexts.hasPendingScan(disk, volume);
    auto *erase = qobject_cast<EraseModel *>(model);
    // For an erase the saved context depends on the erase mode, so any kind other than scan needs
    // an erase model to ask with.
    if (kind != EraseType || !erase)
        return false;
    bool crashed = false;
    const bool pending = m_contexts.hasPendingErase(disk, volume, int(erase->mode()), &crashed);
    // The drive's crashed flag is set only when a pending erase exists and was interrupted, and is
    // cleared otherwise.
    drive->setCrashed(pending && crashed);
    return pending;
}

void ZelManager::loadPendingInfo(DriveInfo *drive, TaskModel2 *model) {
    if (!drive)
        return;
    const DiskRecord disk = m_devices.findDisk(*drive);
    const int volume = m_devices.volumeIndex(*drive);
    // Only erase and scan models get pending information; for other models, and when nothing was
    // saved, the model is left as it was.
    if (auto *erase = qobject_cast<EraseModel *>(model)) {
        const std::unique_ptr<ContextErase> saved =
            m_contexts.loadEraseContext(disk, volume, int(erase->mode()));
        if (!saved)
            return;
        erase->setPendingProgress(saved->progress);
        erase->setPendingDate(saved->date);
        erase->setCrashed(saved->crashed);
    } else if (auto *scan = qobject_cast<ScanModel *>(model)) {
        const std::unique_ptr<ContextScan> saved =
            m_contexts.loadScanContext(disk, volume, int(scan->mode()), false);
        if (!saved)
            return;
        scan->setScanPendingProgress(saved->progress);
        scan->setPendingDate(saved->date);
        scan->setCrashed(saved->crashed);
    }
}

// ---- Background jobs ----

void ZelManager::runJob(QFutureWatcher<bool> &watcher, std::function<bool()> job,
                        std::function<void(bool)> done) {
    // Both watchers are waited for, so at most one background job runs at a time, whichever
    // watcher it uses.
    waitForJobs();
    // Drops the handler of the watcher's previous job; without this the finished signal would call
    // the old and new done functions.
    watcher.disconnect(this);
    connect(&watcher, &QFutureWatcher<bool>::finished, this,
            [&watcher, done = std::move(done)] { done(watcher.result()); });
    watcher.setFuture(QtConcurrent::run(std::move(job)));
}

void ZelManager::waitForJobs() {
    m_jobWatcher.waitForFinished();
    m_fileListWatcher.waitForFinished();
}

void ZelManager::discardPending(DriveInfo *drive, TaskModel2 *model) {
    // Without a drive an empty disk record and volume -1 are passed on.
    const DiskRecord disk = drive ? m_devices.findDisk(*drive) : DiskRecord();
    const int volume = drive ? m_devices.volumeIndex(*drive) : -1;
    // The erase contexts belong to this thread's context manager.
    if (auto *erase = qobject_cast<EraseModel *>(model)) {
        const bool discarded = m_contexts.discardErase(disk, volume, int(erase->mode()));
        // The erase is discarded at once, but the signal is queued so the pages hear of it after
        // this call returns, as they do for a scan discarded in the background.
        QMetaObject::invokeMethod(
            this, [this, discarded] { emit discardFinished(discarded); }, Qt::QueuedConnection);
        return;
    }
    runJob(
        m_jobWatcher, [this, disk, volume] { return m_contexts.discardScan(disk, volume); },
        [this](bool discarded) { emit discardFinished(discarded); });
}

void ZelManager::saveForLater() {
    m_recoveredFiles.clear();
    // An erase is stopped at once and its context saved by abortCurrentTask as saved by the user,
    // not as interrupted.
    if (m_currentTask && m_currentTask == m_eraseTask.get()) {
        // Saved after the stop: at the position where the erase stopped.
        const bool saved = abortCurrentTask(false);
        setTaskRunning(false);
        QMetaObject::invokeMethod(
            this, [this, saved] { emit saveForLaterFinished(saved); }, Qt::QueuedConnection);
        return;
    }
    if (m_currentTask && m_currentTask == m_scanTask.get()) {
        // The engine must write its state before it ends: a soft stop, and
        // the save when the scan has finished.
        m_saveOnFinish = true;
        stopScanTask();
        return;
    }
    // With no scan running, the found files already in memory are stored and the end is announced.
    storeScanContext(true);
}

// Stores the found files of the selected drive; announces the end as a save
// for later when `announce`.
void ZelManager::storeScanContext(bool announce) {
    // The drive, mode and progress are copied now, so the job stores what was current when the
    // save was asked for even if the selection changes before it runs.
    const DiskRecord disk = m_diskRecord;
    const int volume = m_volumeIndex;
    const int mode = m_scanMode;
    const float progress = m_tracker.progress();
    runJob(
        m_jobWatcher,
        [this, disk, volume, mode, progress] {
            return m_contexts.storeScanContext(disk, volume, mode, progress, m_files,
                                               mode != ZelScan::Fast);
        },
        [this, announce](bool saved) {
            if (!saved)
                ZEL_LOG_ERROR(QStringLiteral("The found files could not be saved"));
            if (announce)
                emit saveForLaterFinished(saved);
        });
}

void ZelManager::loadScanFileList() {
    const DiskRecord disk = m_diskRecord;
    const int volume = m_volumeIndex;
    auto *scan = qobject_cast<ScanModel *>(m_currentModel);
    // The scan model's mode picks the saved scan to load; without a scan model the last scan mode
    // is used.
    const int mode = scan ? int(scan->mode()) : m_scanMode;
    const bool filterOn = getFileTypeFilter();
    runJob(
        m_fileListWatcher,
        [this, disk, volume, mode, filterOn] {
            // Runs on the worker thread; the result waits in m_loadedScan until takeLoadedScan
            // picks it up on this object's thread.
            m_loadedScan = m_contexts.loadScanContext(disk, volume, mode, true, filterOn);
            return m_loadedScan != nullptr;
        },
        [this](bool loaded) {
            takeLoadedScan();
            emit loadScanFileListFinished(loaded);
        });
}

// The loaded scan's files become the found files, and its kind the scan mode
// of the recovery that follows.
void ZelManager::takeLoadedScan() {
    // Moving out empties m_loadedScan, so a second call does nothing.
    const std::unique_ptr<ContextScan> loaded = std::move(m_loadedScan);
    if (!loaded)
        return;
    m_scanMode = loaded->type == ContextScan::EngineType ? ZelScan::Advanced : ZelScan::Fast;
    // The old scanner and the list controller hold pointers to the old found files, so both are
    // reset before deleteFiles frees them.
    m_scanTask.reset();
    m_scanListController->reset();
    deleteFiles();
    m_files = loaded->takeFiles();
    m_tracker.setProgress(loaded->progress);
    m_scanListController->setRootTitle(m_driveDescription);
    // Every loaded file goes to the controller, then new files are processed and the views built
    // once for the whole list.
    for (FileDetail *file : std::as_const(m_files))
        m_scanListController->addFoundFile(file);
    m_scanListController->processNewFiles();
    m_scanListController->buildViews();
}

void ZelManager::saveFileList() {
    const DiskRecord disk = m_diskRecord;
    const int volume = m_volumeIndex;
    runJob(
        m_fileListWatcher,
        [this, disk, volume] { return m_contexts.saveFileList(disk, volume, m_files); },
        [this](bool saved) { emit saveFileListFinished(saved); });
}

QString ZelManager::takeMovedAsideDatabase() {
    // The first call returns the moved-aside database name and marks it told; each later call
    // returns an empty string.
    return std::exchange(m_movedAsideTold, true) ? QString() : m_persistent.movedAside();
}

int ZelManager::currentTaskType() const {
    return m_currentModel ? int(m_currentModel->taskId()) : -1;
}

// ---- Starting ----

void ZelManager::startTask(TaskModel2 *model, bool resumePending) {
    ZEL_LOG_DEBUG(QStringLiteral("task %1, resume %2")
                      .arg(model ? int(model->taskId()) : -1)
                      .arg(resumePending));
    // On refusal refuseStart has already emitted taskFinished, so the caller hears of it either
    // way.
    if (refuseStart(model))
        return;
    m_currentModel = model;
    switch (model->taskId()) {
    case TaskModel2::TestTask:
        startTest();
        break;
    case TaskModel2::EraseTask:
        startErase(resumePending);
        break;
    case TaskModel2::ScanTask:
        startScan(resumePending);
        break;
    case TaskModel2::RecoverTask:
        startRecovery();
        break;
    case TaskModel2::PreviewTask:
        startPreviewTask();
        break;
    default:
        emit taskFinished(InvalidArgument);
        break;
    }
}

// A start while a task runs is refused too: one task at a time.
bool ZelManager::refuseStart(TaskModel2 *model) {
    // Refused without a model or a selected drive, or while a task is current; answered with
    // InvalidArgument.
    if (!model || !m_driveInfo || m_currentTask) {
        emit taskFinished(InvalidArgument);
        return true;
    }
    // A drive that left the device list since it was selected is answered with DeviceRemoved.
    if (!m_devices.hasDrive(*m_driveInfo)) {
        emit taskFinished(DeviceRemoved);
        return true;
    }
    return false;
}

void ZelManager::startTest() {
    auto *model = qobject_cast<TestModel *>(m_currentModel);
    if (!model) {
        emit taskFinished(InvalidArgument);
        return;
    }
    // The test reads S.M.A.R.T. data of the whole disk record, not of a volume.
    m_testTask->prepare(m_diskRecord, ZelTest::Type(model->type()));
    connectTask(m_testTask.get(), &ZelManager::handleTestFinished);
    m_taskConnections << connect(m_testTask.get(), &ZelTest::testStatusChanged, model,
                                 &TestModel::testStatusChanged);
    watchDevice(true);
    beginTracking(m_testTask.get());
}

void ZelManager::startErase(bool resumePending) {
    auto *model = qobject_cast<EraseModel *>(m_currentModel);
    if (!model) {
        emit taskFinished(InvalidArgument);
        return;
    }
    // Every mode other than Advanced erases the whole drive, and such an erase of the drive
    // holding the system is refused.
    m_wholeDiskErase = model->mode() != EraseModel::Advanced;
    if (m_wholeDiskErase && m_driveInfo->oSDisk()) {
        ZEL_LOG_ERROR(QStringLiteral("Erase system drive is not allowed"));
        emit taskFinished(OperationNotAllowed);
        return;
    }
    // Device monitoring is off during the erase; handleEraseFinished and abortCurrentTask turn it
    // back on.
    setMonitoring(false);
    const int mode = int(model->mode());
    const ContextErase *context =
        resumePending ? m_contexts.resumeEraseContext(m_diskRecord, m_volumeIndex, mode) : nullptr;
    if (!context)
        context = m_contexts.createEraseContext(
            m_diskRecord, m_volumeIndex, mode, model->passes(), model->customPassPattern(),
            model->currentCustomFieldType() == EraseModel::Ascii, model->fileList());
    // What the erase makes void: the saved scans and found files of the device.
    if (m_wholeDiskErase)
        m_persistent.removeScansOf(m_diskRecord, m_volumeIndex);
    // The pass count of the context in use is remembered, which on a resume is the saved count,
    // not the model's.
    QSettings().setValue(Settings::ErasePasses, int(context->passes.size()));
    // The context configures the erase task before the device is set and the run starts.
    m_contexts.applyTo(*m_eraseTask);
    // An APFS volume is erased alone and left unformatted: its container
    // cannot be made again here.
    if (m_wholeDiskErase && m_driveInfo->isPartition())
        m_eraseTask->setDevice(
            m_driveInfo->path(), quint64(m_driveInfo->size()), m_driveInfo->label(),
            m_driveInfo->fs() == QLatin1String("APFS") ? QString() : m_driveInfo->fs());
    else if (m_wholeDiskErase)
        m_eraseTask->setDevice(m_driveInfo->path(), quint64(m_driveInfo->size()));
    connectTask(m_eraseTask.get(), &ZelManager::handleEraseFinished);
    m_taskConnections << connect(m_eraseTask.get(), &ZelErase::passStarted, model,
                                 &EraseModel::setPassProgress);
    m_taskConnections << connect(m_eraseTask.get(), &ZelErase::itemStarted, model,
                                 [model](int item, int) { model->setCurrentItem(item); });
    beginTracking(m_eraseTask.get());
    // Auto-save starts only after beginTracking has started the erase.
    m_contexts.startAutoSave(m_eraseTask.get());
    model->updateProgress();
    emit taskProgressChanged();
}

void ZelManager::startScan(bool resumePending) {
    auto *model = qobject_cast<ScanModel *>(m_currentModel);
    if (!model) {
        emit taskFinished(InvalidArgument);
        return;
    }
    // A model with an Unknown mode is scanned as Fast.
    m_scanMode = model->mode() == ScanModel::Unknown ? ZelScan::Fast : int(model->mode());
    // The engine goes on from the state saved with the scan; a state that is
    // missing or names another device is never used.
    if (resumePending && m_scanMode != ZelScan::Fast &&
        m_contexts.restoreEngineState(m_diskRecord, m_volumeIndex) !=
            ZelPersistent::EngineState::Restored) {
        emit taskFinished(SavedScanUnavailable);
        return;
    }
    // Background jobs read m_files, so they must end before the old found files are deleted below.
    waitForJobs();
    // Controller and scanner let go of the old file pointers before deleteFiles frees them.
    m_scanListController->reset();
    m_scanTask.reset();
    deleteFiles();
    // makeScanner reads the scan mode set above, so that assignment must come first.
    m_scanTask = makeScanner();
    if (!m_scanTask) {
        emit taskFinished(InvalidArgument);
        return;
    }
    setMonitoring(false);
    configureScan(*m_scanTask, ZelScan::OperationScan);
    m_scanTask->setResumeScan(resumePending);
    m_scanListController->setRootTitle(m_driveDescription);
    ZelScan *scan = m_scanTask.get();
    connectTask(scan, &ZelManager::handleScanFinished);
    // Found files reach handleScannedFile only while this run is the current one.
    connectRun(scan, &ZelScan::fileFound, &ZelManager::handleScannedFile);
    m_taskConnections << connect(scan, &ZelScan::lowSystemResources, this,
                                 &ZelManager::lowSystemResources);
    m_taskConnections << connect(scan, &ZelScan::smartNotCandidate, this,
                                 &ZelManager::smartNotCandidate);
    watchDevice(true);
    beginTracking(scan);
}

void ZelManager::startRecovery() {
    auto *model = qobject_cast<RecoverModel *>(m_currentModel);
    if (!model) {
        emit taskFinished(InvalidArgument);
        return;
    }
    // Unlike a scan, the found files are kept: the recovery works on the files selected in
    // m_files.
    waitForJobs();
    m_scanTask.reset();
    m_scanTask = makeScanner();
    if (!m_scanTask) {
        emit taskFinished(InvalidArgument);
        return;
    }
    setMonitoring(false);
    // A list found by a non-Fast scan can only be recovered in Advanced mode, whatever the page
    // chose.
    if (m_scanMode != ZelScan::Fast)
        model->setMode(RecoverModel::Advanced);
    configureScan(*m_scanTask, ZelScan::OperationRecover);
    // The scanner returns the output folder it will write into, and the model shows that folder.
    model->setOutputDir(m_scanTask->setTarget(model->targetDir()));
    ZelScan *scan = m_scanTask.get();
    connectTask(scan, &ZelManager::handleRecoverFinished);
    connectRun(scan, &ZelScan::recoveryStatus, &ZelManager::handleRecoveryStatus);
    watchDevice(true);
    beginTracking(scan);
}

bool ZelManager::startPreview(FileListModel *item) {
    // A preview may replace a running preview; any other running task blocks it.
    const bool previewRunning = m_currentTask && m_currentModel == m_previewModel;
    if (!m_driveInfo || (m_currentTask && !previewRunning))
        return false;
    // When createModel gives no model, the running preview is left untouched.
    PreviewModel *model = PreviewStart::createModel(item, m_scanTask.get(), taskDevicePath(), this);
    if (!model)
        return false;
    // The preview shown before is stopped (createModel did) and forgotten.
    if (previewRunning)
        abortCurrentTask();
    // The earlier preview model is deleted only after the new one exists; deleting a null pointer
    // does nothing.
    delete m_previewModel;
    m_previewModel = model;
    emit previewStarted();
    startTask(model);
    return true;
}

// The scanner of the scan shown reads the file; a list loaded from a saved
// scan gets a new one.
void ZelManager::startPreviewTask() {
    // takeLoadedScan resets the scanner, so a list loaded from a saved scan has none yet.
    if (!m_scanTask)
        m_scanTask = makeScanner();
    // Refused also when startTask was reached with a model other than the one startPreview made.
    if (!m_scanTask || m_currentModel != m_previewModel) {
        emit taskFinished(InvalidArgument);
        return;
    }
    ZelScan *scan = m_scanTask.get();
    scan->setFiles(&m_files);
    PreviewStart::attach(*scan, *m_previewModel, m_scanMode, taskDevicePath());
    connectTask(scan, &ZelManager::handlePreviewTaskFinished);
    m_taskConnections << connect(m_previewModel, &PreviewModel::available, this,
                                 &ZelManager::previewAvailable);
    m_taskConnections << connect(m_previewModel, &PreviewModel::finished, this,
                                 &ZelManager::previewFinished);
    beginTracking(scan);
}

void ZelManager::handlePreviewTaskFinished(int code) {
    // A stopped preview counts as a success (0), since previews are stopped whenever another one
    // replaces them.
    finishCurrentTask(code == ZelScan::ResultStopped ? 0 : code);
}

std::unique_ptr<ZelScan> ZelManager::makeScanner() {
    // The scanner kind comes from the drive's file system; an Advanced or other non-Fast mode asks
    // for the engine.
    return createScanner(fileSystemType(m_driveInfo->fs()), m_scanMode != ZelScan::Fast,
                         m_engineControl);
}

// Every run of the engine gets the program's folders and this instance's
// own window, so that its progress comes back here and nowhere else.
void ZelManager::configureScan(ZelScan &scan, int operation) {
    scan.setOperation(operation);
    scan.setMode(m_scanMode);
    scan.setDevicePath(taskDevicePath());
    scan.setFiles(&m_files);
    scan.setEngineFolders(m_engineDir, m_dataDir);
    scan.setEngineWindowTitle(m_windowTitle);
}

// An APFS volume is scanned through its container: the path loses the volume
// suffix ("/dev/disk3s1" gives "/dev/disk3").
QString ZelManager::taskDevicePath() const {
    QString path = m_driveInfo->path();
    if (m_driveInfo->fs() == QLatin1String("APFS") && path.size() > 12)
        path.chop(path.at(path.size() - 3) == QLatin1Char('s') ? 2 : 3);
    return path;
}

// The task is made current before it starts, so signals it sends during start find it current.
void ZelManager::beginTracking(ZelTask *task) {
    m_currentTask = task;
    task->start();
    // The tracker is reset after the start and set up from the current model's estimate, minimum
    // progress and not-responding timeout before it runs.
    m_tracker.reset();
    m_tracker.setTask(task);
    m_tracker.setInitialRemaining(m_currentModel->estimatedTime());
    m_tracker.setMinimumProgress(m_currentModel->minimumProgress());
    m_tracker.setNotRespondingTimeout(m_currentModel->notRespondingTimeout());
    m_tracker.start();
    setTaskRunning(true);
}

void ZelManager::setTaskRunning(bool running) {
    // The signal is sent only on a real change.
    if (m_taskRunning == running)
        return;
    m_taskRunning = running;
    emit taskRunningChanged();
}

// The task's signals reach this object only while this run is the current
// one: a finish or a found file queued by a run that was aborted is dropped.
void ZelManager::connectTask(ZelTask *task, void (ZelManager::*finished)(int)) {
    // Connections of the previous run are cut and the run number raised before the new finish
    // handler is connected, so it captures the new number.
    disconnectTask();
    ++m_run;
    connectRun(task, &ZelTask::taskFinished, finished);
}

template <typename Task, typename... Args>
void ZelManager::connectRun(Task *task, void (Task::*signal)(Args...),
                            void (ZelManager::*handler)(Args...)) {
    // The run number is captured at connect time; a queued signal whose run has since been aborted
    // or replaced finds a different m_run and is dropped.
    const quint64 run = m_run;
    m_taskConnections << connect(task, signal, this, [this, run, handler](Args... args) {
        if (run == m_run)
            (this->*handler)(args...);
    });
}

void ZelManager::disconnectTask() {
    // Only connections listed in m_taskConnections are cut; the ones made in the constructor stay.
    for (const QMetaObject::Connection &connection : std::as_const(m_taskConnections))
        disconnect(connection);
    m_taskConnections.clear();
}

// ---- Running ----

void ZelManager::stopTask() {
    if (!m_currentTask)
        return;
    // Unlike abortCurrentTask, the connections stay, so the task's own finish still reaches its
    // handler and finishCurrentTask.
    m_contexts.dropCurrent();
    m_currentTask->stop(true);
    m_tracker.stop();
}

void ZelManager::stopScanTask() {
    ZelScan *scan = m_scanTask.get();
    if (!scan || scan != m_currentTask)
        return;
    // A Fast scan is stopped at once; an engine scan gets a soft stop so it can write its state
    // before it ends.
    if (m_scanMode == ZelScan::Fast) {
        scan->stop(true);
        return;
    }
    // A paused scan is resumed, along with the tracker, before the soft stop is sent.
    if (scan->isPaused()) {
        scan->resume();
        m_tracker.resume();
    }
    scan->stop(false);
}

void ZelManager::pauseTask(bool saveContext) {
    if (!m_currentTask)
        return;
    // Saving for later stops the task instead of pausing it.
    if (saveContext) {
        saveForLater();
        return;
    }
    m_currentTask->pause();
    m_tracker.pause();
}

void ZelManager::resumeTask() {
    if (!m_currentTask)
        return;
    m_currentTask->resume();
    m_tracker.resume();
}

void ZelManager::reset(bool resetDrive, bool resetFileList) {
    ZEL_LOG_DEBUG(QStringLiteral("drive %1, file list %2").arg(resetDrive).arg(resetFileList));
    // Jobs must end before the drive, the found files or the scanner they read are cleared.
    waitForJobs();
    if (resetDrive) {
        m_driveInfo.reset();
        m_driveDescription.clear();
        m_diskRecord = DiskRecord();
        m_volumeIndex = -1;
    }
    if (m_currentTask) {
        abortCurrentTask();
        setTaskRunning(false);
    }
    if (resetFileList) {
        m_recoveredFiles.clear();
        // The scanner is only dropped with the drive; a file list reset alone keeps it for the
        // same drive.
        if (resetDrive)
            m_scanTask.reset();
        m_scanListController->reset();
        deleteFiles();
    }
    m_tracker.reset();
    emit taskProgressChanged();
}

void ZelManager::onWindowMessage(int type, int size, const QByteArray &payload) {
    // Engine messages are dropped while no scanner exists.
    if (m_scanTask)
        m_scanTask->onEngineMessage(type, size, payload);
}

// ---- Finishing ----

void ZelManager::finishCurrentTask(int code) {
    // The last progress is taken from the task, or kept when no task is current.
    m_tracker.setProgress(m_currentTask ? m_currentTask->progress() : m_tracker.progress());
    m_tracker.stop();
    disconnectTask();
    watchDevice(false);
    m_contexts.finishTask();
    // The task is forgotten before taskFinished goes out, so a handler may start the next task
    // without refuseStart refusing it.
    m_currentTask = nullptr;
    emit taskProgressChanged();
    setTaskRunning(false);
    emit taskFinished(errorForResult(code));
}

// A scan that ended by itself, and one stopped to be saved for later, is
// saved: its file list can be opened again without scanning.
void ZelManager::handleScanFinished(int code) {
    // Files still waiting below the refresh group size are processed and the views built before
    // the finish is announced.
    m_scanListController->processNewFiles();
    m_scanListController->buildViews();
    setMonitoring(true);
    // The flag is read and cleared in one step, so it never carries over to the next scan.
    const bool forLater = std::exchange(m_saveOnFinish, false);
    finishCurrentTask(code == ZelScan::ResultStopped ? 0 : code);
    // A stop by the user is reported as a success (0) but not stored; a stop for later is stored
    // and announced; a scan that ended by itself, with or without an error, is stored without an
    // announcement.
    if (forLater || code != ZelScan::ResultStopped)
        storeScanContext(forLater);
}

void ZelManager::handleRecoverFinished(int code) {
    m_recoveredFiles.clear();
    // The found-files list shows which files the recovery brought back.
    m_scanListController->updateRecoveredFilesOnList();
    setMonitoring(true);
    finishCurrentTask(code);
}

void ZelManager::handleEraseFinished(int code) {
    setMonitoring(true);
    finishCurrentTask(code);
    // A whole-drive erase changes the drive's layout, so the device list is read again.
    if (m_wholeDiskErase)
        m_devices.refreshDevices();
}

void ZelManager::handleTestFinished(int code) {
    finishCurrentTask(code);
    // finishCurrentTask took the progress from the test; it is then shown as complete.
    m_tracker.setProgress(1.0f);
}

// Stops the current task and forgets it; its own finish will not come
// through (connectTask). An erase is saved where it stopped, as interrupted
// (`crashed`) or saved by the user; false when that save failed.
bool ZelManager::abortCurrentTask(bool crashed) {
    disconnectTask();
    // The run number is raised again, so signals already queued by this task are dropped when they
    // arrive.
    ++m_run;
    watchDevice(false);
    m_saveOnFinish = false;
    ZelTask *task = m_currentTask;
    m_currentTask = nullptr;
    if (task && task->isActive())
        task->stop(true);
    bool saved = true;
    if (task && task == m_eraseTask.get()) {
        // The context records the remaining time in seconds, never below zero.
        m_contexts.setRemainingTime(std::max(remainingTime(), 0));
        saved = m_contexts.saveNow(crashed);
    }
    // The context manager ends the task for every kind, after the erase save when there was one.
    m_contexts.finishTask();
    m_tracker.stop();
    setMonitoring(true);
    return saved;
}

void ZelManager::handleTaskNotResponding() {
    if (!m_currentTask)
        return;
    ZEL_LOG_ERROR(QStringLiteral("The task stopped answering: it is stopped"));
    // The task is aborted, not finished normally, and the pages get DeviceNotResponding in place
    // of the task's own result.
    abortCurrentTask();
    setTaskRunning(false);
    emit taskFinished(DeviceNotResponding);
}

// ---- Devices ----

void ZelManager::setMonitoring(bool on) {
    m_devices.setMonitoring(on);
}

void ZelManager::watchDevice(bool on) {
    // Only a selected drive can be watched; without one, asking to watch disarms like turning it
    // off.
    if (on && m_driveInfo) {
        m_deviceWatch.arm(m_driveInfo->path());
        m_deviceWatchTimer.start();
        return;
    }
    m_deviceWatchTimer.stop();
    m_deviceWatch.disarm();
}

void ZelManager::checkSelectedDevice() {
    // Nothing happens while no task runs or while the watched path is still present.
    if (!m_currentTask || m_deviceWatch.stillThere())
        return;
    ZEL_LOG_ERROR(QStringLiteral("%1 was removed during the task").arg(m_deviceWatch.path()));
    abortCurrentTask();
    setTaskRunning(false);
    emit taskFinished(DeviceRemoved);
}

void ZelManager::handleDriveListChanged() {
    ZEL_LOG_DEBUG(QString());
    if (!m_driveInfo || !m_currentTask)
        return;
    // A drive gone from the list ends the task with DeviceRemoved before the recovery target is
    // looked at.
    if (!m_devices.hasDrive(*m_driveInfo)) {
        abortCurrentTask();
        setTaskRunning(false);
        emit taskFinished(DeviceRemoved);
        return;
    }
    auto *recover = qobject_cast<RecoverModel *>(m_currentModel);
    // A recovery whose target folder no longer lies on a valid volume is aborted with
    // TargetVolumeRemoved.
    if (recover && !recover->targetDir().isEmpty() &&
        !QStorageInfo(recover->targetDir()).isValid()) {
        abortCurrentTask();
        setTaskRunning(false);
        emit taskFinished(TargetVolumeRemoved);
    }
}

void ZelManager::notifyProgressChanged() {
    if (m_currentModel)
        m_currentModel->updateProgress();
    emit taskProgressChanged();
}

// ---- Found and recovered files ----

void ZelManager::handleScannedFile(FileDetail *file) {
    if (auto *model = qobject_cast<ScanModel *>(m_currentModel))
        model->incrementFilesFound();
    m_scanListController->addFoundFile(file);
    // The list is refreshed once per 500 found files: with 1200 files it is refreshed at 500 and
    // 1000, and the last 200 when the scan finishes.
    if (++m_foundSinceRefresh >= FoundFilesPerRefresh) {
        m_foundSinceRefresh = 0;
        m_scanListController->processNewFiles();
    }
}

void ZelManager::handleRecoveryStatus(FileDetail *file, int status) {
    auto *model = qobject_cast<RecoverModel *>(m_currentModel);
    if (!model)
        return;
    model->handleRecoveryStatus(file, status);
    // The list only counts recovered files; at 1000 it is emptied and begins again.
    m_recoveredFiles.append(file);
    if (m_recoveredFiles.size() >= RecoveredFilesPerRefresh)
        m_recoveredFiles.clear();
}

void ZelManager::deleteFiles() {
    // The manager owns the FileDetail objects; anything still pointing at them must be reset
    // before this runs.
    qDeleteAll(m_files);
    m_files.clear();
    m_foundSinceRefresh = 0;
}

// ---- Checks of the screens ----

quint64 ZelManager::estimationTimeForErasing(DriveInfo *drive, qulonglong filesTotalSize,
                                             int mode) {
    // Gives 0 without a drive, and for mode 1 when no files' size is given.
    if (!drive || (mode == 1 && filesTotalSize == 0))
        return 0;
    // The files' size is used when given, otherwise the whole drive's size.
    const quint64 size = filesTotalSize != 0 ? filesTotalSize : quint64(drive->size());
    const float speed = m_devices.writeSpeed(*drive);
    // A drive with no known write speed gets no estimate.
    if (speed <= 0)
        return 0;
    // The size is shifted down 20 bits and divided by speed times 1000, rounded down, plus one:
    // 1073741824 bytes at speed 0.5 give 1024 / 500 = 2.048, so 3.
    return quint64(double(size >> 20) / (double(speed) * 1000)) + 1;
}

bool ZelManager::enoughFreeSpace(const QString &path, qulonglong totalSelectedFiles) const {
    const QString folder = QDir::cleanPath(QDir(FileUrl::toLocalPath(path)).absolutePath());
    // The free space must exceed the selected size; an exact fit gives false.
    return DeviceIO::freeSpace(folder, m_platform) > totalSelectedFiles;
}

bool ZelManager::isValidFileSystem(const QString &fs) const {
    return hasFastScanner(fileSystemType(fs));
}

// Permissions, a read-only mount and a full quota all show in the attempt.
bool ZelManager::isWritablePath(const QString &path) const {
    const QString folder = FileUrl::toLocalPath(path);
    // An empty path or one that is not a folder is never writable.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".zel-write-XXXXXX")));
    // The probe file is opened, written, flushed and, when it goes out of scope, removed by
    // QTemporaryFile.
    return probe.open() && probe.write("0", 1) == 1 && probe.flush();
}

bool ZelManager::targetOnScannedDrive(const QString &folder) const {
    const QString path = FileUrl::toLocalPath(folder);
    // False without a selected drive or when the folder gives no local path.
    return m_driveInfo && !path.isEmpty() && targetOnScannedDisk(taskDevicePath(), path);
}

bool ZelManager::existFileTooLarge(const QString &path) const {
    const QByteArray type = QStorageInfo(FileUrl::toLocalPath(path)).fileSystemType();
    // Only FAT targets are checked; on any other file system the answer is false.
    if (type != "vfat" && type != "msdos" && type != "fat")
        return false;
    return anySelectedFile([](const FileDetail &file) { return file.size >= FatFileLimit; });
}

bool ZelManager::anyLargeFile() const {
    return anySelectedFile([](const FileDetail &file) {
        return !withinSizeLimits(QString::fromUtf8(file.path), file.size);
    });
}

bool ZelManager::anySelectedFile(const std::function<bool(const FileDetail &)> &matches) const {
    return std::any_of(m_files.cbegin(), m_files.cend(), [&](const FileDetail *file) {
        // Files the user did not select never count.
        return file->isSelected() && matches(*file);
    });
}

void ZelManager::exportRecoverResult() {
    m_recoverExport->exportRecoverResult();
}

void ZelManager::saveExportRecoverResultOptions(const QString &expPath, bool expCSV, bool expXML,
                                                bool expXLS) {
    m_recoverExport->saveExportRecoverResultOptions(expPath, expCSV, expXML, expXLS);
}
