// The task that finds lost files on one device and brings them back.
//
// It scans, recovers the selected found files into a target folder, or reads
// one found file's data for the preview. Advanced and Smart modes drive the
// carving engine QZR.dll, which this class configures, starts, watches and
// stops (the engine driver). Fast mode is done by a file-system scanner
// derived from this class; the task opens the device read-only before and
// closes it after, and a scanner implements:
//
// - loadData: reads the volume's metadata from device() (its boot sector
//   through readBootSector). False ends the job with ResultLoadFailed.
// - scan: reports every found file whose name passesFilter as a new
//   FileDetail appended to files() with fileFound, checking isActive and
//   waitWhilePaused between blocks of work.
// - extract: copies the first previewLength() bytes of previewFile()'s data
//   out piece by piece through appendPreviewData.
// - recoverFile: writes the file's bytes into the open target and returns 0,
//   FileNotWritten, FileSourceGone (the device went away: the whole recovery
//   ends), FileReadErrors (written in full, unreadable parts as zeros) or a
//   negative status of its own. The task checks space, size limits and the
//   target's close around it.
//
// A scanner may setResult a negative code of its own for a job it could only
// do in part. A code of its own that has the value of one of the task's codes
// is defined as that constant, so that each value is written once and the
// overlap shows; the overlap is harmless where the interface treats both
// codes alike. The device's disappearance after the job overrides the result
// with ResultDeviceGone (or keeps ResultSourceGone), and a stop by the user
// gives ResultStopped.
//
// The file list belongs to the caller. While the task runs, only the task
// adds to it; the caller learns of new files through fileFound and must not
// touch the list until taskFinished.
#pragma once

#include "devices/deviceio.h"
#include "recover/enginecontrol.h"
#include "recover/filedetail.h"
#include "task/zeltask.h"
#include "windowmessagereceiver.h"

#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <string>

class ZelScan : public ZelTask {
    Q_OBJECT
    Q_DISABLE_COPY(ZelScan)

public:
    enum Operation { OperationScan = 0, OperationRecover = 1, OperationPreview = 2 };
    enum Mode { Fast = 0, Advanced = 1, Smart = 2 };
    enum Result {
        ResultOk = 0,
        ResultDeviceOpenFailed = -1,
        ResultUnknownOperation = -6,
        ResultLoadFailed = -11,
        ResultNoSpace = -12,
        ResultTargetNotWritable = -13,
        ResultTargetGone = -14,
        ResultDeviceGone = -15,
        ResultSourceGone = -16,
        ResultStopped = -17,
    };
    // Per-file recovery statuses besides 0 (written) and the scanners' own.
    // Two share their value with a result on purpose: the status of the file
    // that ended the recovery equals the result it ended with.
    enum FileStatus {
        FileRecovered = 1,   // the engine wrote it and it has its full size
        FileNotWritten = -2, // the target file could not be written in full
        FileNoSpace = ResultNoSpace,
        FileSourceGone = ResultSourceGone,
        FileOverSizeLimit = -18, // left out by the size limits
        // Written in full, but some of its data could not be read and stands
        // as zeros in its place: the file is kept, not marked recovered.
        FileReadErrors = -10,
    };

    // Fast mode reads the device through `platform`.
    explicit ZelScan(std::unique_ptr<EngineControl> engine, QObject *parent = nullptr,
                     DevicePlatform &platform = systemDevicePlatform());
    ~ZelScan() override;

    void setOperation(int operation) { m_operation = operation; }
    void setMode(int mode) { m_mode = mode; }
    // A device node ("/dev/sdb1") or the path of an image file.
    void setDevicePath(const QString &path) { m_devicePath = path; }
    QString devicePath() const { return m_devicePath; }
    void setFiles(QList<FileDetail *> *files) { m_files = files; }
    void setPreviewFile(FileDetail *file) { m_previewFile = file; }
    // How much of the preview file a preview reads at most; by default all.
    void setPreviewLimit(qint64 bytes) { m_previewLimit = bytes; }
    void setResumeScan(bool resume) { m_resumeScan = resume; }
    // Keeps found files of every type, whatever the setting "ftf" says.
    void setAllTypes(bool all) { m_allTypes = all; }
    // How many found files the known-type filter left out of the last scan.
    int filteredOut() const { return m_filteredOut; }
    // Where QZR.dll is started from, and its working folder (holding Logs/).
    void setEngineFolders(const QString &programDir, const QString &dataDir);
    // The title of the window that receives the engine's progress; by
    // default the main window's, "TDS:<pid>".
    void setEngineWindowTitle(const QString &title) { m_windowTitle = title; }
    // Stores the target below `path` in a new dated folder and returns it.
    QString setTarget(const QString &path);
    QString targetPath() const { return m_targetPath; }
    int result() const { return m_result; }

    // The bytes moved by the device reads of fast mode and by the engine.
    qint64 processedBytes() const override;
    void stop(bool force) override;
    void pause() override;
    void resume() override;
    virtual void reset();

public slots:
    // A message of the main window's end of the message layer; progress (10)
    // is taken, everything else ignored. Any thread.
    void onEngineMessage(int type, int size, const QByteArray &payload);

signals:
    void fileFound(FileDetail *file);
    void recoveryStatus(FileDetail *file, int status);
    void previewDataRead(const QByteArray &data, qint64 offset);
    void smartNotCandidate();
    void lowSystemResources();

protected:
    int runTask() override;

    // Fast mode, done by the file-system scanners on device().
    virtual bool loadData() = 0;
    virtual void scan() = 0;
    virtual void extract() = 0;
    virtual int recoverFile(FileDetail *file, QFile &target, int total) = 0;

    // For the scanners: the known-type filter of found names, as set up for
    // this job; counts the names it leaves out.
    bool passesFilter(const QByteArray &name);
    void setResult(int result) { m_result = result; }
    QList<FileDetail *> *files() const { return m_files; }
    FileDetail *previewFile() const { return m_previewFile; }
    // How many bytes of a file of `size` bytes the preview reads.
    qint64 previewLength(qint64 size) const { return std::clamp<qint64>(m_previewLimit, 0, size); }
    DeviceIO &device() { return m_device; }
    // Reads the volume's first 512 bytes and hands them to `parse`, which
    // fills the scanner's boot sector; false when they cannot be read or
    // `parse` refuses them, with the reason it gives in the log.
    bool
    readBootSector(const std::function<bool(const uint8_t *sector, std::string *reason)> &parse);
    // Appends a piece of the preview file's data to the file that receives
    // preview data (the setting "pwf-tmp") and announces it with
    // previewDataRead; false when it was not written whole.
    bool appendPreviewData(const QByteArray &data);
    // Whether the scanned device can still be opened.
    bool deviceStillThere() const;

private:
    struct EngineRun {
        QStringList arguments;
        int fileCount = 0;
        float progressStart = 0;
        float progressEnd = 0;
        bool trackProgress = false;
        bool batchRecovery = false;
    };
    struct Settings {
        bool log = false;
        bool restorePaths = true;
        bool recoverLargeFiles = false;
        bool checkResources = true;
        QString previewFile;
    };

    void readSettings();

    // The engine driver (enginedriver.cpp): Advanced and Smart jobs.
    QStringList engineArguments(const QString &modeSwitch) const;
    QString logsPath(const QString &name) const;
    bool runEngine(const EngineRun &run);
    void watchEngine(const EngineRun &run);
    bool hasEnoughMemory();
    void removeEngineResults(bool freshScan);
    void advancedScan();
    void readFoundFiles();
    void advancedRecover();
    bool writeBatch(QList<FileDetail *> &batch, int &cursor, bool networkTarget);
    void markRecovered(int count);
    void finishBatch();
    void advancedExtract();

    // Fast recovery through the scanner's recoverFile.
    void recover();
    bool recoverOne(FileDetail *file, int total, bool networkTarget);
    static bool closeComplete(QFile &target, quint64 size);

    // The target folder, for both kinds of recovery.
    bool targetStillThere() const;
    QString targetFileFor(const FileDetail *file, bool keepFolders);

    std::unique_ptr<EngineControl> m_engine;
    int m_operation = OperationScan;
    int m_mode = Fast;
    QString m_devicePath;
    QString m_targetPath;
    QByteArray m_targetDevice; // the device holding the target when it was set
    QList<FileDetail *> *m_files = nullptr;
    FileDetail *m_previewFile = nullptr;
    qint64 m_previewLimit = std::numeric_limits<qint64>::max();
    bool m_resumeScan = false;
    QString m_programDir;
    QString m_dataDir;
    QString m_windowTitle = WindowMessageReceiver::instanceTitle(QStringLiteral("TDS"));
    int m_result = ResultOk;
    std::atomic<int> m_engineProgress = 0;
    std::atomic<bool> m_stopRequested = false;
    Settings m_settings;
    bool m_filterOn = true;
    bool m_allTypes = false;
    std::atomic<int> m_filteredOut = 0;

    // The batch handed to the engine: its files with their targets, and how
    // far the marking has come.
    QList<QPair<FileDetail *, QString>> m_batch;
    int m_marked = 0;
    QSet<QString> m_reservedNames;
    DevicePlatform &m_platform;
    DeviceIO m_device; // fast mode: the device opened read-only
};

// The scanner of engine-driven jobs, which never use the fast operations.
class EngineScanner : public ZelScan {
    Q_OBJECT
    Q_DISABLE_COPY(EngineScanner)

public:
    using ZelScan::ZelScan;
    ~EngineScanner() override;

protected:
    bool loadData() override;
    void scan() override;
    void extract() override;
    int recoverFile(FileDetail *file, QFile &target, int total) override;
};

enum FileSystemType {
    FileSystemNone = 0,
    FileSystemFat = 1,
    FileSystemNtfs = 2,
    FileSystemHfs = 3,
    FileSystemApfs = 4
};

// The type of a file-system name ("NTFS", "FAT32", ...) for createScanner.
int fileSystemType(const QString &fileSystem);

// Makes the engine control of a new scanner: the programs pass the binding of
// the system they run on, tests a fake.
using EngineControlFactory = std::function<std::unique_ptr<EngineControl>()>;

// Whether fast mode can read a file system of this type.
bool hasFastScanner(int fileSystemType);

// The scanner for a file-system type in fast mode, or for any engine-driven
// job; null when there is none.
std::unique_ptr<ZelScan> createScanner(int fileSystemType, bool engineMode,
                                       const EngineControlFactory &engineControl,
                                       QObject *parent = nullptr);
