// The one object through which the screens start, pause, resume, stop and
// reset the device tasks, and learn how they ended.
#pragma once

#include "devices/devicewatch.h"
#include "devices/diskrecord.h"
#include "devices/driveinfo.h"
#include "persistent/contextmanager.h"
#include "preview/previewmodel.h"
#include "recover/zelscan.h"
#include "task/progresstracker.h"
#include "task/taskmodel2.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class EraseSystem;
class FileDetail;
class FileListModel;
class RecoverExport;
class ScanListController;
class SmartPlatform;
class StorageDevices;
class ZelErase;
class ZelTest;

// Owns the selected drive (a copy), the current task, the found files and the
// progress tracker, and turns the tasks' result codes into ZelError values.
//
// One finish per start: every start makes its task current, and a task's
// finish reaches the screens only while it is still current. A task that is
// aborted (device gone, not responding) is stopped first; its own late finish
// is then ignored. While a scan, recovery or test runs, the selected device is
// watched: when its path no longer names the device the task started on, the
// task is aborted with DeviceRemoved.
class ZelManager : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(ZelManager)
    Q_PROPERTY(float progress READ progress NOTIFY taskProgressChanged)
    Q_PROPERTY(int elapsedTime READ elapsedTime NOTIFY timeInfoChanged)
    Q_PROPERTY(int remainingTime READ remainingTime NOTIFY timeInfoChanged)
    Q_PROPERTY(DriveInfo *driveInfo READ driveInfo WRITE setDriveInfo NOTIFY driveInfoChanged)
    Q_PROPERTY(QString driveDescription READ driveDescription NOTIFY driveInfoChanged)
    Q_PROPERTY(bool taskRunning READ taskRunning NOTIFY taskRunningChanged)
    Q_PROPERTY(PreviewModel *previewModel READ previewModel NOTIFY previewStarted)

public:
    enum ZelError {
        NoneError = 0,
        OperationNotAllowed = -1,
        InvalidArgument = -2,
        UnknownError = -3,
        DeviceOpenError = -4,
        DeviceAccessError = -5,
        DeviceRemoved = -6,
        DeviceNotResponding = -7,
        DeviceNoFreeSpace = -8,
        DeviceNoWriteAccess = -9,
        FileSystemUnreadable = -10,
        TargetVolumeRemoved = -11,
        // A saved deep scan cannot go on: the engine's saved state is
        // missing or belongs to another device. A fresh scan or a discard
        // is offered.
        SavedScanUnavailable = -12,
    };
    Q_ENUM(ZelError)
    enum ZelEvent { CloseApp = 0 };
    Q_ENUM(ZelEvent)
    enum ZelPendingTask { TestType = 0, ScanType = 1, EraseType = 2, DeviceType = 3 };
    Q_ENUM(ZelPendingTask)

    // Files above this size are never previewed.
    static constexpr qint64 PreviewSizeLimit = 524288000;
    // How often the selected device is looked at while a task runs.
    static constexpr int DeviceWatchInterval = 1000; // ms

    // What the tasks run on: the programs pass the system's bindings, tests
    // fakes. The engine folders are where QZR.dll is started from and its
    // working folder.
    struct Services {
        StorageDevices &devices;
        EngineControlFactory engineControl;
        SmartPlatform &smart;
        DevicePlatform &platform;
        ZelPersistent &persistent;
        EraseSystem &eraseSystem;
        // The folder of the engine QZR.dll.
        QString engineDir;
        QString dataDir;
        // The title of the window that receives the engine's progress.
        QString windowTitle;
    };

    explicit ZelManager(const Services &services, QObject *parent = nullptr);
    ~ZelManager() override;

    // The ZelError a task's result code stands for.
    static ZelError errorForResult(int code);

    float progress() const { return m_tracker.progress(); }
    int elapsedTime() const { return m_tracker.elapsed() / 1000; }
    int remainingTime() const;
    DriveInfo *driveInfo() const { return m_driveInfo.get(); }
    QString driveDescription() const { return m_driveDescription; }
    bool taskRunning() const { return m_taskRunning; }
    PreviewModel *previewModel() const { return m_previewModel; }

    ScanListController *scanListController() const { return m_scanListController; }
    RecoverExport *recoverExport() const { return m_recoverExport; }
    // The found files of the current scan, owned here.
    const QList<FileDetail *> &files() const { return m_files; }
    ZelTask *currentTask() const { return m_currentTask; }
    ZelScan *scanTask() const { return m_scanTask.get(); }
    ProgressTracker &tracker() { return m_tracker; }

    Q_INVOKABLE QString getAppVersion() const;
    // The pointer's global position; unknown (0) where the display does not
    // tell it (Wayland): the pages place popups from item coordinates.
    Q_INVOKABLE int getCursorX() const;
    Q_INVOKABLE int getCursorY() const;
    Q_INVOKABLE void toggleCheckSystemResources();
    Q_INVOKABLE bool getFileTypeFilter() const;
    Q_INVOKABLE void setFileTypeFilter(bool on);
    Q_INVOKABLE bool getSendErrorReport() const;
    Q_INVOKABLE void setSendErrorReport(bool on);
    Q_INVOKABLE bool getEnableLog() const;
    Q_INVOKABLE void setEnableLog(bool on);
    Q_INVOKABLE bool getAutoUpdate() const;
    Q_INVOKABLE void setAutoUpdate(bool on);
    // The package manager updates the program: there is never an update here.
    Q_INVOKABLE void checkNewVersion();
    Q_INVOKABLE void installNewVersion() {}
    Q_INVOKABLE void setRestoreOriginalPath(bool on);
    Q_INVOKABLE bool recoverLargeFile() const;
    Q_INVOKABLE void setRecoverLargeFile(bool on);

    Q_INVOKABLE void startTask(TaskModel2 *model, bool resumePending = false);
    Q_INVOKABLE void stopTask();
    // Asks a scan to end by itself and keep what it found; a paused scan is
    // resumed so that it can.
    Q_INVOKABLE void stopScanTask();
    Q_INVOKABLE void pauseTask(bool saveContext = true);
    Q_INVOKABLE void resumeTask();
    Q_INVOKABLE void reset(bool resetDrive = true, bool resetFileList = true);

    // USB and SD/MMC disks, and any disk whose medium the system calls removable.
    Q_INVOKABLE bool isRemovableDisk() const;
    // Writes out what the system holds in memory for the selected disk's
    // file systems; true when it may be removed now.
    Q_INVOKABLE bool syncDevice();
    void setDriveInfo(DriveInfo *drive);
    Q_INVOKABLE void setCurrentModel(TaskModel2 *model);
    TaskModel2 *currentModel() const { return m_currentModel; }
    // Whether a saved scan (ScanType) or erase (EraseType, of the model's
    // mode) waits on the drive; marks the drive crashed when the erase was
    // saved by an abort or the periodic save.
    Q_INVOKABLE bool existPendingTask(DriveInfo *drive, ZelPendingTask kind, TaskModel2 *model);
    // Fills the model's pending progress and date from the saved context.
    Q_INVOKABLE void loadPendingInfo(DriveInfo *drive, TaskModel2 *model);
    // Background job: forgets the saved scan (ScanModel, RecoverModel) or the
    // saved erase of the model's mode; then discardFinished.
    Q_INVOKABLE void discardPending(DriveInfo *drive, TaskModel2 *model);
    // Saves the current work for later; then saveForLaterFinished. A
    // running deep scan is stopped softly and saved when the engine has
    // written its state; a running erase is stopped and saved at its last
    // flushed position; without a task the found files are saved.
    Q_INVOKABLE void saveForLater();
    // Background job: the saved scan of the selected drive replaces the
    // found files; then loadScanFileListFinished.
    Q_INVOKABLE void loadScanFileList();
    // Background job: stores the found files for the selected drive; then
    // saveFileListFinished.
    Q_INVOKABLE void saveFileList();
    // The path the unusable database was moved to at start-up, once; empty
    // when there was none or it was told already.
    Q_INVOKABLE QString takeMovedAsideDatabase();
    // Seconds of one erase pass over `filesTotalSize` bytes (the drive's size
    // when 0); 0 when unknown.
    Q_INVOKABLE quint64 estimationTimeForErasing(DriveInfo *drive, qulonglong filesTotalSize = 0,
                                                 int mode = 0);
    Q_INVOKABLE bool checkMacSecurity(DriveInfo *) const { return false; }
    Q_INVOKABLE int currentTaskType() const;
    // Free space strictly above the total on the volume of the folder.
    Q_INVOKABLE bool enoughFreeSpace(const QString &path, qulonglong totalSelectedFiles) const;
    // Whether a Simple scan can read this file system.
    Q_INVOKABLE bool isValidFileSystem(const QString &fs) const;
    // Whether a file can really be created in the folder.
    Q_INVOKABLE bool isWritablePath(const QString &path) const;
    // Whether the folder (a file URL) lies on the disk that holds the selected
    // drive, through any partition, LVM, LUKS or RAID layer.
    Q_INVOKABLE bool targetOnScannedDrive(const QString &folder) const;
    // Whether a selected file is too large for the FAT file system holding `path`.
    Q_INVOKABLE bool existFileTooLarge(const QString &path) const;
    // Whether a selected file is left out by the size limits unless "rlf" is set.
    Q_INVOKABLE bool anyLargeFile() const;
    // Shows a found file: reads it with the scanner that found it. False for
    // a folder, a file too large to preview, or while another task runs.
    Q_INVOKABLE bool startPreview(FileListModel *item);
    Q_INVOKABLE void exportRecoverResult();
    Q_INVOKABLE void saveExportRecoverResultOptions(const QString &expPath, bool expCSV,
                                                    bool expXML, bool expXLS);

public slots:
    // A message-layer record of the main window: the engine's progress.
    void onWindowMessage(int type, int size, const QByteArray &payload);

signals:
    void taskProgressChanged();
    void timeInfoChanged();
    void taskFinished(int code);
    void smartNotCandidate();
    void lowSystemResources();
    void previewAvailable(const QString &fileType, const QString &filePath);
    void previewStarted();
    void previewFinished();
    void driveInfoChanged();
    // `saved` is false when nothing could be stored: the work is not saved.
    void saveForLaterFinished(bool saved = true);
    void discardFinished(bool discarded = true);
    void loadScanFileListFinished(bool loaded = true);
    void saveFileListFinished(bool saved = true);
    // The periodic save of the running erase failed.
    void contextSaveFailed();
    void taskRunningChanged();
    void updateAvailable(int available);
    void exportRecoverResultFinished(bool exportStatus);

private:
    bool refuseStart(TaskModel2 *model);
    void startTest();
    void startErase(bool resumePending);
    void startScan(bool resumePending);
    void startRecovery();
    void startPreviewTask();
    void handlePreviewTaskFinished(int code);
    std::unique_ptr<ZelScan> makeScanner();
    void configureScan(ZelScan &scan, int operation);
    QString taskDevicePath() const;
    void beginTracking(ZelTask *task);
    void setTaskRunning(bool running);
    void connectTask(ZelTask *task, void (ZelManager::*finished)(int));
    template <typename Task, typename... Args>
    void connectRun(Task *task, void (Task::*signal)(Args...),
                    void (ZelManager::*handler)(Args...));
    void disconnectTask();
    void finishCurrentTask(int code);
    void handleEraseFinished(int code);
    void handleTestFinished(int code);
    void handleScanFinished(int code);
    void handleRecoverFinished(int code);
    void handleScannedFile(FileDetail *file);
    void handleRecoveryStatus(FileDetail *file, int status);
    void handleDriveListChanged();
    void handleTaskNotResponding();
    void notifyProgressChanged();
    bool abortCurrentTask(bool crashed = true);
    void setMonitoring(bool on);
    void watchDevice(bool on);
    void checkSelectedDevice();
    void deleteFiles();
    // Waits for a save, discard or load job that uses the found files.
    void waitForJobs();
    void runJob(QFutureWatcher<bool> &watcher, std::function<bool()> job,
                std::function<void(bool)> done);
    void storeScanContext(bool announce);
    void takeLoadedScan();
    bool pendingErase(DriveInfo *drive, int mode, bool *crashed);
    bool anySelectedFile(const std::function<bool(const FileDetail &)> &matches) const;

    StorageDevices &m_devices;
    EngineControlFactory m_engineControl;
    SmartPlatform &m_smart;
    DevicePlatform &m_platform;
    QString m_engineDir;
    QString m_dataDir;
    QString m_windowTitle;

    bool m_taskRunning = false;
    int m_volumeIndex = -1;
    DiskRecord m_diskRecord;
    ProgressTracker m_tracker;
    QPointer<ZelTask> m_currentTask;
    std::unique_ptr<ZelErase> m_eraseTask;
    std::unique_ptr<ZelTest> m_testTask;
    std::unique_ptr<ZelScan> m_scanTask;
    std::unique_ptr<DriveInfo> m_driveInfo;
    QPointer<TaskModel2> m_currentModel;
    QString m_driveDescription;
    ScanListController *m_scanListController = nullptr;
    RecoverExport *m_recoverExport = nullptr;
    QPointer<PreviewModel> m_previewModel;
    QList<FileDetail *> m_files;
    QList<FileDetail *> m_recoveredFiles;
    ZelPersistent &m_persistent;
    ContextManager m_contexts;
    // saveForLater and discardPending; loadScanFileList and saveFileList.
    QFutureWatcher<bool> m_jobWatcher;
    QFutureWatcher<bool> m_fileListWatcher;
    std::unique_ptr<ContextScan> m_loadedScan;
    // A save for later waits for the scan's end.
    bool m_saveOnFinish = false;
    bool m_movedAsideTold = false;
    int m_scanMode = ZelScan::Fast;
    int m_foundSinceRefresh = 0;
    bool m_wholeDiskErase = false;
    // Counts the starts (and aborts): signals of an older run are dropped.
    quint64 m_run = 0;
    QList<QMetaObject::Connection> m_taskConnections;
    DeviceWatch m_deviceWatch;
    QTimer m_deviceWatchTimer;
};
