/*
 * Checks that a found-file item can be previewed, stops the scan task that found it and builds the
 * PreviewModel, then points that same task at the model's record and connects the two. createModel
 * has to come first, since attach reads the model's record and download limit.
 */
#include "preview/previewstart.h"

#include "found/filelistmodel.h"
#include "preview/previewmodel.h"
#include "recover/zelscan.h"

namespace PreviewStart {

// Refuses a null item, an item with no file, a path ending in either slash or backslash, and
// anything larger than MaxFileSize. A file of exactly MaxFileSize bytes passes.
bool accepts(const FileListModel *item) {
    const FileDetail *file = item ? item->file() : nullptr;
    return file && !file->path.endsWith('/') && !file->path.endsWith('\\') &&
           file->size <= MaxFileSize;
}

PreviewModel *createModel(const FileListModel *item, ZelScan *scan, const QString &devicePath,
                          QObject *parent) {
    if (!accepts(item))
        return nullptr;
    // A null scan is allowed. Only a scan that is still active is stopped.
    if (scan && scan->isActive())
        scan->stop(true);
    return new PreviewModel(item->file(), devicePath, parent);
}

// The lambda on finished holds `scan` by reference for as long as the model lives, so the scan
// must not be destroyed before the model.
void attach(ZelScan &scan, PreviewModel &model, int mode, const QString &devicePath) {
    scan.setOperation(ZelScan::OperationPreview);
    scan.setMode(mode);
    scan.setDevicePath(devicePath);
    // The task gets the list's record, not the model's copy, so that record has to outlive the
    // run.
    scan.setPreviewFile(model.record());
    scan.setPreviewLimit(model.downloadLimit());
    // UniqueConnection means that attaching the same pair twice does not deliver each piece or
    // each end twice.
    QObject::connect(&scan, &ZelScan::previewDataRead, &model, &PreviewModel::updateData,
                     Qt::UniqueConnection);
    QObject::connect(&scan, &ZelTask::taskFinished, &model, &PreviewModel::taskEnded,
                     Qt::UniqueConnection);
    // Direct: a stop still queued when the model goes would end the next
    // preview's run.
    QObject::connect(&model, &PreviewModel::finished, &model, [&scan] { scan.stop(true); });
}

} // namespace PreviewStart
