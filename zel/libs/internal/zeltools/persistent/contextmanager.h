// The saved contexts of the device tasks: creating, loading, saving and
// discarding them, and the periodic save of a running erase.
#pragma once

#include "persistent/contexts.h"
#include "persistent/zelpersistent.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

// Lives on the thread of its owner; every call may block on the database.
// The scan operations may also be called from other threads.
//
// The current context is the one of the running erase. The periodic save
// and saveNow write it with the position the erase last flushed to the
// device, never one ahead of it, so a resume may write a block twice but
// never skips one.
class ContextManager : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(ContextManager)

public:
    static constexpr int EraseSaveIntervalMs = 30000;

    explicit ContextManager(ZelPersistent &persistent, QObject *parent = nullptr);
    ~ContextManager() override;

    // ---- Erase ----

    // A new erase of the device, current from now on. The custom pattern is
    // kept as its bytes in hexadecimal digits.
    ContextErase *createEraseContext(const DiskRecord &disk, int volumeIndex, int mode,
                                     const QList<ErasePass> &passes, const QString &customPattern,
                                     bool customIsText, const QStringList &files);
    // The saved erase of the device and mode, current from now on; null when
    // there is none.
    ContextErase *resumeEraseContext(const DiskRecord &disk, int volumeIndex, int mode);
    // Sets the erase up to continue the current erase context: its passes,
    // custom pattern, pass, block and item. A saved file that no longer lies
    // on the context's volume (its mounts changed) is refused, never erased.
    void applyTo(ZelErase &erase) const;
    // The saved erase of the device and mode, or null.
    std::unique_ptr<ContextErase> loadEraseContext(const DiskRecord &disk, int volumeIndex,
                                                   int mode);
    // Whether an erase of the mode is saved for the device; `crashed` tells
    // whether it was saved by the periodic save or an abort.
    bool hasPendingErase(const DiskRecord &disk, int volumeIndex, int mode,
                         bool *crashed = nullptr);
    bool discardErase(const DiskRecord &disk, int volumeIndex, int mode);

    // Saves the current erase context every `intervalMs` while `task` runs.
    void startAutoSave(ZelErase *task, int intervalMs = EraseSaveIntervalMs);
    void stopAutoSave();
    void setRemainingTime(int seconds);
    // Writes the current erase context now; false when it was not saved.
    bool saveNow(bool crashed);
    // Removes the current context from the database and forgets it.
    bool dropCurrent();
    // Forgets the current context, which stays saved as it is.
    void finishTask();
    ContextBase *current() const { return m_current.get(); }

    // ---- Scan ----

    // Saves a scan's found files for the device, replacing what was saved:
    // an engine scan (`engine`) moves the engine's list and state into its
    // side files.
    bool storeScanContext(const DiskRecord &disk, int volumeIndex, int mode, float progress,
                          const QList<FileDetail *> &files, bool engine);
    // The saved scan for a scan of `mode`: an engine scan if there is one,
    // else a fast scan; a smart scan (mode 2) takes only an engine scan.
    std::unique_ptr<ContextScan> loadScanContext(const DiskRecord &disk, int volumeIndex, int mode,
                                                 bool withFiles, bool filterOn = true);
    bool hasPendingScan(const DiskRecord &disk, int volumeIndex);
    // Every saved scan of the device, with its files.
    bool discardScan(const DiskRecord &disk, int volumeIndex);
    // Puts the saved engine state back for a resumed engine scan.
    ZelPersistent::EngineState restoreEngineState(const DiskRecord &disk, int volumeIndex);
    // Replaces the found-file list of the device.
    bool saveFileList(const DiskRecord &disk, int volumeIndex, const QList<FileDetail *> &files);

signals:
    // The periodic save could not write the context.
    void autoSaveFailed();

public slots:
    void autoSaveContext();

private:
    ContextErase *currentErase() const;
    bool writeErase(bool crashed);

    ZelPersistent &m_persistent;
    std::unique_ptr<ContextBase> m_current;
    QPointer<ZelErase> m_task;
    QTimer m_autoSaveTimer;
};
