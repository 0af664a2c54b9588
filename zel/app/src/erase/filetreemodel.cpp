/*
 * Builds a tree of TreeItem objects for one volume from VolumeEntries and shows it to QML as a
 * flat table. The rows are the root and, in depth-first order, every item whose folder displays
 * its entries. Folder reads, sorting and collecting the chosen files run on QtConcurrent pool
 * threads. Each job's result comes back through deliver as a queued call tagged with m_generation;
 * clear raises that number, so results begun before it are dropped. Check marks are pushed down to
 * descendants and folded up into ancestors. updateFileList turns the top checked paths into a
 * sorted path list and a total file size.
 */
#include "erase/filetreemodel.h"

#include "appdirectory.h"
#include "erase/treeitem.h"
#include "erase/treeitemmodel.h"
#include "util.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QtConcurrent>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Items read on a pool thread and not yet in the tree; freed with the holder
// unless the tree takes them.
struct Detached {
    // The items are owned here until adoptChildren takes them out with std::exchange. Whatever is
    // left when the last shared copy goes is deleted, so a read whose delivery is stale or aborted
    // still frees its items.
    std::vector<TreeItem *> items;
    Detached() = default;
    // Copying is barred so two holders never delete the same items.
    Detached(const Detached &) = delete;
    Detached &operator=(const Detached &) = delete;
    ~Detached() {
        for (TreeItem *item : items)
            delete item;
    }
};

// The type text from the name alone: no file is opened.
QString typeOf(const VolumeEntry &entry) {
    // Static, so one database serves every call. Initialising a function-local static is
    // thread-safe in C++11, which matters because this runs on pool threads.
    static const QMimeDatabase database;
    QMimeType type;
    if (entry.kind == VolumeEntry::Folder)
        type = database.mimeTypeForName(QStringLiteral("inode/directory"));
    else if (entry.kind == VolumeEntry::Link)
        type = database.mimeTypeForName(QStringLiteral("inode/symlink"));
    else
        type = database.mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension);
    return Util::capitalized(type.comment());
}

bool lessBy(int flags, const TreeItem *a, const TreeItem *b) {
    // The descending bit is masked off to pick the key. Any key other than date, size or type
    // compares by lowercased name.
    switch (flags & ~FileTreeModel::SortDescending) {
    case FileTreeModel::SortDate:
        return a->modified < b->modified;
    case FileTreeModel::SortSize:
        return a->size < b->size;
    case FileTreeModel::SortType:
        return a->lowerType < b->lowerType;
    default:
        return a->lowerName < b->lowerName;
    }
}

void sortItems(std::vector<TreeItem *> &items, int flags) {
    // Descending swaps the arguments instead of reversing the result, so with stable_sort, items
    // with equal keys keep their earlier relative order in both directions.
    const bool descending = flags & FileTreeModel::SortDescending;
    std::stable_sort(items.begin(), items.end(),
                     [flags, descending](const TreeItem *a, const TreeItem *b) {
                         return descending ? lessBy(flags, b, a) : lessBy(flags, a, b);
                     });
}

// Visits every descendant in pre-order, leaving out the item itself; the recursion depth equals
// the tree depth.
template <typename Visit>
void forEachBelow(TreeItem *item, const Visit &visit) {
    for (TreeItem *child : item->children) {
        visit(child);
        forEachBelow(child, visit);
    }
}

// Looks at direct children only, and a partially checked child counts as checked.
bool anyChildChecked(const TreeItem *item) {
    return std::any_of(item->children.cbegin(), item->children.cend(), [](const TreeItem *child) {
        return child->checked || child->partiallyChecked;
    });
}

// True for an item with no children, because all_of over an empty range is true.
bool allChecked(const TreeItem *item) {
    return std::all_of(item->children.cbegin(), item->children.cend(),
                       [](const TreeItem *child) { return child->checked; });
}

bool isBelow(const QString &path, const QString &root) {
    // The added slash keeps /home/ab from counting as below /home/a. The root / is handled apart
    // because / plus a slash would give //, which no cleaned path starts with.
    return root == QLatin1String("/") || path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

// The root starts as a placeholder with an empty path until init. The program and data directories
// are handed to m_entries as protected paths each time init sets a root.
FileTreeModel::FileTreeModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_root(std::make_unique<TreeItem>(QString()))
    , m_protectedPaths({AppDirectory::programPath(), AppDirectory::dataPath()}) {}

FileTreeModel::~FileTreeModel() {
    // The abort flags are raised before waiting so that running reads and walks stop early; the
    // wait keeps pool jobs from outliving the model.
    m_abortUpdate = true;
    m_abortExpand = true;
    waitForJobs();
    qDeleteAll(m_lines);
}

// ---- Table interface ----

int FileTreeModel::rowCount(const QModelIndex &parent) const {
    // A flat table: only the invalid root index has rows, one for each entry of m_rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FileTreeModel::columnCount(const QModelIndex &parent) const {
    // Four columns are reported, yet data ignores the column and answers by role alone.
    return parent.isValid() ? 0 : 4;
}

QVariant FileTreeModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TreeItem *item = m_rows.at(index.row());
    switch (role) {
    case DisplayNameRole:
        return item->fileName;
    case FileModifiedDateRole:
        return item->dateText();
    case FileTypeRole:
        return item->type;
    case FileSizeRole:
        return item->sizeText();
    default:
        return {};
    }
}

QHash<int, QByteArray> FileTreeModel::roleNames() const {
    return {{DisplayNameRole, "displayName"},
            {FileModifiedDateRole, "fileModifiedDate"},
            {FileTypeRole, "fileType"},
            {FileSizeRole, "fileSize"}};
}

void FileTreeModel::setAbortUpdate(bool abort) {
    // exchange returns the old value, so the signal fires only when the flag really changes.
    if (m_abortUpdate.exchange(abort) != abort)
        emit abortUpdateChanged();
}

QString FileTreeModel::rootPath() const {
    return m_root->path;
}

QQmlListProperty<FileListLine> FileTreeModel::fileListLines() {
    // Built on the first request after each clear or new file list; later calls hand back the same
    // objects.
    if (!m_linesBuilt) {
        for (const QString &path : std::as_const(m_fileList)) {
            const QFileInfo info(path);
            // A symbolic link to a folder is listed as a non-folder.
            m_lines << new FileListLine(info.isDir() && !info.isSymLink(), info.path(),
                                        info.fileName());
        }
        std::sort(m_lines.begin(), m_lines.end(), &FileListLine::lessThan);
        m_linesBuilt = true;
    }
    return {this, &m_lines};
}

// ---- Building the tree ----

void FileTreeModel::init(const QString &path) {
    clear();
    // Adding a slash before cleaning turns an empty path into / and drops any trailing slash, so
    // /media/usb/ and /media/usb both give /media/usb.
    const QString root = QDir::cleanPath(path + QLatin1Char('/'));
    m_entries.setRoot(root, m_protectedPaths);
    m_root = std::make_unique<TreeItem>(root);
    // The root's children always get rows.
    m_root->childrenAdded = true;
    // Read synchronously on the calling thread, unlike updateChildren.
    insertChildren(root);
    // Compares against the new root path, so it must follow the root's replacement.
    findShortcuts();
    emit rootChanged();
}

void FileTreeModel::clear() {
    // Set directly, so no abortUpdateChanged is sent; updateFileList, insertChildren and
    // updateChildren lower the flags again when they start.
    m_abortUpdate = true;
    m_abortExpand = true;
    waitForJobs();
    // Raised after the wait, so any delivery already queued by a finished job carries the old
    // number and is ignored.
    ++m_generation;
    // The reset brackets the deletion so views let go of the rows before their items are freed.
    beginResetModel();
    m_rows.clear();
    m_root->deleteChildren();
    endResetModel();
    m_fileList.clear();
    m_totalSize = 0;
    qDeleteAll(m_lines);
    m_lines.clear();
    m_linesBuilt = false;
    emit fileListLinesChanged();
}

void FileTreeModel::waitForJobs() {
    // Blocks the calling thread until every tracked job has ended.
    for (QFuture<void> &job : m_jobs)
        job.waitForFinished();
    m_jobs.clear();
}

void FileTreeModel::track(const QFuture<void> &job) {
    // Finished futures are pruned on each new job, so the list holds only unfinished jobs plus the
    // new one.
    m_jobs.removeIf([](const QFuture<void> &done) { return done.isFinished(); });
    m_jobs << job;
}

template <typename Apply>
void FileTreeModel::deliver(quint64 generation, Apply apply) {
    // The call is queued to the model's thread and told whether the job's generation is still
    // current; each apply decides what a stale result means.
    QMetaObject::invokeMethod(
        this, [this, generation, apply] { apply(generation == m_generation); },
        Qt::QueuedConnection);
}

FileTreeModel::Items FileTreeModel::readChildren(const VolumeEntries &entries, int sortFlags,
                                                 const QString &path,
                                                 const std::atomic<bool> &abort) {
    Items items;
    for (const VolumeEntry &entry : entries.list(path, abort)) {
        auto *item = new TreeItem(entry, typeOf(entry));
        // Mount points never get an expand mark, and a folder gets one only when it holds entries,
        // so the tree never crosses into another volume.
        item->hasChildren = item->directory && !item->mountPoint && entries.hasEntries(item->path);
        items.push_back(item);
    }
    // Sorted by the flags in force when the read began.
    sortItems(items, sortFlags);
    return items;
}

// New children take the folder's check mark.
void FileTreeModel::adoptChildren(TreeItem *parent, Items children) {
    for (TreeItem *child : children) {
        child->parent = parent;
        child->checked = parent->checked;
    }
    // Earlier children are deleted first, so reading a folder again replaces its whole subtree,
    // and the new children carry the folder's mark rather than their old ones.
    parent->deleteChildren();
    parent->children = std::move(children);
    // A folder that turns out empty loses its expand mark.
    TreeItemModel::setHasChildren(parent, !parent->children.empty());
}

void FileTreeModel::insertChildren(const QString &path, QObject *parent) {
    // A null parent means the root. A parent object that is not a row makes the call do nothing.
    TreeItem *item = parent ? itemOf(parent) : m_root.get();
    if (!item)
        return;
    // Lowered before the read so an earlier abort does not cut this read short. If the flag is
    // raised during the read, the children are freed and updateChildrenFinished(true) reports the
    // abort.
    m_abortExpand = false;
    Items children = readChildren(m_entries, m_sortFlags, path, m_abortExpand);
    if (m_abortExpand) {
        qDeleteAll(children);
        emit updateChildrenFinished(true);
        return;
    }
    adoptChildren(item, std::move(children));
    TreeItemModel::setExpanded(item, true);
    // All rows are rebuilt at once under a model reset.
    beginResetModel();
    m_rows.clear();
    addRows(m_root.get());
    endResetModel();
}

void FileTreeModel::updateChildren(TreeItemModel *row) {
    TreeItem *item = itemOf(row);
    // A folder that is already loading is skipped, so a second request made before the first
    // result arrives starts no second read.
    if (!item || !item->directory || item->mountPoint || item->loading)
        return;
    // A folder that was read before is not read again. Its loaded subtree is shown or hidden by
    // copying its childrenAdded onto the expanded folders below it.
    if (item->expanded) {
        setChildrenExpanded(row, item->childrenAdded);
        emit updateChildrenFinished(false);
        return;
    }
    m_abortExpand = false;
    TreeItemModel::setLoading(item, true);
    // Shared so the items outlive this call and are freed with the last copy if they are never
    // adopted.
    auto read = std::make_shared<Detached>();
    const QString path = item->path;
    // The job gets copies of the entries, the sort flags and the generation. item is a raw pointer
    // that is only used on the GUI thread, after the generation check.
    track(QtConcurrent::run([this, read, path, item, entries = m_entries, flags = m_sortFlags,
                             generation = m_generation] {
        read->items = readChildren(entries, flags, path, m_abortExpand);
        deliver(generation, [this, read, item](bool current) {
            // A stale result leaves item untouched, because clear may have deleted it.
            if (!current)
                return;
            TreeItemModel::setLoading(item, false);
            // An abort raised after the read finished still discards the children here.
            if (m_abortExpand) {
                emit updateChildrenFinished(true);
                return;
            }
            // exchange empties the holder so Detached does not delete the items the tree now owns.
            adoptChildren(item, std::exchange(read->items, {}));
            TreeItemModel::setExpanded(item, true);
            setChildrenExpanded(item->wrapper(), item->childrenAdded);
            emit updateChildrenFinished(false);
        });
    }));
}

void FileTreeModel::updateDisplayList() {
    // The same full rebuild as in insertChildren, without reading anything.
    beginResetModel();
    m_rows.clear();
    addRows(m_root.get());
    endResetModel();
}

// An item has a row when it is the root or its folder shows its entries.
void FileTreeModel::addRows(TreeItem *item) {
    // Pre-order. A root with folder A, whose entries are shown as A1 and A2, and then B gives the
    // rows root, A, A1, A2, B. Children of a folder whose entries are hidden get no rows even if
    // they were read.
    m_rows << item;
    if (!item->childrenAdded)
        return;
    for (TreeItem *child : item->children)
        addRows(child);
}

TreeItemModel *FileTreeModel::get(int index) {
    // An index out of range gives the root row instead of null.
    if (index < 0 || index >= m_rows.size())
        return rootItem();
    return rowOf(m_rows.at(index));
}

TreeItemModel *FileTreeModel::rootItem() {
    return rowOf(m_root.get());
}

TreeItemModel *FileTreeModel::rowOf(TreeItem *item) {
    // A wrapper is made on first request, parented to the model so it is destroyed with it, and
    // cached on the item so each item has only one.
    if (!item->wrapper())
        item->setWrapper(new TreeItemModel(item, this));
    return item->wrapper();
}

TreeItem *FileTreeModel::itemOf(TreeItemModel *row) {
    return row ? row->item() : nullptr;
}

TreeItem *FileTreeModel::itemOf(QObject *row) {
    // qobject_cast gives null for anything but a TreeItemModel, which itemOf maps to no item.
    return itemOf(qobject_cast<TreeItemModel *>(row));
}

int FileTreeModel::reveal(const QString &path) {
    const QString target = QDir::cleanPath(path);
    TreeItem *item = m_root.get();
    // Walks down from the root. Each unread folder on the way is read synchronously and made to
    // show its entries, then the walk follows the child whose path is or contains the target. With
    // root /data, the target /data/a/b goes root, a, b. When no child matches, the walk ends and
    // the result is -1.
    while (item && item->path != target) {
        if (!item->expanded)
            insertChildren(item->path, rowOf(item));
        TreeItemModel::setChildrenAdded(item, true);
        const auto next =
            std::find_if(item->children.cbegin(), item->children.cend(),
                         [&target](const TreeItem *child) { return isBelow(target, child->path); });
        item = next == item->children.cend() ? nullptr : *next;
    }
    updateDisplayList();
    return item ? int(m_rows.indexOf(item)) : -1;
}

void FileTreeModel::findShortcuts() {
    m_shortcuts.clear();
    QStringList seen;
    for (const auto location : {QStandardPaths::HomeLocation, QStandardPaths::DesktopLocation,
                                QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
                                QStandardPaths::PicturesLocation, QStandardPaths::MusicLocation,
                                QStandardPaths::MoviesLocation}) {
        const QString path = QDir::cleanPath(QStandardPaths::writableLocation(location));
        // A location is kept only when it lies strictly inside the root, is known to the entries
        // and is not listed yet. Two locations that resolve to the same folder appear once, under
        // the first name in this order.
        if (path.isEmpty() || seen.contains(path) || path == m_root->path ||
            !isBelow(path, m_root->path) || !m_entries.entry(path))
            continue;
        seen << path;
        m_shortcuts << QVariantMap{{QStringLiteral("name"), QStandardPaths::displayName(location)},
                                   {QStringLiteral("path"), path}};
    }
}

// ---- Sorting ----

// Orders copies of the child lists on a pool thread, reading only what never
// changes in an item; the GUI thread puts the orders in place.
void FileTreeModel::sortBy(int key, bool ascending) {
    // Stored before the job starts, so folders read later come back sorted the new way.
    m_sortFlags = key | (ascending ? 0 : SortDescending);
    auto lists = std::make_shared<std::vector<std::pair<TreeItem *, Items>>>();
    // The root's list is always included; other folders are included only when they have children.
    lists->emplace_back(m_root.get(), m_root->children);
    forEachBelow(m_root.get(), [&lists](TreeItem *item) {
        if (!item->children.empty())
            lists->emplace_back(item, item->children);
    });
    track(QtConcurrent::run([this, lists, flags = m_sortFlags, generation = m_generation] {
        for (auto &list : *lists)
            sortItems(list.second, flags);
        deliver(generation, [this, lists](bool current) {
            if (!current)
                return;
            for (auto &[parent, sorted] : *lists) {
                // Only the sizes are compared: a list whose folder gained or lost children during
                // the sort is left as it was.
                if (parent->children.size() == sorted.size())
                    parent->children = sorted;
            }
            updateDisplayList();
            emit sortFinished();
        });
    }));
}

// ---- Check marks ----

bool FileTreeModel::hasItemChecked() const {
    bool found = false;
    // Covers every loaded descendant of the root; found only ever changes from false to true.
    forEachBelow(m_root.get(), [&found](const TreeItem *item) {
        found = found || item->checked || item->partiallyChecked;
    });
    return found;
}

bool FileTreeModel::hasChildrenChecked(TreeItemModel *row) const {
    TreeItem *item = itemOf(row);
    if (!item)
        return false;
    bool found = false;
    // Only what lies below the row counts, not the row itself; a null row gives false.
    forEachBelow(item, [&found](const TreeItem *below) {
        found = found || below->checked || below->partiallyChecked;
    });
    return found;
}

bool FileTreeModel::allItemsChecked() const {
    // Checks the root's direct children only, and gives true when the root has none.
    return allChecked(m_root.get());
}

bool FileTreeModel::allChildrenChecked(TreeItemModel *row) const {
    const TreeItem *item = itemOf(row);
    // A null row counts as all checked.
    return !item || allChecked(item);
}

void FileTreeModel::setChildrenExpanded(TreeItemModel *row, bool expanded) {
    if (TreeItem *item = itemOf(row)) {
        forEachBelow(item, [expanded](TreeItem *below) {
            // Only folders that were expanded have their childrenAdded changed; the row's own flag
            // is left alone.
            if (below->expanded)
                TreeItemModel::setChildrenAdded(below, expanded);
        });
    }
}

void FileTreeModel::setChildrenChecked(TreeItemModel *row, bool checked) {
    if (TreeItem *item = itemOf(row)) {
        // Every loaded descendant takes the mark and loses any partial mark. The row itself is not
        // changed, so selectAll leaves the root's own flag as it was.
        forEachBelow(item, [checked](TreeItem *below) {
            TreeItemModel::setChecked(below, checked);
            TreeItemModel::setPartiallyChecked(below, false);
        });
    }
}

void FileTreeModel::selectAll() {
    setChildrenChecked(rootItem(), true);
}

void FileTreeModel::unselectAll() {
    setChildrenChecked(rootItem(), false);
}

void FileTreeModel::updateTreeCheckedState(TreeItemModel *row) {
    const TreeItem *item = itemOf(row);
    // Walks the ancestors from the parent up to the root. A checked ancestor with any unchecked
    // child is unchecked, and an unchecked one becomes partial when any child is checked or
    // partial; no ancestor is ever checked here. Unchecking X under a checked folder F whose other
    // children are checked leaves F unchecked and partial, and every folder above F partial too.
    for (TreeItem *up = item ? item->parent : nullptr; up; up = up->parent) {
        TreeItemModel::setPartiallyChecked(up, false);
        if (up->checked && !allChecked(up))
            TreeItemModel::setChecked(up, false);
        TreeItemModel::setPartiallyChecked(up, !up->checked && anyChildChecked(up));
    }
}

// ---- The chosen paths ----

// A checked folder stands for its whole content.
QStringList FileTreeModel::topLevelSelectedItems() const {
    QStringList paths;
    // Children are pushed in reverse so they pop in display order. A checked folder is emitted
    // without its children, so checking folder A and file B/c gives A, then B/c.
    std::vector<const TreeItem *> pending(m_root->children.crbegin(), m_root->children.crend());
    while (!pending.empty()) {
        const TreeItem *item = pending.back();
        pending.pop_back();
        if (item->checked)
            paths << item->path;
        else
            pending.insert(pending.end(), item->children.crbegin(), item->children.crend());
    }
    return paths;
}

// Walks the chosen paths on a pool thread, never leaving the volume; a path
// that is gone, protected or on another file system is left out.
void FileTreeModel::updateFileList() {
    // Lowered first so an earlier cancel does not stop this run; abortUpdateChanged is sent when
    // the flag changes.
    setAbortUpdate(false);
    // Collected on the GUI thread, so the pool job never reads the tree.
    const QStringList chosen = topLevelSelectedItems();
    track(QtConcurrent::run([this, chosen, entries = m_entries, generation = m_generation] {
        auto list = std::make_shared<QStringList>();
        qulonglong total = 0;
        const auto add = [&](const VolumeEntry &entry) {
            list->append(entry.path);
            // Only files add to the total; folders and links add a path but no size.
            if (entry.kind == VolumeEntry::File)
                total += quint64(entry.size);
        };
        for (const QString &path : chosen) {
            // The flag is read live: once it is raised, the remaining paths are skipped and the
            // walk is asked to stop.
            if (m_abortUpdate)
                break;
            const std::optional<VolumeEntry> top = entries.entry(path);
            if (!top)
                continue;
            add(*top);
            if (top->kind == VolumeEntry::Folder)
                entries.walk(top->path, add, m_abortUpdate);
        }
        const bool aborted = m_abortUpdate;
        // An aborted run is not sorted, since its list is thrown away.
        if (!aborted)
            list->sort(Qt::CaseSensitive);
        deliver(generation, [this, list, total, aborted](bool current) {
            // A cancel is reported even for a stale run, because this check comes before the
            // generation check.
            if (aborted) {
                emit updateCanceled();
                return;
            }
            if (!current)
                return;
            // The old lines are freed, and fileListLines builds new ones lazily from this list.
            m_fileList = *list;
            m_totalSize = total;
            qDeleteAll(m_lines);
            m_lines.clear();
            m_linesBuilt = false;
            emit fileListLinesChanged();
            emit updateFinished();
        });
    }));
}

// ---- The volume ----

bool FileTreeModel::volumeWritable(const QString &mountPoint) const {
    struct statvfs volume {};
    const QByteArray root = QFile::encodeName(mountPoint);
    // A failing statvfs or a read-only mount gives false before any permission check.
    if (statvfs(root.constData(), &volume) != 0 || (volume.f_flag & ST_RDONLY))
        return false;
    // access checks the process's real user, so a mount point that user can write to is enough.
    if (access(root.constData(), W_OK) == 0)
        return true;
    // Otherwise the volume counts as writable when one of the user's home locations lies on it and
    // that home folder is writable. Whether it lies on it is judged by a fresh VolumeEntries
    // rooted at the mount point with nothing protected.
    VolumeEntries entries;
    entries.setRoot(mountPoint, {});
    const QStringList home = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
    return std::any_of(home.cbegin(), home.cend(), [&entries](const QString &path) {
        return entries.entry(path) && access(QFile::encodeName(path).constData(), W_OK) == 0;
    });
}
