/*
 * Builds and keeps the trees behind the found-file views. The scan hands files over under a lock,
 * takeHandedOver drains them, and add files each one into the counted Path tree, the Type tree and
 * the three Date trees. buildTopRows makes the folder rows each view starts with, toggleExpanded
 * inserts or removes rows below one, and show picks the list the views read. A clicked node's
 * files go through rowsOf and arrangeRows into file rows, whose models fileModel makes on first
 * use. clear hands the old trees and files back so that they are freed elsewhere.
 */
#include "found/viewindex.h"

#include "found/filelistmodel.h"
#include "found/folderlistmodel.h"
#include "found/selectiontree.h"
#include "recover/filetypes.h"

#include <QDateTime>
#include <QLocale>
#include <QMap>
#include <QMutexLocker>

#include <algorithm>

namespace {

// A pool job looks whether it is canceled once every this many files.
constexpr qsizetype CancelCheckFiles = 1024;

// The Type icon of a category key, in the order of fileCategories().
int categoryIcon(const QString &key) {
    // Each category takes two icons, its own and its extensions' one after it, so the key at
    // position 2 gets TypeImageIcon + 4 and its extensions TypeImageIcon + 5. A key not in the
    // list (indexOf gives -1) falls back to position 0.
    const qsizetype position = fileCategories().indexOf(key);
    return FolderListModel::TypeImageIcon + 2 * int(qMax<qsizetype>(position, 0));
}

// kind 0 is the creation time, 1 the modification time, and any other value the last access time,
// so a caller's column index must follow that order.
qint64 dateOf(const FileDetail &file, int kind) {
    switch (kind) {
    case 0:
        return file.created;
    case 1:
        return file.modified;
    default:
        return file.accessed;
    }
}

// The raw folder part of a found path: the bytes before the last separator.
QByteArray rawFolder(const QByteArray &path) {
    // Walks back from the end to the last separator of either kind: "a/b\\c.txt" gives "a/b\\",
    // and a path with no separator gives an empty folder.
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] != '/' && path[end - 1] != '\\')
        --end;
    return path.left(end);
}

} // namespace

ViewIndex::ViewIndex(QObject *rowOwner)
    : m_rowOwner(rowOwner) {}

bool ViewIndex::isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

bool ViewIndex::canceledAt(qsizetype i, const Canceled &canceled) {
    // Checks at i = 0, 1024, 2048, and so on, so a cancel is seen within 1024 files and the
    // callback is not called for every file.
    return i % CancelCheckFiles == 0 && canceled();
}

void ViewIndex::handOver(FileDetail *file) {
    QMutexLocker locker(&m_handOverLock);
    m_handedOver.append(file);
}

QList<FileDetail *> ViewIndex::takeHandedOver() {
    QList<FileDetail *> batch;
    {
        QMutexLocker locker(&m_handOverLock);
        // The lock is held only for the swap, so a scan thread calling handOver waits at most that
        // long; nulls are dropped after the lock is released.
        batch.swap(m_handedOver);
    }
    batch.removeAll(nullptr);
    return batch;
}

void ViewIndex::add(const QList<FileDetail *> &batch) {
    for (FileDetail *file : batch) {
        m_found.append(file);
        // Only the Path tree counts totals here; the Type and Date builders raise their own totals
        // whatever they are given.
        addToPathView(m_pathRoot, file, true);
        addToTypeView(m_typeRoot, file, false);
        addToDateViews(file);
    }
}

QList<FileDetail *> ViewIndex::selectedFiles() const {
    QList<FileDetail *> selected;
    for (FileDetail *file : m_found) {
        if (file->isSelected())
            selected.append(file);
    }
    return selected;
}

ViewNode &ViewIndex::addToPathView(ViewNode &root, FileDetail *file, bool counting) {
    // Empty segments are skipped (end == start), so a leading separator or a doubled one such as
    // "/x//y" still gives the nodes x then y. When counting, the root and every folder on the way
    // gain one, and the file itself goes only to the deepest node.
    const QString directory = ScanListController::directoryPart(QString::fromUtf8(file->path));
    if (counting)
        root.total += 1;
    ViewNode *node = &root;
    qsizetype start = 0;
    while (start < directory.size()) {
        qsizetype end = start;
        while (end < directory.size() && !isSeparator(directory[end]))
            ++end;
        if (end > start) {
            ViewNode &child = node->child(directory.mid(start, end - start));
            // Set on every pass, so a node first made elsewhere still gets its parent; the root
            // keeps a null parent, which topRows reads as a top row.
            child.parent = node;
            if (counting)
                child.total += 1;
            node = &child;
        }
        start = end + 1;
    }
    node->files.append(file);
    // fileSelected keeps this node so that the folder's later files skip the path split.
    return *node;
}

void ViewIndex::addToTypeView(ViewNode &root, FileDetail *file, bool search) {
    const QString name = ScanListController::fileNamePart(QString::fromUtf8(file->path));
    const QString key = categoryOf(name);
    // Category nodes get no parent, so each one shows as a top row of the Type and Search views.
    ViewNode &category = root.child(key);
    category.icon = categoryIcon(key) + (search ? FolderListModel::SearchIconOffset : 0);
    category.total += 1;
    const qsizetype dot = name.lastIndexOf(u'.');
    // The extension is lower-cased after the last dot, so "Photo.JPG" files under "jpg"; a name
    // without a dot files under the empty key.
    ViewNode &extension = category.child(dot < 0 ? QString() : name.mid(dot + 1).toLower());
    extension.parent = &category;
    extension.icon = category.icon + 1;
    extension.total += 1;
    extension.files.append(file);
}

void ViewIndex::addToDateViews(FileDetail *file) {
    for (int kind = 0; kind < DateKinds; ++kind) {
        // Each of the three dates files the same record under its own year and month.
        const QDate date = QDateTime::fromMSecsSinceEpoch(dateOf(*file, kind)).date();
        ViewNode &year = m_dateRoots[kind].child(QString::number(date.year()));
        year.total += 1;
        year.icon = FolderListModel::YearIcon;
        ViewNode &month =
            year.child(QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')));
        month.total += 1;
        month.parent = &year;
        month.icon = FolderListModel::MonthIcon;
        month.files.append(file);
    }
}

void ViewIndex::buildTopRows() {
    // Rows are dropped and remade on every call, so calling this again after more files are added
    // gives fresh rows.
    clearRows(m_typeRows);
    appendCategoryRows(m_typeRows, m_typeRoot, false);

    clearRows(m_pathRows);
    // Only the Path view has a root row, at level 0, with its first-level folders inserted below
    // it at level 1.
    m_pathRows.append(new FolderListModel(&m_pathRoot, m_rootTitle, 0, true, m_rowOwner));
    insertChildRows(m_pathRows, m_pathRoot, 1, 1);

    for (int kind = 0; kind < DateKinds; ++kind) {
        clearRows(m_dateRows[kind]);
        QStringList years;
        for (const auto &entry : m_dateRoots[kind].children)
            years.append(entry.first);
        // Years are sorted as text, which is numeric order while they have the same number of
        // digits.
        years.sort();
        for (const QString &year : std::as_const(years))
            m_dateRows[kind].append(new FolderListModel(m_dateRoots[kind].children.at(year).get(),
                                                        year, 0, false, m_rowOwner));
    }
}

// The categories of a Type or Search tree, in the order of fileCategories().
void ViewIndex::appendCategoryRows(FolderList &list, const ViewNode &root, bool search) {
    // Follows the order of fileCategories(), not the map's, and leaves out categories that have no
    // files.
    for (const QString &key : fileCategories()) {
        auto found = root.children.find(key);
        if (found != root.children.end())
            list.append(new FolderListModel(found->second.get(), categoryTitle(key, search), 0,
                                            false, m_rowOwner));
    }
}

void ViewIndex::insertChildRows(FolderList &list, ViewNode &node, int row, int level) {
    QList<QPair<QString, ViewNode *>> keys;
    keys.reserve(qsizetype(node.children.size()));
    for (const auto &entry : node.children)
        keys.append({entry.first, entry.second.get()});
    // Sorted case-insensitively by key, so the order does not depend on the unordered_map's
    // iteration.
    std::sort(keys.begin(), keys.end(),
              [](const auto &a, const auto &b) { return a.first.toLower() < b.first.toLower(); });
    // Children shown in a Date list are months, whose keys "01" to "12" are turned into the
    // locale's month names.
    const bool dateList = std::any_of(m_dateRows.begin(), m_dateRows.end(),
                                      [&list](const FolderList &dates) { return &dates == &list; });
    FolderList rows;
    rows.reserve(keys.size());
    for (const auto &[key, child] : std::as_const(keys)) {
        const QString title =
            dateList ? QLocale().monthName(key.toInt(), QLocale::LongFormat) : key;
        rows.append(new FolderListModel(child, title, level, false, m_rowOwner));
    }
    // The position is clamped into the list, so a row past the end appends.
    const qsizetype at = qBound(qsizetype(0), qsizetype(row), list.size());
    // Opens the gap once and copies into it, so the tail moves once and not once per new row.
    list.insert(at, rows.size(), nullptr);
    std::copy(rows.begin(), rows.end(), list.begin() + at);
}

void ViewIndex::clearRows(FolderList &list) {
    for (FolderListModel *row : std::as_const(list)) {
        // Detached first so that the row no longer reaches into a tree about to change, and
        // deleted later because the views may still hold the object during the current event.
        row->detach();
        row->deleteLater();
    }
    list.clear();
}

void ViewIndex::show(View view, DateKind dateKind) {
    switch (view) {
    case ScanListController::TypeView:
        m_shownRows = &m_typeRows;
        break;
    case ScanListController::DateView:
        m_shownRows = &m_dateRows[dateKind];
        break;
    case ScanListController::SearchView:
        m_shownRows = &m_searchRows;
        break;
    case ScanListController::SelectedView:
        m_shownRows = &m_selectedRows;
        break;
    default:
        // Any other view value shows the Path rows.
        m_shownRows = &m_pathRows;
    }
}

ViewNode &ViewIndex::root(View view, DateKind dateKind) {
    switch (view) {
    case ScanListController::TypeView:
        return m_typeRoot;
    case ScanListController::DateView:
        return m_dateRoots[dateKind];
    case ScanListController::SearchView:
        return m_searchRoot;
    case ScanListController::SelectedView:
        return m_selectedRoot;
    default:
        return m_pathRoot;
    }
}

ViewNode *ViewIndex::nodeAt(int row) const {
    // An index outside the shown list gives null.
    if (row < 0 || row >= m_shownRows->size())
        return nullptr;
    return m_shownRows->at(row)->node();
}

ViewIndex::TopRows ViewIndex::topRows(const ViewNode &root) const {
    TopRows top;
    bool rootRow = false;
    size_t childRows = 0;
    for (FolderListModel *row : std::as_const(*m_shownRows)) {
        const ViewNode *node = row->node();
        // Rows whose node has a parent are expanded children and are skipped; only top nodes are
        // gathered.
        if (node->parent)
            continue;
        top.rows.append(row);
        rootRow = rootRow || node == &root;
        childRows += std::any_of(root.children.begin(), root.children.end(),
                                 [node](const auto &entry) { return entry.second.get() == node; });
    }
    // Covered when the root row itself is shown, or when as many top rows point at root's children
    // as root has children.
    top.covered = rootRow || childRows == root.children.size();
    return top;
}

bool ViewIndex::toggleExpanded(int index) {
    FolderList &list = *m_shownRows;
    if (index < 0 || index >= list.size())
        return false;
    FolderListModel *row = list.at(index);
    if (!row->expanded()) {
        // Expanding inserts only the direct children, one level deeper; they start collapsed.
        insertChildRows(list, *row->node(), index + 1, row->levelOffset() + 1);
    } else {
        qsizetype end = index + 1;
        // The rows below with a deeper level are the run of descendants. With levels 0, 1, 2, 1,
        // collapsing the row at index 1 removes only index 2.
        while (end < list.size() && list.at(end)->levelOffset() > row->levelOffset())
            ++end;
        FolderList removed = list.mid(index + 1, end - index - 1);
        list.remove(index + 1, end - index - 1);
        clearRows(removed);
    }
    // Flipped only after the rows changed, so the branch above reads the old state.
    row->setExpanded(!row->expanded());
    return true;
}

void ViewIndex::adoptSearch(ViewNode &&root) {
    // Rows are only appended, so clearSearch must have emptied m_searchRows first, or the old
    // categories stay listed.
    m_searchRoot = std::move(root);
    appendCategoryRows(m_searchRows, m_searchRoot, true);
}

void ViewIndex::clearSearch() {
    clearRows(m_searchRows);
    m_searchRoot.clear();
}

void ViewIndex::clearSelected() {
    clearRows(m_selectedRows);
    m_selectedRoot.clear();
    m_selectedRows.append(new FolderListModel(&m_selectedRoot, m_rootTitle, 0, true, m_rowOwner));
}

void ViewIndex::adoptSelected(ViewNode &&root) {
    // Moved field by field, so m_selectedRoot keeps its address and the root row that
    // clearSelected made still points at it.
    m_selectedRoot.files = std::move(root.files);
    m_selectedRoot.children = std::move(root.children);
    m_selectedRoot.selection = root.selection;
    for (auto &entry : m_selectedRoot.children)
        entry.second->parent = &m_selectedRoot;
    insertChildRows(m_selectedRows, m_selectedRoot, 1, 1);
}

bool ViewIndex::fileSelected(ViewNode &root, const QList<FileDetail *> &files,
                             const Canceled &canceled) {
    // The files of one folder go to its node: its path is split only once.
    QHash<QByteArray, ViewNode *> folders;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (canceledAt(i, canceled))
            return false;
        // Keyed by the raw folder bytes, so each folder's path is split once. The reference into
        // the hash is filled on a folder's first file and reused for the rest.
        ViewNode *&folder = folders[rawFolder(files[i]->path)];
        if (folder)
            folder->files.append(files[i]);
        else
            folder = &addToPathView(root, files[i], false);
    }
    // Marks the tree selected as a whole instead of checking each flag, since every file handed in
    // is a selected one.
    SelectionTree::fill(root, ViewNode::AllSelected);
    return true;
}

std::unique_ptr<ViewIndex::Discarded> ViewIndex::clear() {
    {
        // Files handed over but not yet indexed are forgotten along with the trees.
        QMutexLocker locker(&m_handOverLock);
        m_handedOver.clear();
    }
    for (FolderList *list : {&m_pathRows, &m_typeRows, &m_searchRows, &m_selectedRows})
        clearRows(*list);
    for (FolderList &list : m_dateRows)
        clearRows(list);
    clearFileRows();
    // Back to the Type view's rows, which the constructor also starts with.
    m_shownRows = &m_typeRows;
    m_rootTitle.clear();
    auto discarded = std::make_unique<Discarded>();
    discarded->found.swap(m_found);
    auto discard = [&discarded](ViewNode &root) {
        // The moved-from root is cleared so that the node object stays usable, at the same
        // address, for the next scan.
        discarded->roots.push_back(std::move(root));
        root.clear();
    };
    for (ViewNode *root : {&m_pathRoot, &m_typeRoot, &m_selectedRoot, &m_searchRoot})
        discard(*root);
    for (ViewNode &root : m_dateRoots)
        discard(root);
    return discarded;
}

// File rows

void ViewIndex::clearFileRows() {
    for (FileListModel *model : std::as_const(m_fileModels)) {
        model->detach();
        model->deleteLater();
    }
    m_fileModels.clear();
    m_fileRows = {};
    m_fileNode = nullptr;
}

FileListModel *ViewIndex::fileModel(int row) {
    if (row < 0 || row >= fileCount())
        return nullptr;
    FileDetail *file = fileAt(row);
    // Keyed by the file, not the row, so a re-sort keeps each file's model and its state.
    FileListModel *&model = m_fileModels[file];
    if (!model)
        model = new FileListModel(file, m_rowOwner);
    return model;
}

std::vector<FileRow> ViewIndex::rowsOf(const ViewNode &node) {
    std::vector<FileRow> rows;
    rows.reserve(size_t(node.files.size()));
    for (FileDetail *file : node.files)
        rows.push_back({file, file->integrity(), QString(), 0});
    return rows;
}

bool ViewIndex::arrangeRows(std::vector<FileRow> &rows, FileOrder order, const Canceled &canceled) {
    // The type descriptions are ranked so that the key orders them as texts.
    const bool byType = !order.byName && order.column == ScanListController::TypeColumn;
    QMap<QString, quint64> typeRanks;
    std::vector<QString> types;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (canceledAt(qsizetype(i), canceled))
            return false;
        FileRow &row = rows[i];
        if (row.lowerName.isNull())
            row.lowerName = QString::fromUtf8(row.file->path).toLower();
        switch (order.column) {
        case ScanListController::DateCreatedColumn:
        case ScanListController::DateModifiedColumn:
        case ScanListController::DateLastOpenedColumn:
            // Order-preserving map of the signed times onto unsigned numbers.
            row.key = quint64(dateOf(*row.file, order.column)) ^ (quint64(1) << 63);
            break;
        case ScanListController::SizeColumn:
            row.key = row.file->size;
            break;
        case ScanListController::IntegrityColumn:
            row.key = quint64(ScanListController::integrityOf(row.integrity));
            break;
        default:
            if (byType) {
                // Every row passes through here in a Type sort, so types[i] belongs to rows[i].
                types.push_back(FileListModel::mimeComment(row.lowerName));
                typeRanks.insert(types.back(), 0);
            }
        }
    }
    quint64 rank = 0;
    // QMap walks its keys in text order, so the ranks follow it: "JPEG image", "PNG image", "JPEG
    // image" give the keys 0, 1, 0.
    for (quint64 &typeRank : typeRanks)
        typeRank = rank++;
    for (size_t i = 0; i < types.size(); ++i)
        rows[i].key = typeRanks.value(types[i]);

    const bool ascending = order.ascending;
    // Reverses only the comparison, so a descending sort stays stable.
    auto inOrder = [ascending](const auto &a, const auto &b) { return ascending ? a < b : b < a; };
    if (order.byName) {
        std::stable_sort(rows.begin(), rows.end(), [&](const FileRow &a, const FileRow &b) {
            return inOrder(a.lowerName, b.lowerName);
        });
    } else {
        std::stable_sort(rows.begin(), rows.end(), [&](const FileRow &a, const FileRow &b) {
            // Equal keys are ordered by lower-cased path, ascending in either direction, so ties
            // read the same way.
            return a.key != b.key ? inOrder(a.key, b.key) : a.lowerName < b.lowerName;
        });
    }
    return true;
}
