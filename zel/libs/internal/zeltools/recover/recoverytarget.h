// Where recovered files go: the dated recovery folder, the file's path below
// it (never outside it, whatever the found name holds), copy names for files
// that exist already, the size limits of recovery, and the refusal of a target
// on the scanned disk.
#pragma once

#include "devices/blockstack.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

// "ZEL_<dd-MM-yyyy>_at_<hh.mm.ss>"
QString recoveryFolderName(const QDateTime &when);

// The path below the target folder for a found path ("\" or "/" between
// folders). With `keepFolders` the found folders are kept, else only the file
// name. Components that could leave the folder are neutralised: empty ones
// (a leading separator) are dropped, "." becomes "_" and ".." becomes "__",
// control characters become "_", and each component is cut to 255 bytes. Never
// empty: a name with nothing left is "unnamed".
QString safeRelativePath(const QByteArray &foundPath, bool keepFolders);

// "name-ZEL-Copy(n).ext" (or "name-ZEL-Copy(n)" without a dot) in the same folder.
QString copyName(const QString &filePath, int n);

// `filePath` when it neither exists nor is `reserved`, else its first free
// copy name. The result is added to `reserved`, so that two files of one batch
// never get the same name.
QString freeTargetName(const QString &filePath, QSet<QString> &reserved);

// Files above 4 GiB are left out when they are videos above 50 GiB or archives
// and disk images above 20 GiB.
bool withinSizeLimits(const QString &path, quint64 size);

// Whether writing into the folder `target` (existing or not) would write to a
// disk that holds the scanned `device`, through any partition, device-mapper
// or RAID layer: the recovered files could overwrite the very files being
// recovered. An image file holds no disk: its own folder may take the files.
bool targetOnScannedDisk(const QString &device, const QString &target,
                         const BlockStack &stack = BlockStack());
