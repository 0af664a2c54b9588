// Starting the preview of a found file on the scan task that found it: what
// the task manager's startPreview and its start of a PreviewTask do, apart
// from the manager's own bookkeeping (its previewModel, tracking, signals).
#pragma once

#include <QString>

class FileListModel;
class PreviewModel;
class QObject;
class ZelScan;

namespace PreviewStart {

// Larger files are not previewed.
inline constexpr quint64 MaxFileSize = 524288000;

// Whether `item` may be previewed: a file still in the found-file list (not
// a folder entry) of at most MaxFileSize bytes.
bool accepts(const FileListModel *item);

// Refuses (null) what accepts refuses; otherwise stops `scan` (when there is
// one and it is active) and makes the model for the item's preview, a child
// of `parent`.
PreviewModel *createModel(const FileListModel *item, ZelScan *scan, const QString &devicePath,
                          QObject *parent);

// Sets `scan` up to read the model's file (operation preview, `mode`,
// `devicePath`, at most the model's download limit) and connects the two:
// each piece read reaches the model, the end of the task completes it, and
// the model's `finished` stops the task. The caller starts the task.
void attach(ZelScan &scan, PreviewModel &model, int mode, const QString &devicePath);

} // namespace PreviewStart
