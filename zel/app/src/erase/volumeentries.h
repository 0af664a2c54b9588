// The entries of one mounted volume that can be chosen for erasure: folders,
// regular files and symbolic links on the volume's own file system.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>

// One entry as read from its folder; symbolic links are never followed.
struct VolumeEntry {
    enum Kind { File, Folder, Link };

    QString name;
    QString path;
    Kind kind = File;
    qint64 size = 0;
    QDateTime modified;
    // A folder where another file system is mounted: never entered.
    bool mountPoint = false;
};

// Reads folders below a root without leaving the root's file system: a mount
// point below the root is an entry that is never entered, so files of another
// volume (or /proc below "/") are never offered. Device nodes, FIFOs and
// sockets are left out, and so are the protected folders (the program's own)
// and the entries whose names the system cannot give back exactly (invalid
// UTF-8): a path that does not name the entry could name another file.
class VolumeEntries {
public:
    VolumeEntries() = default;
    // False when `root` is not a folder that can be looked at.
    bool setRoot(const QString &root, const QStringList &protectedPaths);

    QString root() const { return m_root; }
    // The entries of one folder, in no particular order; stops early (and
    // gives what it has) when `abort` is set.
    QList<VolumeEntry> list(const QString &folder, const std::atomic<bool> &abort) const;
    // Whether the folder has at least one entry.
    bool hasEntries(const QString &folder) const;
    // Every entry below the folder, each folder before what it holds; mount
    // points are neither given nor entered.
    // False when `abort` stopped it.
    bool walk(const QString &folder, const std::function<void(const VolumeEntry &)> &visit,
              const std::atomic<bool> &abort) const;
    // The entry at `path` when it lies on the root's file system and may be
    // offered; a mount point below the root is not.
    std::optional<VolumeEntry> entry(const QString &path) const;

private:
    bool describe(const struct stat &info, VolumeEntry &entry) const;
    bool forEach(const QString &folder, const std::function<bool(const VolumeEntry &)> &visit,
                 const std::atomic<bool> &abort) const;

    QString m_root;
    dev_t m_device = 0;
    QStringList m_protected;
};
