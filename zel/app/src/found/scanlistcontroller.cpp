#include "found/scanlistcontroller.h"

#include "recover/filetypes.h"

#include <QDateTime>
#include <QLocale>
#include <QMap>
#include <QMutexLocker>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

constexpr qint64 Mebibyte = 1048576;

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

qsizetype lastSeparator(const QString &path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path[i]))
            return i;
    }
    return -1;
}

// The Type icon of a category key, in the order of fileCategories().
int categoryIcon(const QString &key) {
    const qsizetype position = fileCategories().indexOf(key);
    return FolderListModel::TypeImageIcon + 2 * int(qMax<qsizetype>(position, 0));
}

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

// A pool job looks whether it is canceled once every this many files.
constexpr qsizetype CancelCheckFiles = 1024;

bool canceledAt(qsizetype i, const std::function<bool()> &canceled) {
    return i % CancelCheckFiles == 0 && canceled();
}

bool notCanceled() {
    return false;
}

// The raw folder part of a found path: the bytes before the last separator.
QByteArray rawFolder(const QByteArray &path) {
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] != '/' && path[end - 1] != '\\')
        --end;
    return path.left(end);
}

// Gives every node of a tree the same selection.
void fillSelection(ViewNode &node, int selection) {
    node.selection = selection;
    for (auto &entry : node.children)
        fillSelection(*entry.second, selection);
}

} // namespace

ScanListController::ScanListController(QObject *parent)
    : QObject(parent) {
    connect(&m_searchWatcher, &QFutureWatcherBase::finished, this,
            &ScanListController::searchFinished);
    connect(this, &ScanListController::searchFinished, this,
            &ScanListController::handleSearchFinished);
    connect(&m_filesWatcher, &QFutureWatcherBase::finished, this,
            &ScanListController::handleFilesArranged);
    connect(&m_selectedWatcher, &QFutureWatcherBase::finished, this,
            &ScanListController::handleSelectedBuilt);
}

ScanListController::~ScanListController() {
    cancelJobs();
}

// The jobs read records that the caller may delete once the views let go.
void ScanListController::cancelJobs() {
    m_filesWatcher.future().cancel();
    m_selectedWatcher.future().cancel();
    m_searchWatcher.future().cancel();
    m_pool.waitForDone();
    m_filesPending = false;
    m_selectedPending = false;
}

ScanListController::FileIntegrity ScanListController::integrityOf(int quality) {
    if (quality <= 0)
        return UnrecoverableIntegrity;
    return quality < 10 ? DamagedIntegrity : GoodIntegrity;
}

QString ScanListController::fileNamePart(const QString &path) {
    return path.mid(lastSeparator(path) + 1);
}

QString ScanListController::directoryPart(const QString &path) {
    return path.left(qMax<qsizetype>(lastSeparator(path), 0));
}

void ScanListController::addFoundFile(FileDetail *file) {
    QMutexLocker locker(&m_handOverLock);
    m_handedOver.append(file);
}

void ScanListController::processNewFiles() {
    QList<FileDetail *> batch;
    {
        QMutexLocker locker(&m_handOverLock);
        batch.swap(m_handedOver);
    }
    const int selectedBefore = m_filesSelected;
    for (FileDetail *file : std::as_const(batch)) {
        if (!file)
            continue;
        m_found.append(file);
        addToPathView(m_pathRoot, file, true);
        addToTypeView(m_typeRoot, file, false);
        addToDateViews(file);
        if (file->isSelected()) {
            ++m_filesSelected;
            m_selectedBytes += file->size;
        }
    }
    if (batch.isEmpty())
        return;
    ++m_selectionVersion; // the views' nodes have new files
    emit foundFilesChanged();
    if (m_filesSelected != selectedBefore)
        emit filesSelectedChanged();
}

ViewNode &ScanListController::addToPathView(ViewNode &root, FileDetail *file, bool counting) {
    const QString directory = directoryPart(QString::fromUtf8(file->path));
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
            child.parent = node;
            if (counting)
                child.total += 1;
            node = &child;
        }
        start = end + 1;
    }
    node->files.append(file);
    return *node;
}

void ScanListController::addToTypeView(ViewNode &root, FileDetail *file, bool search) {
    const QString name = fileNamePart(QString::fromUtf8(file->path));
    const QString key = categoryOf(name);
    ViewNode &category = root.child(key);
    category.icon = categoryIcon(key) + (search ? FolderListModel::SearchIconOffset : 0);
    category.total += 1;
    const qsizetype dot = name.lastIndexOf(u'.');
    ViewNode &extension = category.child(dot < 0 ? QString() : name.mid(dot + 1).toLower());
    extension.parent = &category;
    extension.icon = category.icon + 1;
    extension.total += 1;
    extension.files.append(file);
}

void ScanListController::addToDateViews(FileDetail *file) {
    for (int kind = 0; kind < DateKinds; ++kind) {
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

void ScanListController::buildViews() {
    clearFolderList(m_typeList);
    for (const QString &key : fileCategories()) {
        auto found = m_typeRoot.children.find(key);
        if (found != m_typeRoot.children.end())
            m_typeList.append(new FolderListModel(found->second.get(), categoryTitle(key, false), 0,
                                                  false, this));
    }

    clearFolderList(m_pathList);
    m_pathList.append(new FolderListModel(&m_pathRoot, m_rootTitle, 0, true, this));
    insertChildRows(m_pathList, m_pathRoot, 1, 1);

    for (int kind = 0; kind < DateKinds; ++kind) {
        clearFolderList(m_dateLists[kind]);
        QStringList years;
        for (const auto &entry : m_dateRoots[kind].children)
            years.append(entry.first);
        years.sort();
        for (const QString &year : std::as_const(years))
            m_dateLists[kind].append(new FolderListModel(m_dateRoots[kind].children.at(year).get(),
                                                         year, 0, false, this));
    }

    refreshSelection(m_pathRoot);
    emit filesSelectedChanged(); // the totals are kept as files arrive and change
    emit foldersChanged();
}

void ScanListController::insertChildRows(FolderList &list, ViewNode &node, int row, int level) {
    QList<QPair<QString, ViewNode *>> keys;
    keys.reserve(qsizetype(node.children.size()));
    for (const auto &entry : node.children)
        keys.append({entry.first, entry.second.get()});
    std::sort(keys.begin(), keys.end(),
              [](const auto &a, const auto &b) { return a.first.toLower() < b.first.toLower(); });
    const bool dateList = std::any_of(m_dateLists.begin(), m_dateLists.end(),
                                      [&list](const FolderList &dates) { return &dates == &list; });
    FolderList rows;
    rows.reserve(keys.size());
    for (const auto &[key, child] : std::as_const(keys)) {
        const QString title =
            dateList ? QLocale().monthName(key.toInt(), QLocale::LongFormat) : key;
        rows.append(new FolderListModel(child, title, level, false, this));
    }
    const qsizetype at = qBound(qsizetype(0), qsizetype(row), list.size());
    list.insert(at, rows.size(), nullptr);
    std::copy(rows.begin(), rows.end(), list.begin() + at);
}

void ScanListController::reset() {
    cancelJobs();
    ++m_generation;
    m_currentView = TypeView;
    m_currentList = &m_typeList;
    {
        QMutexLocker locker(&m_handOverLock);
        m_handedOver.clear();
    }
    m_lastSearchString.clear();
    m_rootTitle.clear();
    for (FolderList *list : {&m_pathList, &m_typeList, &m_searchList, &m_selectedList})
        clearFolderList(*list);
    for (FolderList &list : m_dateLists)
        clearFolderList(list);
    clearFileRows();
    // Freeing millions of entries would hold the GUI thread: a pool thread
    // frees the old trees and list.
    struct Discarded {
        std::vector<ViewNode> roots;
        QList<FileDetail *> found;
    };
    auto *discarded = new Discarded;
    discarded->found.swap(m_found);
    auto discard = [discarded](ViewNode &root) {
        discarded->roots.push_back(std::move(root));
        root.clear();
    };
    for (ViewNode *root : {&m_pathRoot, &m_typeRoot, &m_selectedRoot, &m_searchRoot})
        discard(*root);
    for (ViewNode &root : m_dateRoots)
        discard(root);
    m_pool.start([discarded] { delete discarded; });
    m_recomputedAt.clear();
    m_filesSelected = 0;
    m_selectedBytes = 0;
    emit currentViewChanged();
    emit foldersChanged();
    emit filesChanged();
    emit foundFilesChanged();
    emit filesSelectedChanged();
}

void ScanListController::clearFolderList(FolderList &list) {
    for (FolderListModel *row : std::as_const(list)) {
        row->detach();
        row->deleteLater();
    }
    list.clear();
}

void ScanListController::clearFileRows() {
    m_filesWatcher.future().cancel();
    m_filesPending = false;
    for (FileListModel *model : std::as_const(m_fileModels)) {
        model->detach();
        model->deleteLater();
    }
    m_fileModels.clear();
    m_fileRows = {};
    m_fileNode = nullptr;
}

ViewNode *ScanListController::nodeAt(int folderIndex) const {
    if (folderIndex < 0 || folderIndex >= m_currentList->size())
        return nullptr;
    return m_currentList->at(folderIndex)->node();
}

ViewNode *ScanListController::currentRoot() {
    switch (m_currentView) {
    case TypeView:
        return &m_typeRoot;
    case DateView:
        return &m_dateRoots[m_folderDateColumn];
    case SearchView:
        return &m_searchRoot;
    case SelectedView:
        return &m_selectedRoot;
    default:
        return &m_pathRoot;
    }
}

QString ScanListController::fileColumnName(FileColumn column) const {
    switch (column) {
    case DateCreatedColumn:
        return tr("Date created");
    case DateModifiedColumn:
        return tr("Date modified");
    case DateLastOpenedColumn:
        return tr("Date last opened");
    case SizeColumn:
        return tr("Size");
    case TypeColumn:
        return tr("Type");
    default:
        return tr("Integrity");
    }
}

QString ScanListController::folderDateColumnName(FolderDateColumn column) const {
    QString date;
    switch (column) {
    case FolderDateModifiedColumn:
        date = tr("Date modified");
        break;
    case FolderDateLastOpenedColumn:
        date = tr("Date last opened");
        break;
    default:
        date = tr("Date created");
    }
    return tr("Group by") + u' ' + date.toLower();
}

QString ScanListController::integrityName(FileIntegrity integrity) {
    switch (integrity) {
    case UnknownIntegrity:
        return tr("unknown");
    case UnrecoverableIntegrity:
        return tr("unrecoverable");
    case DamagedIntegrity:
        return tr("damaged");
    default:
        return tr("good");
    }
}

void ScanListController::updateExpand(int index) {
    if (index < 0 || index >= m_currentList->size())
        return;
    FolderListModel *row = m_currentList->at(index);
    if (!row->expanded()) {
        insertChildRows(*m_currentList, *row->node(), index + 1, row->levelOffset() + 1);
    } else {
        qsizetype end = index + 1;
        while (end < m_currentList->size() &&
               m_currentList->at(end)->levelOffset() > row->levelOffset())
            ++end;
        FolderList removed = m_currentList->mid(index + 1, end - index - 1);
        m_currentList->remove(index + 1, end - index - 1);
        clearFolderList(removed);
    }
    row->setExpanded(!row->expanded());
    emit foldersChanged();
}

// Selection

int ScanListController::ownSelection(const ViewNode &node) {
    const auto selected = std::count_if(node.files.begin(), node.files.end(),
                                        [](const FileDetail *file) { return file->isSelected(); });
    if (selected == 0)
        return ViewNode::NoneSelected;
    return selected == node.files.size() ? ViewNode::AllSelected : ViewNode::SomeSelected;
}

bool ScanListController::childDiffers(const ViewNode &node, int selection) {
    return std::any_of(node.children.begin(), node.children.end(), [selection](const auto &entry) {
        return entry.second->selection != selection;
    });
}

// The one place the views change a selected flag: keeps the totals.
void ScanListController::setSelected(FileDetail *file, bool select) {
    if (file->isSelected() == select)
        return;
    file->flags ^= FileDetail::SelectedFlag;
    if (select) {
        ++m_filesSelected;
        m_selectedBytes += file->size;
    } else {
        --m_filesSelected;
        m_selectedBytes -= file->size;
    }
    ++m_selectionVersion;
}

void ScanListController::setNodeSelected(ViewNode &node, bool select) {
    node.selection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
    for (FileDetail *file : std::as_const(node.files))
        setSelected(file, select);
    for (auto &entry : node.children)
        setNodeSelected(*entry.second, select);
}

void ScanListController::propagateSelectionUp(ViewNode &node, bool select) {
    for (ViewNode *ancestor = node.parent; ancestor; ancestor = ancestor->parent) {
        ancestor->selection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
        const bool fileDiffers =
            std::any_of(ancestor->files.begin(), ancestor->files.end(),
                        [select](const FileDetail *file) { return file->isSelected() != select; });
        if (fileDiffers || childDiffers(*ancestor, ancestor->selection))
            ancestor->selection = ViewNode::SomeSelected;
    }
}

void ScanListController::recomputeSelection(ViewNode &node) {
    const int own = ownSelection(node);
    int combined = -1;
    for (auto &entry : node.children) {
        recomputeSelection(*entry.second);
        if (combined < 0)
            combined = entry.second->selection;
        else if (combined != entry.second->selection)
            combined = ViewNode::SomeSelected;
    }
    if (node.children.empty())
        node.selection = own;
    else if (node.files.isEmpty())
        node.selection = combined;
    else
        node.selection = own == combined ? own : int(ViewNode::SomeSelected);
}

// Recomputes a view's selection unless no flag and no file has changed since.
// With no file selected, or every one, the files need no look.
void ScanListController::refreshSelection(ViewNode &root) {
    auto done = m_recomputedAt.constFind(&root);
    if (done != m_recomputedAt.constEnd() && *done == m_selectionVersion)
        return;
    if (m_filesSelected == 0)
        fillSelection(root, ViewNode::NoneSelected);
    else if (m_filesSelected == m_found.size())
        fillSelection(root, ViewNode::AllSelected);
    else
        recomputeSelection(root);
    m_recomputedAt.insert(&root, m_selectionVersion);
}

void ScanListController::updateFolderSelection(int index, bool updateFiles) {
    ViewNode *node = nodeAt(index);
    if (!node)
        return;
    const bool select = node->selection != ViewNode::AllSelected;
    setNodeSelected(*node, select);
    m_headerFileSelection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
    propagateSelectionUp(*node, select);
    emit filesSelectedChanged();
    emit foldersChanged();
    emit headerFileSelectionChanged();
    if (updateFiles)
        emit filesChanged();
}

void ScanListController::updateFileSelection(int index, int folderIndex) {
    ViewNode *node = nodeAt(folderIndex);
    if (!node || index < 0 || index >= fileCount())
        return;
    FileDetail *file = m_fileRows[size_t(index)].file;
    setSelected(file, !file->isSelected());
    if (FileListModel *model = m_fileModels.value(file))
        emit model->selectedChanged();
    m_headerFileSelection = ownSelection(*node);
    node->selection = m_headerFileSelection;
    if (node->selection != ViewNode::SomeSelected && childDiffers(*node, node->selection))
        node->selection = ViewNode::SomeSelected;
    propagateSelectionUp(*node, m_headerFileSelection != ViewNode::NoneSelected);
    emit filesSelectedChanged();
    emit foldersChanged();
    emit headerFileSelectionChanged();
}

void ScanListController::updateHeaderFileSelection(int index) {
    ViewNode *node = nodeAt(index);
    if (!node)
        return;
    const bool select = m_headerFileSelection != ViewNode::AllSelected;
    m_headerFileSelection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
    node->selection = m_headerFileSelection;
    for (FileDetail *file : std::as_const(node->files))
        setSelected(file, select);
    if (childDiffers(*node, node->selection))
        node->selection = ViewNode::SomeSelected;
    propagateSelectionUp(*node, select);
    emit filesSelectedChanged();
    for (FileListModel *model : std::as_const(m_fileModels))
        emit model->selectedChanged();
    emit headerFileSelectionChanged();
    emit foldersChanged();
    emit filesChanged();
}

void ScanListController::selectAllItems(bool select) {
    const QString miscellaneous = categoryTitle(QStringLiteral("others"), false);
    ViewNode *root = currentRoot();
    // The top rows, whether they cover the whole view and all take the flag.
    QList<FolderListModel *> topRows;
    bool rootRow = false;
    size_t childRows = 0;
    bool miscellaneousRow = false;
    for (FolderListModel *row : std::as_const(*m_currentList)) {
        ViewNode *node = row->node();
        if (node->parent)
            continue;
        topRows.append(row);
        rootRow = rootRow || node == root;
        childRows += std::any_of(root->children.begin(), root->children.end(),
                                 [node](const auto &entry) { return entry.second.get() == node; });
        miscellaneousRow = miscellaneousRow || row->title() == miscellaneous;
    }
    const bool covered = rootRow || childRows == root->children.size();
    // Path, Type and Date hold every found file, Selected every selected one.
    const bool everyFile =
        covered && (!select || !miscellaneousRow) &&
        (m_currentView == PathView || m_currentView == TypeView || m_currentView == DateView ||
         (m_currentView == SelectedView && !select));
    if (everyFile) {
        // The same flags as row by row, set in the order the records were made.
        for (FileDetail *file : std::as_const(m_found))
            setSelected(file, select);
        fillSelection(*root, select ? ViewNode::AllSelected : ViewNode::NoneSelected);
    } else {
        for (FolderListModel *row : std::as_const(topRows)) {
            const bool selectRow = select && row->title() != miscellaneous;
            setNodeSelected(*row->node(), selectRow);
            propagateSelectionUp(*row->node(), selectRow);
        }
    }
    const bool lastRowSelected =
        topRows.isEmpty() ? select : select && topRows.last()->title() != miscellaneous;
    m_headerFileSelection = lastRowSelected ? ViewNode::AllSelected : ViewNode::NoneSelected;
    if (!select && m_currentView == SelectedView)
        setCurrentView(TypeView);
    else if (covered)
        m_recomputedAt.insert(root, m_selectionVersion); // each node of the view was just set
    refreshSelection(*currentRoot());
    emit foldersChanged();
    emit filesChanged();
    emit filesSelectedChanged();
}

// Counts the selected files afresh, for flags changed outside the views.
void ScanListController::updateSelectedTotals() {
    int count = 0;
    unsigned __int128 bytes = 0;
    for (const FileDetail *file : std::as_const(m_found)) {
        if (file->isSelected()) {
            ++count;
            bytes += file->size;
        }
    }
    m_filesSelected = count;
    m_selectedBytes = bytes;
    ++m_selectionVersion;
    emit filesSelectedChanged();
}

qulonglong ScanListController::selectedFilesSize() const {
    return m_selectedBytes > std::numeric_limits<quint64>::max()
               ? std::numeric_limits<quint64>::max()
               : quint64(m_selectedBytes);
}

// Views

void ScanListController::setCurrentView(TabView view) {
    if (view == m_currentView)
        return;
    m_currentView = view;
    switch (view) {
    case TypeView:
        m_currentList = &m_typeList;
        break;
    case DateView:
        m_currentList = &m_dateLists[m_folderDateColumn];
        break;
    case SearchView:
        m_currentList = &m_searchList;
        break;
    case SelectedView:
        rebuildSelectedView();
        m_currentList = &m_selectedList;
        break;
    default:
        m_currentList = &m_pathList;
    }
    refreshSelection(*currentRoot());
    clearFileRows();
    emit foldersChanged();
    emit currentViewChanged();
    emit filesChanged();
}

void ScanListController::setFolderDateColumn(FolderDateColumn column) {
    if (column == m_folderDateColumn || column < 0 || column >= DateKinds)
        return;
    m_folderDateColumn = column;
    m_currentList = &m_dateLists[column];
    refreshSelection(m_dateRoots[column]);
    clearFileRows();
    emit folderDateColumnChanged();
    emit currentViewChanged();
    emit foldersChanged();
    emit filesChanged();
}

void ScanListController::rebuildSelectedView() {
    clearFileRows();
    clearFolderList(m_selectedList);
    m_selectedWatcher.future().cancel();
    m_selectedPending = false;
    m_selectedRoot.clear();
    m_recomputedAt.remove(&m_selectedRoot);
    m_selectedList.append(new FolderListModel(&m_selectedRoot, m_rootTitle, 0, true, this));
    QList<FileDetail *> selected;
    for (FileDetail *file : std::as_const(m_found)) {
        if (file->isSelected())
            selected.append(file);
    }
    m_selectedSnapshotVersion = m_selectionVersion;
    if (selected.size() <= InlineFiles) {
        ViewNode root;
        fileSelected(root, selected, notCanceled);
        adoptSelected(std::move(root));
        return;
    }
    m_selectedPending = true;
    m_selectedWatcher.setFuture(
        QtConcurrent::run(&m_pool, [selected](QPromise<std::shared_ptr<ViewNode>> &promise) {
            auto root = std::make_shared<ViewNode>();
            if (fileSelected(*root, selected, [&promise] { return promise.isCanceled(); }))
                promise.addResult(root);
        }));
}

// Files the selected records by their paths, without counting them, into a
// tree of their own. Any thread: reads only the records' paths.
bool ScanListController::fileSelected(ViewNode &root, const QList<FileDetail *> &files,
                                      const Canceled &canceled) {
    // The files of one folder go to its node: its path is split only once.
    QHash<QByteArray, ViewNode *> folders;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (canceledAt(i, canceled))
            return false;
        ViewNode *&folder = folders[rawFolder(files[i]->path)];
        if (folder)
            folder->files.append(files[i]);
        else
            folder = &addToPathView(root, files[i], false);
    }
    fillSelection(root, ViewNode::AllSelected);
    return true;
}

// Makes a tree filed by fileSelected the Selected view and shows its rows.
void ScanListController::adoptSelected(ViewNode &&root) {
    m_selectedRoot.files = std::move(root.files);
    m_selectedRoot.children = std::move(root.children);
    m_selectedRoot.selection = root.selection;
    for (auto &entry : m_selectedRoot.children)
        entry.second->parent = &m_selectedRoot;
    // A flag changed since the files were taken: the marks may be stale.
    if (m_selectionVersion != m_selectedSnapshotVersion)
        recomputeSelection(m_selectedRoot);
    m_recomputedAt.insert(&m_selectedRoot, m_selectionVersion);
    insertChildRows(m_selectedList, m_selectedRoot, 1, 1);
}

void ScanListController::handleSelectedBuilt() {
    QFuture<std::shared_ptr<ViewNode>> future = m_selectedWatcher.future();
    // A finish reported for a build since replaced or dropped is not taken.
    if (!m_selectedPending || !future.isFinished() || future.resultCount() == 0)
        return;
    m_selectedPending = false;
    if (m_currentView == SelectedView)
        clearFileRows(); // rows of the root row, whose files change now
    adoptSelected(std::move(*future.result()));
    emit foldersChanged();
    if (m_currentView == SelectedView)
        emit filesChanged();
}

void ScanListController::updateRecoveredFilesOnList() {
    updateSelectedTotals(); // the recovery has cleared flags
    setCurrentView(None);
    setCurrentView(TypeView);
    rebuildSelectedView();
}

// File column

void ScanListController::updateFiles(int index) {
    clearFileRows();
    ViewNode *node = nodeAt(index);
    if (node) {
        m_fileNode = node;
        m_headerFileSelection =
            node->selection == ViewNode::SomeSelected ? ownSelection(*node) : node->selection;
        arrangeFiles(rowsOf(*node));
    }
    emit headerFileSelectionChanged();
    emit filesChanged();
}

std::vector<ScanListController::FileRow> ScanListController::rowsOf(const ViewNode &node) {
    std::vector<FileRow> rows;
    rows.reserve(size_t(node.files.size()));
    for (FileDetail *file : node.files)
        rows.push_back({file, file->integrity(), QString(), 0});
    return rows;
}

FileListModel *ScanListController::getFile(int index) {
    if (index < 0 || index >= fileCount())
        return nullptr;
    FileDetail *file = m_fileRows[size_t(index)].file;
    FileListModel *&model = m_fileModels[file];
    if (!model)
        model = new FileListModel(file, this);
    return model;
}

// Sorts the rows in the current order: at once when they are few, else on a
// pool thread, the rows shown until then staying as they are.
void ScanListController::arrangeFiles(std::vector<FileRow> rows) {
    m_filesWatcher.future().cancel();
    m_filesPending = false;
    const FileOrder order{m_nameSelected, m_isAscendingOrder, m_fileColumn};
    if (qsizetype(rows.size()) <= InlineFiles) {
        arrangeRows(rows, order, notCanceled);
        m_fileRows = std::move(rows);
        return;
    }
    m_filesPending = true;
    m_filesWatcher.setFuture(QtConcurrent::run(
        &m_pool, [rows = std::move(rows), order](QPromise<std::vector<FileRow>> &promise) mutable {
            if (arrangeRows(rows, order, [&promise] { return promise.isCanceled(); }))
                promise.addResult(std::move(rows));
        }));
}

void ScanListController::handleFilesArranged() {
    QFuture<std::vector<FileRow>> future = m_filesWatcher.future();
    // A finish reported for rows since replaced or dropped is not taken.
    if (!m_filesPending || !future.isFinished() || future.resultCount() == 0)
        return;
    m_filesPending = false;
    m_fileRows = future.takeResult();
    emit filesChanged();
}

void ScanListController::sortFiles() {
    // Rows still being arranged would come in the old order: start them again.
    arrangeFiles(m_filesPending ? rowsOf(*m_fileNode) : m_fileRows);
}

// Fills in the rows' lower-cased names and sort keys and sorts them; false
// when canceled first. Any thread: reads only the records' fixed fields.
bool ScanListController::arrangeRows(std::vector<FileRow> &rows, FileOrder order,
                                     const Canceled &canceled) {
    // The type descriptions are ranked so that the key orders them as texts.
    const bool byType = !order.byName && order.column == TypeColumn;
    QMap<QString, quint64> typeRanks;
    std::vector<QString> types;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (canceledAt(qsizetype(i), canceled))
            return false;
        FileRow &row = rows[i];
        if (row.lowerName.isNull())
            row.lowerName = QString::fromUtf8(row.file->path).toLower();
        switch (order.column) {
        case DateCreatedColumn:
        case DateModifiedColumn:
        case DateLastOpenedColumn:
            // Order-preserving map of the signed times onto unsigned numbers.
            row.key = quint64(dateOf(*row.file, order.column)) ^ (quint64(1) << 63);
            break;
        case SizeColumn:
            row.key = row.file->size;
            break;
        case IntegrityColumn:
            row.key = quint64(integrityOf(row.integrity));
            break;
        default:
            if (byType) {
                types.push_back(FileListModel::mimeComment(row.lowerName));
                typeRanks.insert(types.back(), 0);
            }
        }
    }
    quint64 rank = 0;
    for (quint64 &typeRank : typeRanks)
        typeRank = rank++;
    for (size_t i = 0; i < types.size(); ++i)
        rows[i].key = typeRanks.value(types[i]);

    const bool ascending = order.ascending;
    auto inOrder = [ascending](const auto &a, const auto &b) { return ascending ? a < b : b < a; };
    if (order.byName) {
        std::stable_sort(rows.begin(), rows.end(), [&](const FileRow &a, const FileRow &b) {
            return inOrder(a.lowerName, b.lowerName);
        });
    } else {
        std::stable_sort(rows.begin(), rows.end(), [&](const FileRow &a, const FileRow &b) {
            return a.key != b.key ? inOrder(a.key, b.key) : a.lowerName < b.lowerName;
        });
    }
    return true;
}

void ScanListController::changeOrder() {
    m_isAscendingOrder = !m_isAscendingOrder;
    sortFiles();
    emit orderChanged();
    emit filesChanged();
}

void ScanListController::setNameSelected(bool nameSelected) {
    if (nameSelected == m_nameSelected) {
        changeOrder();
        return;
    }
    m_isAscendingOrder = true;
    m_nameSelected = nameSelected;
    sortFiles();
    emit nameSelectedChanged();
    emit orderChanged();
    emit filesChanged();
}

void ScanListController::setFileColumn(FileColumn column) {
    if (column == m_fileColumn)
        return;
    m_fileColumn = column;
    emit fileColumnChanged();
    if (!m_nameSelected) {
        sortFiles();
        emit filesChanged();
    }
}

QQmlListProperty<FolderListModel> ScanListController::folders() {
    return QQmlListProperty<FolderListModel>(this, m_currentList);
}

QQmlListProperty<FileListModel> ScanListController::files() {
    return QQmlListProperty<FileListModel>(
        this, nullptr,
        [](QQmlListProperty<FileListModel> *list) -> qsizetype {
            return static_cast<ScanListController *>(list->object)->fileCount();
        },
        [](QQmlListProperty<FileListModel> *list, qsizetype index) -> FileListModel * {
            return static_cast<ScanListController *>(list->object)->getFile(int(index));
        });
}

// Search

void ScanListController::search(const QString &searchString) {
    if (m_searchRunning)
        return;
    m_lastSearchString = searchString;
    startSearch(0, [searchString](const FileDetail &file) {
        return fileNamePart(QString::fromUtf8(file.path))
            .contains(searchString, Qt::CaseInsensitive);
    });
}

void ScanListController::searchBySize(const QString &minSearchString,
                                      const QString &maxSearchString) {
    if (m_searchRunning)
        return;
    // In 128 bits: a bound of more than 2^23 TiB must not overflow.
    const __int128 min = __int128(minSearchString.toLongLong()) * Mebibyte;
    const __int128 max = __int128(maxSearchString.toLongLong()) * Mebibyte;
    startSearch(1, [min, max](const FileDetail &file) {
        return min <= __int128(file.size) && __int128(file.size) <= max;
    });
}

void ScanListController::startSearch(int type, std::function<bool(const FileDetail &)> matches) {
    m_searchRunning = true;
    m_searchType = type;
    m_searchGeneration = m_generation;
    emit searchRunningChanged();
    clearSearch();
    // The list is copied (shared) here: later appends on this thread detach it.
    const QList<FileDetail *> files = m_found;
    m_searchWatcher.setFuture(
        QtConcurrent::run(&m_pool, [files, matches](QPromise<std::shared_ptr<ViewNode>> &promise) {
            const Canceled canceled = [&promise] { return promise.isCanceled(); };
            auto root = std::make_shared<ViewNode>();
            for (qsizetype i = 0; i < files.size(); ++i) {
                if (canceledAt(i, canceled))
                    return;
                if (matches(*files[i]))
                    addToTypeView(*root, files[i], true);
            }
            promise.addResult(root);
        }));
}

void ScanListController::handleSearchFinished() {
    const QFuture<std::shared_ptr<ViewNode>> future = m_searchWatcher.future();
    // A search started before the last reset found records that may be gone.
    if (m_searchGeneration == m_generation && future.resultCount() > 0 && future.result()) {
        m_searchRoot = std::move(*future.result());
        for (const QString &key : fileCategories()) {
            auto found = m_searchRoot.children.find(key);
            if (found != m_searchRoot.children.end())
                m_searchList.append(new FolderListModel(found->second.get(),
                                                        categoryTitle(key, true), 0, false, this));
        }
    }
    m_recomputedAt.remove(&m_searchRoot);
    refreshSelection(m_searchRoot);
    emit foundFilesChanged();
    emit foldersChanged();
    emit filesChanged();
    m_searchRunning = false;
    emit searchRunningChanged();
}

void ScanListController::clearSearch() {
    clearFolderList(m_searchList);
    clearFileRows();
    m_searchRoot.clear();
    m_recomputedAt.remove(&m_searchRoot);
    emit foundFilesChanged();
    emit foldersChanged();
    emit filesChanged();
}
