#include "found/scanlistcontroller.h"

#include "recover/filetypes.h"

#include <QDateTime>
#include <QLocale>
#include <QMutexLocker>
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

quint64 saturatedAdd(quint64 a, quint64 b) {
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max()
                                                       : a + b;
}

} // namespace

ScanListController::ScanListController(QObject *parent)
    : QObject(parent) {
    connect(&m_searchWatcher, &QFutureWatcherBase::finished, this,
            &ScanListController::searchFinished);
    connect(this, &ScanListController::searchFinished, this,
            &ScanListController::handleSearchFinished);
}

ScanListController::~ScanListController() {
    m_searchWatcher.waitForFinished();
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
    for (FileDetail *file : std::as_const(batch)) {
        if (!file)
            continue;
        m_found.append(file);
        addToPathView(m_pathRoot, file);
        addToTypeView(m_typeRoot, file, false);
        addToDateViews(file);
    }
    if (!batch.isEmpty())
        emit foundFilesChanged();
}

void ScanListController::addToPathView(ViewNode &root, FileDetail *file) {
    const QString directory = directoryPart(QString::fromUtf8(file->path));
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
            child.total += 1;
            node = &child;
        }
        start = end + 1;
    }
    node->files.append(file);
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

    recomputeSelection(m_pathRoot);
    updateSelectedTotals();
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
    // The search reads the records, which the caller may delete after this.
    m_searchWatcher.waitForFinished();
    ++m_generation;
    m_currentView = TypeView;
    m_currentList = &m_typeList;
    {
        QMutexLocker locker(&m_handOverLock);
        m_handedOver.clear();
    }
    m_found.clear();
    m_lastSearchString.clear();
    m_rootTitle.clear();
    for (FolderList *list : {&m_pathList, &m_typeList, &m_searchList, &m_selectedList})
        clearFolderList(*list);
    for (FolderList &list : m_dateLists)
        clearFolderList(list);
    clearFileRows();
    for (ViewNode *root : {&m_pathRoot, &m_typeRoot, &m_selectedRoot, &m_searchRoot})
        root->clear();
    for (ViewNode &root : m_dateRoots)
        root.clear();
    m_filesSelected = 0;
    m_selectedFilesSize = 0;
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
    for (FileRow &row : m_fileRows) {
        if (row.model) {
            row.model->detach();
            row.model->deleteLater();
        }
    }
    m_fileRows.clear();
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

void ScanListController::setNodeSelected(ViewNode &node, bool select) {
    node.selection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
    for (FileDetail *file : std::as_const(node.files))
        file->flags = select ? file->flags | FileDetail::SelectedFlag
                             : file->flags & ~FileDetail::SelectedFlag;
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

void ScanListController::updateFolderSelection(int index, bool updateFiles) {
    ViewNode *node = nodeAt(index);
    if (!node)
        return;
    const bool select = node->selection != ViewNode::AllSelected;
    setNodeSelected(*node, select);
    m_headerFileSelection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
    propagateSelectionUp(*node, select);
    updateSelectedTotals();
    emit foldersChanged();
    emit headerFileSelectionChanged();
    if (updateFiles)
        emit filesChanged();
}

void ScanListController::updateFileSelection(int index, int folderIndex) {
    ViewNode *node = nodeAt(folderIndex);
    if (!node || index < 0 || index >= fileCount())
        return;
    FileRow &row = m_fileRows[size_t(index)];
    row.file->flags ^= FileDetail::SelectedFlag;
    if (row.model)
        emit row.model->selectedChanged();
    m_headerFileSelection = ownSelection(*node);
    node->selection = m_headerFileSelection;
    if (node->selection != ViewNode::SomeSelected && childDiffers(*node, node->selection))
        node->selection = ViewNode::SomeSelected;
    propagateSelectionUp(*node, m_headerFileSelection != ViewNode::NoneSelected);
    updateSelectedTotals();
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
        file->flags = select ? file->flags | FileDetail::SelectedFlag
                             : file->flags & ~FileDetail::SelectedFlag;
    if (childDiffers(*node, node->selection))
        node->selection = ViewNode::SomeSelected;
    propagateSelectionUp(*node, select);
    updateSelectedTotals();
    for (const FileRow &row : m_fileRows) {
        if (row.model)
            emit row.model->selectedChanged();
    }
    emit headerFileSelectionChanged();
    emit foldersChanged();
    emit filesChanged();
}

void ScanListController::selectAllItems(bool select) {
    const QString miscellaneous = categoryTitle(QStringLiteral("others"), false);
    for (FolderListModel *row : std::as_const(*m_currentList)) {
        ViewNode *node = row->node();
        if (node->parent)
            continue;
        const bool selectRow = select && row->title() != miscellaneous;
        setNodeSelected(*node, selectRow);
        propagateSelectionUp(*node, selectRow);
        m_headerFileSelection = selectRow ? ViewNode::AllSelected : ViewNode::NoneSelected;
    }
    if (m_currentList->isEmpty())
        m_headerFileSelection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
    updateSelectedTotals();
    if (!select && m_currentView == SelectedView)
        setCurrentView(TypeView);
    recomputeSelection(*currentRoot());
    emit foldersChanged();
    emit filesChanged();
    emit filesSelectedChanged();
}

void ScanListController::updateSelectedTotals() {
    int count = 0;
    quint64 size = 0;
    for (const FileDetail *file : std::as_const(m_found)) {
        if (file->isSelected()) {
            ++count;
            size = saturatedAdd(size, file->size);
        }
    }
    m_filesSelected = count;
    m_selectedFilesSize = size;
    emit filesSelectedChanged();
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
    recomputeSelection(*currentRoot());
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
    recomputeSelection(m_dateRoots[column]);
    clearFileRows();
    emit folderDateColumnChanged();
    emit currentViewChanged();
    emit foldersChanged();
    emit filesChanged();
}

void ScanListController::rebuildSelectedView() {
    clearFolderList(m_selectedList);
    m_selectedRoot.clear();
    m_selectedList.append(new FolderListModel(&m_selectedRoot, m_rootTitle, 0, true, this));
    copySelected(m_pathRoot, m_selectedRoot);
    insertChildRows(m_selectedList, m_selectedRoot, 1, 1);
}

// The Path tree cut down to the selected files: the same folders and order as
// filing each selected file by its path, without decoding a path again.
void ScanListController::copySelected(const ViewNode &from, ViewNode &to) {
    for (FileDetail *file : from.files) {
        if (file->isSelected())
            to.files.append(file);
    }
    for (const auto &[key, child] : from.children) {
        auto copy = std::make_unique<ViewNode>();
        copySelected(*child, *copy);
        if (copy->files.isEmpty() && copy->children.empty())
            continue;
        copy->parent = &to;
        to.children.emplace(key, std::move(copy));
    }
}

void ScanListController::updateRecoveredFilesOnList() {
    setCurrentView(None);
    setCurrentView(TypeView);
    rebuildSelectedView();
    updateSelectedTotals();
}

// File column

void ScanListController::updateFiles(int index) {
    clearFileRows();
    ViewNode *node = nodeAt(index);
    if (node) {
        m_fileNode = node;
        m_fileRows.reserve(size_t(node->files.size()));
        for (FileDetail *file : std::as_const(node->files))
            m_fileRows.push_back({file, QString::fromUtf8(file->path).toLower()});
        sortFiles();
        m_headerFileSelection =
            node->selection == ViewNode::SomeSelected ? ownSelection(*node) : node->selection;
    }
    emit headerFileSelectionChanged();
    emit filesChanged();
}

FileListModel *ScanListController::getFile(int index) {
    if (index < 0 || index >= fileCount())
        return nullptr;
    FileRow &row = m_fileRows[size_t(index)];
    if (!row.model)
        row.model = new FileListModel(row.file, this);
    return row.model;
}

void ScanListController::sortFiles() {
    const bool ascending = m_isAscendingOrder;
    auto byName = [ascending](const FileRow &a, const FileRow &b) {
        return ascending ? a.lowerName < b.lowerName : b.lowerName < a.lowerName;
    };
    if (m_nameSelected) {
        std::stable_sort(m_fileRows.begin(), m_fileRows.end(), byName);
        return;
    }
    // The key of the chosen column, as a number or, for the type, a text.
    const FileColumn column = m_fileColumn;
    QHash<const FileDetail *, QString> types;
    if (column == TypeColumn) {
        for (const FileRow &row : m_fileRows)
            types.insert(row.file, FileListModel::mimeComment(row.lowerName));
    }
    auto key = [column](const FileDetail *file) -> quint64 {
        switch (column) {
        case DateCreatedColumn:
        case DateModifiedColumn:
        case DateLastOpenedColumn:
            // Order-preserving map of the signed times onto unsigned numbers.
            return quint64(dateOf(*file, column)) ^ (quint64(1) << 63);
        case SizeColumn:
            return file->size;
        case IntegrityColumn:
            return quint64(integrityOf(file->integrity()));
        default:
            return 0;
        }
    };
    std::stable_sort(m_fileRows.begin(), m_fileRows.end(), [&](const FileRow &a, const FileRow &b) {
        int order = 0;
        if (column == TypeColumn) {
            order = types.value(a.file).compare(types.value(b.file));
        } else {
            const quint64 ka = key(a.file);
            const quint64 kb = key(b.file);
            order = ka < kb ? -1 : (ka > kb ? 1 : 0);
        }
        if (order != 0)
            return ascending ? order < 0 : order > 0;
        return a.lowerName < b.lowerName;
    });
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
    m_searchWatcher.setFuture(QtConcurrent::run([files, matches] {
        auto root = std::make_shared<ViewNode>();
        for (FileDetail *file : files) {
            if (matches(*file))
                addToTypeView(*root, file, true);
        }
        return root;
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
    recomputeSelection(m_searchRoot);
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
    emit foundFilesChanged();
    emit foldersChanged();
    emit filesChanged();
}
