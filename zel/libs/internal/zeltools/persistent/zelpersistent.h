// The database "persistent.db3" of the data directory: the devices with saved
// work, the saved scan and erase contexts with their file lists, and the
// user's custom erase method. The found files of a saved engine scan and the
// engine's state for resuming it are side files in "Logs" beside it.
#pragma once

#include "devices/diskrecord.h"
#include "persistent/contexts.h"
#include "recover/filedetail.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <QVariantHash>

#include <memory>
#include <optional>

class QSqlQuery;

// The user's custom erase method as stored: the pattern text, how it is typed
// (0 hexadecimal digits, 1 text) and the passes, each a custom pass type
// (0 zeros, 1 random bytes, 2 the pattern, 3 ones) with its verify flag.
struct CustomErase {
    struct Pass {
        int type = 0;
        bool verify = false;
        bool operator==(const Pass &) const = default;
    };
    QString pattern;
    int patternType = 0;
    QList<Pass> passes;
    bool operator==(const CustomErase &) const = default;
};

// One SQLite connection owned by a thread of its own: every operation, from
// any thread, is queued to it and waits for its answer, so operations never
// overlap. The tables that are missing are created (with their seed rows)
// when it opens.
//
// A file that opens but fails its check is moved aside, named
// "persistent.db3.bad-<time>", and a fresh one takes its place. A database
// that cannot be opened at all leaves the program working without it: every
// operation then fails with a log line and answers its "not found" value.
//
// Every store is all or nothing: a context row with its lists replaces the
// row of the same device and kind, or nothing changes.
class ZelPersistent : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(ZelPersistent)

public:
    static constexpr const char *FileName = "persistent.db3";
    static constexpr int FileInfoBatch = 1000;

    enum class EngineState { Restored, Missing, OtherDevice };

    // The process's database in the data directory, opened on first use and
    // kept until the process ends.
    static ZelPersistent &instance();

    // Side files go to "Logs" beside the database.
    explicit ZelPersistent(const QString &databasePath, QObject *parent = nullptr);
    ~ZelPersistent() override;

    // Where an unusable database was moved at open; empty when none was.
    QString movedAside() const { return m_movedAside; }

    // None when it cannot be read.
    std::optional<CustomErase> getCustomErase();
    // All or nothing: false leaves the stored method as it was.
    bool saveCustomErase(const CustomErase &method);

    // The saved erase contexts of `mode` for the disk with the record's
    // model (caption), serial and size; 0 when there is none or on failure.
    int pendingTasks(const DiskRecord &disk, int mode);

    // Replaces the erase context of its device and mode.
    bool storeEraseContext(const ContextErase &context);
    // The saved erase of the device and mode, with its passes and items. A
    // disk without a serial cannot be told from its twin: its resume starts
    // the current pass over.
    std::unique_ptr<ContextErase> loadEraseContext(const DiskRecord &disk, int volumeIndex,
                                                   int mode);
    bool removeEraseContext(const DiskRecord &disk, int volumeIndex, int mode);

    // Replaces the scan context of its device and type with its found files:
    // a fast scan's in the database, an engine scan's by moving the engine's
    // found-file list and state file (only when they were written for this
    // device) into the side files. An engine scan without a new list keeps
    // the side file it has; with none at all, it fails.
    bool storeScanContext(const ContextScan &context, const QList<FileDetail *> &files);
    // With `withFiles`, the found files too (an engine scan's through the
    // known-type filter when `filterOn`).
    std::unique_ptr<ContextScan> loadScanContext(const DiskRecord &disk, int volumeIndex, int type,
                                                 bool withFiles, bool filterOn = true);
    bool hasScanContext(const DiskRecord &disk, int volumeIndex, int type);
    // The row, its found files and its side files.
    bool removeScanContext(const DiskRecord &disk, int volumeIndex, int type);
    // Every scan context of the disk (or of the volume) with its found files:
    // what an erase of it makes void.
    bool removeScansOf(const DiskRecord &disk, int volumeIndex);

    // Replaces the found-file list of the device.
    bool storeFileList(const DiskRecord &disk, int volumeIndex, const QList<FileDetail *> &files);
    // The files are the caller's; none on failure.
    std::optional<QList<FileDetail *>> loadFileList(const DiskRecord &disk, int volumeIndex);

    // Puts the saved engine state of the device's engine scan back in
    // "Logs/qzr.stt" for the engine to continue it.
    EngineState restoreEngineState(const DiskRecord &disk, int volumeIndex);

    // The node or image path of the volume, or of the disk for -1.
    static QString devicePath(const DiskRecord &disk, int volumeIndex);

    // Runs `job` with the connection, queued behind the other operations, and
    // returns its answer.
    template <typename Job>
    auto withConnection(Job job) {
        return onDatabaseThread([&] {
            QSqlDatabase connection = database();
            return job(connection);
        });
    }

private:
    struct DeviceKey {
        int disk = -1;
        int partition = -1;
    };
    enum OpenResult { Usable, Unopenable, Damaged };
    static constexpr int SqliteCorrupt = 11;
    static constexpr int SqliteNotADatabase = 26;

    // Runs `job` on the database's thread and waits for its answer.
    template <typename Job>
    auto onDatabaseThread(Job job) -> decltype(job()) {
        if (QThread::currentThread() == &m_thread)
            return job();
        decltype(job()) answer{};
        QMetaObject::invokeMethod(
            m_worker, [&] { answer = job(); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    template <typename Body>
    bool inTransaction(const char *operation, Body body);

    QSqlDatabase database() const;
    bool open(const QString &databasePath);
    OpenResult openChecked(const QString &databasePath);
    void moveAside(const QString &databasePath);
    void close();
    bool createTables();
    bool run(QSqlQuery &query, const QString &statement, const QVariantHash &values,
             const char *operation);
    bool run(const QString &statement, const QVariantHash &values, const char *operation);

    std::optional<DeviceKey> deviceKey(const DiskRecord &disk, int volumeIndex, bool create);
    int diskId(const DiskRecord &disk, bool create);
    int partitionId(int diskId, const DiskRecord &disk, int volumeIndex, bool create);
    int findOrAdd(const QString &select, const QString &insert, const QVariantHash &values,
                  bool create, int missing);
    QList<int> ids(const char *table, const DeviceKey &key, const char *kind, int value,
                   const char *operation);
    int newestId(const char *table, const DeviceKey &key, const char *kind, int value,
                 const char *operation);
    bool removeEraseRows(const DeviceKey &key, int mode);
    bool removeScanRows(const DeviceKey &key, int type);
    bool insertFileRows(const DeviceKey &key, const QList<FileDetail *> &files);
    bool removeFileRows(const QString &where, const QVariantHash &values);
    bool removeDeviceFiles(const DeviceKey &key);
    std::optional<QList<FileDetail *>> selectFileRows(const DeviceKey &key);
    QString sideFile(const DiskRecord &disk, const DeviceKey &key, const char *suffix) const;
    bool adoptEngineFiles(const ContextScan &context, const DeviceKey &key);

    QThread m_thread;
    QObject *m_worker = nullptr;
    QString m_connection;
    QString m_logsPath;
    QString m_movedAside;
};
