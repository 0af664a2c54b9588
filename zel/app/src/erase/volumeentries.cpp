/*
 * Reads folders with opendir, readdir, lstat and fstatat, so symbolic links are never followed.
 * Each entry is classified by its mode and marked as a mount point when its device differs from
 * the root's. forEach is the one reader: list collects every entry, hasEntries stops at the first,
 * and walk drives it depth-first over a stack of pending folders. setRoot must come first, since
 * describe compares against the device it records and the filters use the protected paths it
 * cleans.
 */
#include "erase/volumeentries.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>

#include <memory>

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

bool isDotEntry(const char *name) {
    // True only for "." and ".."; names such as ".hidden" or "..x" are kept.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

QString childPath(const QString &folder, const QString &name) {
    // Avoids a double slash when the folder is "/": "/" with "etc" gives "/etc", and "/home" with
    // "u" gives "/home/u".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

bool VolumeEntries::setRoot(const QString &root, const QStringList &protectedPaths) {
    struct stat info {};
    m_root = QDir::cleanPath(root);
    m_protected.clear();
    for (const QString &path : protectedPaths)
        m_protected << QDir::cleanPath(path);
    // lstat does not follow links, so a root given as a symbolic link to a folder fails S_ISDIR
    // and is refused; the root and protected list are already replaced at that point.
    if (lstat(QFile::encodeName(m_root).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    m_device = info.st_dev;
    return true;
}

std::optional<VolumeEntry> VolumeEntries::entry(const QString &path) const {
    const QString clean = QDir::cleanPath(path);
    // A protected folder hides itself and everything below it. Matching with the added slash keeps
    // "/data/appx" from being hidden by "/data/app".
    for (const QString &kept : m_protected) {
        if (clean == kept || clean.startsWith(kept + QLatin1Char('/')))
            return std::nullopt;
    }
    struct stat info {};
    VolumeEntry found;
    found.path = clean;
    found.name = clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
    // Any path whose device differs from the root's is refused, which covers both a mount point
    // and anything lying below one.
    if (lstat(QFile::encodeName(clean).constData(), &info) != 0 || !describe(info, found) ||
        found.mountPoint)
        return std::nullopt;
    return found;
}

// Fills in what the status tells; false for what is never offered (device
// nodes, FIFOs, sockets).
bool VolumeEntries::describe(const struct stat &info, VolumeEntry &entry) const {
    if (S_ISDIR(info.st_mode))
        entry.kind = VolumeEntry::Folder;
    else if (S_ISLNK(info.st_mode))
        entry.kind = VolumeEntry::Link;
    else if (S_ISREG(info.st_mode))
        entry.kind = VolumeEntry::File;
    else
        return false;
    // Folders count as 0, so summed sizes cover files and links only. A link's size is the length
    // of the target text it stores, since its status is read without following it.
    entry.size = entry.kind == VolumeEntry::Folder ? 0 : qint64(info.st_size);
    // Only whole seconds are kept; the nanosecond part is dropped.
    entry.modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec);
    entry.mountPoint = info.st_dev != m_device;
    return true;
}

bool VolumeEntries::forEach(const QString &folder,
                            const std::function<bool(const VolumeEntry &)> &visit,
                            const std::atomic<bool> &abort) const {
    const QByteArray encodedFolder = QFile::encodeName(folder);
    const std::unique_ptr<DIR, DirCloser> dir(opendir(encodedFolder.constData()));
    // A folder that cannot be opened counts as fully read with no entries, so walk goes on with
    // its other folders.
    if (!dir)
        return true;
    while (const dirent *found = readdir(dir.get())) {
        // Checked before each entry; returning false tells the caller the listing is incomplete.
        if (abort.load(std::memory_order_relaxed))
            return false;
        if (isDotEntry(found->d_name))
            continue;
        const QByteArray rawName(found->d_name);
        const QString name = QFile::decodeName(rawName);
        // Re-encodes the decoded name and compares it with the raw bytes; any difference skips the
        // entry.
        if (QFile::encodeName(name) != rawName)
            continue;
        struct stat info {};
        // Stats the entry relative to the open folder's descriptor without following links, so the
        // status describes the entry itself.
        if (fstatat(dirfd(dir.get()), found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        VolumeEntry entry;
        entry.name = name;
        entry.path = childPath(folder, name);
        // Only exact protected paths are dropped here; nothing below them is reached, because a
        // dropped folder is never listed or pushed.
        if (!describe(info, entry) || m_protected.contains(entry.path))
            continue;
        // A visitor that returns false stops early, and that still counts as a full read, unlike
        // an abort.
        if (!visit(entry))
            return true;
    }
    return true;
}

QList<VolumeEntry> VolumeEntries::list(const QString &folder,
                                       const std::atomic<bool> &abort) const {
    QList<VolumeEntry> entries;
    forEach(
        folder,
        [&entries](const VolumeEntry &entry) {
            entries.append(entry);
            return true;
        },
        abort);
    return entries;
}

bool VolumeEntries::hasEntries(const QString &folder) const {
    const std::atomic<bool> never{false};
    bool found = false;
    forEach(
        folder,
        [&found](const VolumeEntry &) {
            found = true;
            return false;
        },
        never);
    return found;
}

bool VolumeEntries::walk(const QString &folder,
                         const std::function<void(const VolumeEntry &)> &visit,
                         const std::atomic<bool> &abort) const {
    // Used as a stack: takeLast pops the most recently found folder, so the walk is depth-first
    // without recursion.
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        const bool whole = forEach(
            current,
            [&](const VolumeEntry &entry) {
                // A mount point is neither visited nor pushed, so its file system is never
                // entered.
                if (entry.mountPoint)
                    return true;
                visit(entry);
                if (entry.kind == VolumeEntry::Folder)
                    pending.append(entry.path);
                return true;
            },
            abort);
        if (!whole)
            return false;
    }
    return true;
}
