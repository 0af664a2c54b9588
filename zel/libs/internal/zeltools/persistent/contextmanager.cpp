/*
 * Keeps one current task context for the running erase and passes every load, store and removal
 * through to ZelPersistent, which owns the database. An erase starts with createEraseContext or
 * resumeEraseContext, which replace the current context; applyTo then hands it to a ZelErase, and
 * startAutoSave ties that erase to a timer whose timeout calls autoSaveContext. Each save,
 * periodic or through saveNow, first copies the erase's flushed pass, block, item and progress
 * into the context and then stores the whole context, replacing the saved one for the same device
 * and mode. dropCurrent ends the task and deletes the saved context; finishTask ends it and leaves
 * the saved context in place. Scan contexts are never held here: each scan call builds or loads a
 * ContextScan on the spot.
 */
#include "contextmanager.h"

#include "erase/erasepattern.h"
#include "logger.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace {

// Whether `path`, or the nearest folder above it that still exists, lies on
// the file system mounted from the volume.
bool liesOnVolume(const QString &path, const VolumeRecord &volume) {
    // A path that is gone, such as a deleted file in a folder that still exists, is walked up to
    // the nearest existing folder so the mount can still be looked up; isRoot stops the loop at
    // the top of the tree.
    QFileInfo existing(path);
    while (!existing.exists() && !existing.isRoot())
        existing.setFile(existing.absolutePath());
    // Matches when the file system's device equals the volume's path in UTF-8, or its mount root
    // equals the volume's name; an invalid storage, as for a path that cannot be reached, never
    // matches.
    const QStorageInfo storage(existing.absoluteFilePath());
    return storage.isValid() &&
           (storage.device() == volume.path.toUtf8() || storage.rootPath() == volume.name);
}

} // namespace

ContextManager::ContextManager(ZelPersistent &persistent, QObject *parent)
    : QObject(parent)
    , m_persistent(persistent) {
    // The timer only runs after startAutoSave; each timeout stores the current erase once.
    connect(&m_autoSaveTimer, &QTimer::timeout, this, &ContextManager::autoSaveContext);
}

ContextManager::~ContextManager() = default;

ContextErase *ContextManager::createEraseContext(const DiskRecord &disk, int volumeIndex, int mode,
                                                 const QList<ErasePass> &passes,
                                                 const QString &customPattern, bool customIsText,
                                                 const QStringList &files) {
    auto context = std::make_unique<ContextErase>();
    context->disk = disk;
    context->volumeIndex = volumeIndex;
    context->mode = mode;
    context->passes = passes;
    // The pattern becomes its bytes, read as text or not according to customIsText, and is kept as
    // hexadecimal digits; applyTo later hands this string back with false as its second argument.
    context->customPattern =
        QString::fromLatin1(customPatternBytes(customPattern, customIsText).toHex());
    for (const QString &file : files)
        context->files.append({file});
    context->date = QDateTime::currentDateTime();
    // Replaces, and so frees, any context held before; the new one reaches the database only with
    // the first save.
    m_current = std::move(context);
    return currentErase();
}

ContextErase *ContextManager::resumeEraseContext(const DiskRecord &disk, int volumeIndex,
                                                 int mode) {
    // A null result also clears the previous current context, so applyTo and the saves do nothing
    // afterwards.
    m_current = m_persistent.loadEraseContext(disk, volumeIndex, mode);
    return currentErase();
}

void ContextManager::applyTo(ZelErase &erase) const {
    const ContextErase *context = currentErase();
    if (!context)
        return;
    erase.setPasses(context->passes, quint8(context->patternsFinished));
    erase.setCustomPattern(context->customPattern, false);
    erase.setBlockOffset(context->blockOffset());
    // Only a file erase has items; other modes continue from the pass and block offset alone.
    if (context->mode != ContextErase::FilesMode)
        return;
    QList<EraseItem> items = context->files;
    const DiskRecord &disk = context->disk;
    // When the index names no volume of the disk, onVolume is false and every item from
    // filePosition on is refused.
    const bool onVolume = context->volumeIndex >= 0 && context->volumeIndex < disk.volumes.size();
    // Items before filePosition are passed on unchecked; only the ones still to come are tested
    // against the volume.
    for (qsizetype i = context->filePosition; i < items.size(); ++i) {
        if (onVolume && liesOnVolume(items[i].path, disk.volumes[context->volumeIndex]))
            continue;
        ZEL_LOG_WARN(QStringLiteral("%1 no longer lies on the volume it was chosen on; it is not "
                                    "erased")
                         .arg(items[i].path));
        items[i].refused = true;
    }
    // The erase gets the copy with its refused flags; the context's own list stays as loaded until
    // a save replaces it with the erase's flushed items.
    erase.setItems(items, context->filePosition);
}

std::unique_ptr<ContextErase> ContextManager::loadEraseContext(const DiskRecord &disk,
                                                               int volumeIndex, int mode) {
    return m_persistent.loadEraseContext(disk, volumeIndex, mode);
}

bool ContextManager::hasPendingErase(const DiskRecord &disk, int volumeIndex, int mode,
                                     bool *crashed) {
    const auto context = m_persistent.loadEraseContext(disk, volumeIndex, mode);
    // The whole context, lists included, is loaded only to test that it exists and to read
    // crashed; crashed is left untouched when none is saved.
    if (context && crashed)
        *crashed = context->crashed;
    return context != nullptr;
}

bool ContextManager::discardErase(const DiskRecord &disk, int volumeIndex, int mode) {
    return m_persistent.removeEraseContext(disk, volumeIndex, mode);
}

void ContextManager::startAutoSave(ZelErase *task, int intervalMs) {
    m_task = task;
    m_autoSaveTimer.start(intervalMs);
}

void ContextManager::stopAutoSave() {
    m_autoSaveTimer.stop();
}

void ContextManager::setRemainingTime(int seconds) {
    // A negative time is stored as 0; without a current context the value is dropped.
    if (m_current)
        m_current->taskEstimatedTime = std::max(seconds, 0);
}

void ContextManager::autoSaveContext() {
    // Without a current erase a timeout does nothing and signals no failure.
    if (currentErase() && !writeErase(true))
        emit autoSaveFailed();
}

bool ContextManager::saveNow(bool crashed) {
    return currentErase() && writeErase(crashed);
}

bool ContextManager::dropCurrent() {
    stopAutoSave();
    const ContextErase *context = currentErase();
    // Having no current context counts as removed; otherwise every saved erase of that device,
    // volume and mode is deleted.
    const bool removed = !context || m_persistent.removeEraseContext(
                                         context->disk, context->volumeIndex, context->mode);
    finishTask();
    return removed;
}

void ContextManager::finishTask() {
    stopAutoSave();
    m_current.reset();
    m_task = nullptr;
}

ContextErase *ContextManager::currentErase() const {
    // Null both when nothing is current and when the current context is not an erase.
    return dynamic_cast<ContextErase *>(m_current.get());
}

// Takes the position the running erase last flushed and writes the context.
bool ContextManager::writeErase(bool crashed) {
    ContextErase *context = currentErase();
    // m_task is a QPointer: once the erase object is destroyed it reads null, and the context
    // keeps the position last taken from it.
    if (m_task) {
        context->setPosition(m_task->flushedPosition());
        if (context->mode == ContextErase::FilesMode)
            context->files = m_task->flushedItems();
    }
    // The periodic save always passes true, so a saved context reads as crashed until
    // saveNow(false) writes it again.
    context->crashed = crashed;
    context->date = QDateTime::currentDateTime();
    return m_persistent.storeEraseContext(*context);
}

bool ContextManager::storeScanContext(const DiskRecord &disk, int volumeIndex, int mode,
                                      float progress, const QList<FileDetail *> &files,
                                      bool engine) {
    ContextScan context;
    context.disk = disk;
    context.volumeIndex = volumeIndex;
    context.mode = mode;
    context.type = engine ? ContextScan::EngineType : ContextScan::FastType;
    // Only device, mode, kind, clamped progress and date are set; the offsets and remaining time
    // are stored as 0.
    context.progress = std::max(progress, 0.0f);
    context.date = QDateTime::currentDateTime();
    return m_persistent.storeScanContext(context, files);
}

std::unique_ptr<ContextScan> ContextManager::loadScanContext(const DiskRecord &disk,
                                                             int volumeIndex, int mode,
                                                             bool withFiles, bool filterOn) {
    auto context = m_persistent.loadScanContext(disk, volumeIndex, ContextScan::EngineType,
                                                withFiles, filterOn);
    // Modes 0 and 1 fall back to a fast scan when no engine scan is saved; any higher mode gets
    // only an engine scan.
    if (!context && mode <= 1)
        context = m_persistent.loadScanContext(disk, volumeIndex, ContextScan::FastType, withFiles,
                                               filterOn);
    return context;
}

bool ContextManager::hasPendingScan(const DiskRecord &disk, int volumeIndex) {
    return m_persistent.hasScanContext(disk, volumeIndex, ContextScan::EngineType) ||
           m_persistent.hasScanContext(disk, volumeIndex, ContextScan::FastType);
}

bool ContextManager::discardScan(const DiskRecord &disk, int volumeIndex) {
    const bool engine = m_persistent.removeScanContext(disk, volumeIndex, ContextScan::EngineType);
    // The engine removal runs first and its result is kept aside, so the fast removal still runs
    // when it fails; true only when both succeed.
    return m_persistent.removeScanContext(disk, volumeIndex, ContextScan::FastType) && engine;
}

ZelPersistent::EngineState ContextManager::restoreEngineState(const DiskRecord &disk,
                                                              int volumeIndex) {
    return m_persistent.restoreEngineState(disk, volumeIndex);
}

bool ContextManager::saveFileList(const DiskRecord &disk, int volumeIndex,
                                  const QList<FileDetail *> &files) {
    return m_persistent.storeFileList(disk, volumeIndex, files);
}
