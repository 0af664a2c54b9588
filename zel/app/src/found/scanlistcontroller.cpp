/*
 * Drives the found-file screens. Records are handed over by addFoundFile and taken in as a batch
 * by processNewFiles into the view index and the selection state. Each view (Type, Path, Date,
 * Selected, Search) is a tree of ViewNode whose top rows fill the folder column. Choosing a row
 * fills the file column through updateFiles and arrangeFiles. Large sorts, the Selected tree and
 * searches run as JobRunner pool jobs; their results are taken in by the handlers on the GUI
 * thread. Selection changes go through m_selection, then the matching signals tell QML to re-read.
 * reset cancels and waits for every job before the records are freed.
 */
#include "found/scanlistcontroller.h"

#include "found/jobrunner.h"
#include "found/viewindex.h"
#include "recover/filetypes.h"

#include <algorithm>

namespace {

// Search bounds are given in MiB; one MiB is 2^20 bytes.
constexpr qint64 Mebibyte = 1048576;

// Position of the last character ViewIndex::isSeparator accepts, or -1 if none: "a/b/c.txt" gives
// 3.
qsizetype lastSeparator(const QString &path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (ViewIndex::isSeparator(path[i]))
            return i;
    }
    return -1;
}

// The cancel check for work done inline on the GUI thread, which nothing can cancel; it always
// answers false.
bool notCanceled() {
    return false;
}

} // namespace

ScanListController::ScanListController(QObject *parent)
    : QObject(parent)
    , m_index(std::make_unique<ViewIndex>(this))
    , m_jobs(std::make_unique<JobRunner>([this] { handleFilesArranged(); },
                                         [this] { handleSelectedBuilt(); },
                                         [this] { emit searchFinished(); })) {
    // The search job's callback only emits searchFinished; this connection runs the handler on
    // each emission.
    connect(this, &ScanListController::searchFinished, this,
            &ScanListController::handleSearchFinished);
}

ScanListController::~ScanListController() = default;

// Quality 0 or below gives unrecoverable, 1 to 9 damaged, 10 and up good. Example: 5 gives
// damaged. UnknownIntegrity is never returned here.
ScanListController::FileIntegrity ScanListController::integrityOf(int quality) {
    if (quality <= 0)
        return UnrecoverableIntegrity;
    return quality < 10 ? DamagedIntegrity : GoodIntegrity;
}

QString ScanListController::fileNamePart(const QString &path) {
    // "a/b/c.txt" gives "c.txt"; a path with no separator is returned whole.
    return path.mid(lastSeparator(path) + 1);
}

QString ScanListController::directoryPart(const QString &path) {
    // "a/b/c.txt" gives "a/b". Both "c.txt" and "/c.txt" give an empty string, because the
    // position is clamped at 0.
    return path.left(qMax<qsizetype>(lastSeparator(path), 0));
}

void ScanListController::addFoundFile(FileDetail *file) {
    // The file appears in the views only after the next processNewFiles.
    m_index->handOver(file);
}

void ScanListController::processNewFiles() {
    const QList<FileDetail *> batch = m_index->takeHandedOver();
    // An empty batch emits nothing.
    if (batch.isEmpty())
        return;
    const int selectedBefore = m_selection.count();
    m_index->add(batch);
    m_selection.addFiles(batch);
    emit foundFilesChanged();
    // filesSelectedChanged only when the batch changed the selected count.
    if (m_selection.count() != selectedBefore)
        emit filesSelectedChanged();
}

const QList<FileDetail *> &ScanListController::foundFileList() const {
    return m_index->found();
}

int ScanListController::foundFiles() const {
    return int(m_index->found().size());
}

void ScanListController::setRootTitle(const QString &title) {
    m_index->setRootTitle(title);
}

const QList<FolderListModel *> &ScanListController::folderRows() const {
    return m_index->rows();
}

int ScanListController::fileCount() const {
    return m_index->fileCount();
}

bool ScanListController::isBuilding() const {
    return m_jobs->isBuilding();
}

void ScanListController::buildViews() {
    m_index->buildTopRows();
    // The selection totals are refreshed against the Path view's root.
    refreshSelection(m_index->root(PathView, m_folderDateColumn));
    emit filesSelectedChanged(); // the totals are kept as files arrive and change
    emit foldersChanged();
}

void ScanListController::reset() {
    // Must come first: once every job has stopped, no pool thread reads the records that are freed
    // below.
    m_jobs->cancelAll();
    m_currentView = TypeView;
    m_lastSearchString.clear();
    // The old index contents are freed on a pool thread, not on the GUI thread.
    m_jobs->dispose(m_index->clear());
    m_selection.clear();
    emit currentViewChanged();
    emit foldersChanged();
    emit filesChanged();
    emit foundFilesChanged();
    emit filesSelectedChanged();
}

ViewNode &ScanListController::currentRoot() {
    return m_index->root(m_currentView, m_folderDateColumn);
}

void ScanListController::refreshSelection(ViewNode &root) {
    m_selection.refresh(root, m_index->found().size());
}

void ScanListController::clearFileRows() {
    // Cancelling first makes take() return nothing for the old sort, so its rows cannot arrive
    // after the column was cleared.
    m_jobs->files().cancel();
    m_index->clearFileRows();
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
    // Any other column, IntegrityColumn included, is named "Integrity".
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
    // FolderDateModifiedColumn gives "Group by date modified"; any other value groups by date
    // created.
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
    // Any other value, GoodIntegrity included, is named "good".
    default:
        return tr("good");
    }
}

void ScanListController::updateExpand(int index) {
    // foldersChanged only when toggleExpanded reports a change.
    if (m_index->toggleExpanded(index))
        emit foldersChanged();
}

// Selection

void ScanListController::updateFolderSelection(int index, bool updateFiles) {
    ViewNode *node = m_index->nodeAt(index);
    if (!node)
        return;
    // The file column header takes the state toggleNode returns. Passing updateFiles false skips
    // the file column refresh.
    m_headerFileSelection = m_selection.toggleNode(*node);
    emit filesSelectedChanged();
    emit foldersChanged();
    emit headerFileSelectionChanged();
    if (updateFiles)
        emit filesChanged();
}

void ScanListController::updateFileSelection(int index, int folderIndex) {
    ViewNode *node = m_index->nodeAt(folderIndex);
    // An invalid folder or file index changes nothing.
    if (!node || index < 0 || index >= fileCount())
        return;
    FileDetail *file = m_index->fileAt(index);
    m_headerFileSelection = m_selection.toggleFile(*node, file);
    // Only the toggled file's row is told, and only if a model exists for it.
    if (FileListModel *model = m_index->fileModel(file))
        emit model->selectedChanged();
    emit filesSelectedChanged();
    emit foldersChanged();
    emit headerFileSelectionChanged();
}

void ScanListController::updateHeaderFileSelection(int index) {
    ViewNode *node = m_index->nodeAt(index);
    if (!node)
        return;
    // Anything but AllSelected, SomeSelected included, selects every file of the node; AllSelected
    // clears them.
    const bool select = m_headerFileSelection != ViewNode::AllSelected;
    m_headerFileSelection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
    m_selection.setFilesSelected(*node, select);
    emit filesSelectedChanged();
    for (FileListModel *model : m_index->fileModels())
        emit model->selectedChanged();
    emit headerFileSelectionChanged();
    emit foldersChanged();
    emit filesChanged();
}

void ScanListController::selectAllItems(bool select) {
    // The row that select-all leaves out is recognised by its title alone.
    const QString miscellaneous = categoryTitle(QStringLiteral("others"), false);
    ViewNode &root = currentRoot();
    const ViewIndex::TopRows top = m_index->topRows(root);
    const bool miscellaneousRow =
        std::any_of(top.rows.begin(), top.rows.end(),
                    [&](const FolderListModel *row) { return row->title() == miscellaneous; });
    // Path, Type and Date hold every found file, Selected every selected one.
    const bool everyFile =
        top.covered && (!select || !miscellaneousRow) &&
        (m_currentView == PathView || m_currentView == TypeView || m_currentView == DateView ||
         (m_currentView == SelectedView && !select));
    if (everyFile)
        m_selection.setAllSelected(m_index->found(), root, select);
    else
        selectTopRows(top.rows, select, miscellaneous);
    const bool lastRowSelected =
        top.rows.isEmpty() ? select : select && top.rows.last()->title() != miscellaneous;
    m_headerFileSelection = lastRowSelected ? ViewNode::AllSelected : ViewNode::NoneSelected;
    // Clearing everything in the Selected view moves to the Type view, which also refreshes the
    // marks.
    if (!select && m_currentView == SelectedView)
        setCurrentView(TypeView);
    else if (top.covered)
        m_selection.markCurrent(root); // each node of the view was just set
    // currentRoot is asked again, since the view may have just changed.
    refreshSelection(currentRoot());
    emit foldersChanged();
    emit filesChanged();
    emit filesSelectedChanged();
}

// Each top row takes the flag, but for the miscellaneous files, which
// "select all" leaves out.
void ScanListController::selectTopRows(const QList<FolderListModel *> &rows, bool select,
                                       const QString &miscellaneous) {
    for (FolderListModel *row : rows) {
        const bool selectRow = select && row->title() != miscellaneous;
        m_selection.setNodeSelected(*row->node(), selectRow);
        // Ancestors are updated after each row, so a parent reflects its selected children.
        SelectionTree::propagateUp(*row->node(), selectRow);
    }
}

// Views

void ScanListController::setCurrentView(TabView view) {
    if (view == m_currentView)
        return;
    m_currentView = view;
    // The Selected view is rebuilt on each entry, before its tree is shown.
    if (view == SelectedView)
        rebuildSelectedView();
    m_index->show(view, m_folderDateColumn);
    refreshSelection(currentRoot());
    // The file rows belonged to a node of the old view.
    clearFileRows();
    emit foldersChanged();
    emit currentViewChanged();
    emit filesChanged();
}

void ScanListController::setFolderDateColumn(FolderDateColumn column) {
    // Ignores a column out of range. Shows the Date tree for the new column without changing
    // m_currentView.
    if (column == m_folderDateColumn || column < 0 || column >= ViewIndex::DateKinds)
        return;
    m_folderDateColumn = column;
    m_index->show(DateView, column);
    refreshSelection(m_index->root(DateView, column));
    clearFileRows();
    emit folderDateColumnChanged();
    emit currentViewChanged();
    emit foldersChanged();
    emit filesChanged();
}

void ScanListController::rebuildSelectedView() {
    // Rows and any running Selected build are cancelled before the old tree is cleared and its
    // marks forgotten.
    clearFileRows();
    m_jobs->selected().cancel();
    m_index->clearSelected();
    m_selection.forget(m_index->selectedRoot());
    const QList<FileDetail *> selected = m_index->selectedFiles();
    // Recorded with the snapshot, so adoptSelected can tell whether a flag changed while the tree
    // was built.
    m_selectedSnapshotVersion = m_selection.version();
    // Up to InlineFiles files are filed at once. A larger list is filed on a pool thread from a
    // captured copy.
    if (selected.size() <= InlineFiles) {
        ViewNode root;
        ViewIndex::fileSelected(root, selected, notCanceled);
        adoptSelected(std::move(root));
        return;
    }
    m_jobs->selected().start(
        [selected](JobRunner::Tree &root, const ViewIndex::Canceled &canceled) {
            root = std::make_shared<ViewNode>();
            return ViewIndex::fileSelected(*root, selected, canceled);
        });
}

// Makes a tree filed by fileSelected the Selected view and shows its rows.
void ScanListController::adoptSelected(ViewNode &&root) {
    m_index->adoptSelected(std::move(root));
    ViewNode &selected = m_index->selectedRoot();
    // A flag changed since the files were taken: the marks may be stale.
    if (m_selection.version() != m_selectedSnapshotVersion)
        SelectionTree::recompute(selected);
    m_selection.markCurrent(selected);
}

void ScanListController::handleSelectedBuilt() {
    // Nothing for a stale or cancelled build.
    std::optional<JobRunner::Tree> root = m_jobs->selected().take();
    if (!root)
        return;
    if (m_currentView == SelectedView)
        clearFileRows(); // rows of the root row, whose files change now
    adoptSelected(std::move(**root));
    emit foldersChanged();
    if (m_currentView == SelectedView)
        emit filesChanged();
}

void ScanListController::updateRecoveredFilesOnList() {
    m_selection.recount(m_index->found()); // the recovery has cleared flags
    emit filesSelectedChanged();
    // Going through None forces setCurrentView to run even when the Type view is already current,
    // because an equal view returns early.
    setCurrentView(None);
    setCurrentView(TypeView);
    rebuildSelectedView();
}

// File column

void ScanListController::updateFiles(int index) {
    clearFileRows();
    ViewNode *node = m_index->nodeAt(index);
    // An invalid index leaves the file column empty, yet both signals are still emitted.
    if (node) {
        m_index->setFileNode(node);
        // A partly selected node's header shows only its own files' state, through ownSelection.
        m_headerFileSelection = node->selection == ViewNode::SomeSelected
                                    ? SelectionTree::ownSelection(*node)
                                    : node->selection;
        arrangeFiles(ViewIndex::rowsOf(*node));
    }
    emit headerFileSelectionChanged();
    emit filesChanged();
}

FileListModel *ScanListController::getFile(int index) {
    return m_index->fileModel(index);
}

// Sorts the rows in the current order: at once when they are few, else on a
// pool thread, the rows shown until then staying as they are.
void ScanListController::arrangeFiles(std::vector<FileRow> rows) {
    m_jobs->files().cancel();
    // The order is captured by value, so later changes to the sort settings do not affect a
    // running sort.
    const FileOrder order{m_nameSelected, m_isAscendingOrder, m_fileColumn};
    if (qsizetype(rows.size()) <= InlineFiles) {
        ViewIndex::arrangeRows(rows, order, notCanceled);
        m_index->setFileRows(std::move(rows));
        return;
    }
    m_jobs->files().start(
        [rows = std::move(rows), order](std::vector<FileRow> &arranged,
                                        const ViewIndex::Canceled &canceled) mutable {
            if (!ViewIndex::arrangeRows(rows, order, canceled))
                return false;
            arranged = std::move(rows);
            return true;
        });
}

void ScanListController::handleFilesArranged() {
    // Nothing for a stale or cancelled sort; the rows shown stay as they are.
    std::optional<std::vector<FileRow>> rows = m_jobs->files().take();
    if (!rows)
        return;
    m_index->setFileRows(std::move(*rows));
    emit filesChanged();
}

void ScanListController::sortFiles() {
    // Rows still being arranged would come in the old order: start them again.
    arrangeFiles(m_jobs->files().pending() ? ViewIndex::rowsOf(*m_index->fileNode())
                                           : m_index->fileRows());
}

void ScanListController::changeOrder() {
    m_isAscendingOrder = !m_isAscendingOrder;
    sortFiles();
    emit orderChanged();
    emit filesChanged();
}

void ScanListController::setNameSelected(bool nameSelected) {
    // Choosing the same sort key again flips the order. Switching keys starts ascending.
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
    // Only when sorting by this column rather than by name does the order change.
    if (!m_nameSelected) {
        sortFiles();
        emit filesChanged();
    }
}

QQmlListProperty<FolderListModel> ScanListController::folders() {
    // QML reads the index's row list directly.
    return QQmlListProperty<FolderListModel>(this, &m_index->rows());
}

QQmlListProperty<FileListModel> ScanListController::files() {
    // Rows are produced through getFile as QML asks for them.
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
    // Ignored while a search runs.
    if (m_searchRunning)
        return;
    m_lastSearchString = searchString;
    // Type 0 matches a case-insensitive substring of the file name only, not its directory.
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
    // Type 1 bounds are inclusive: "1" and "2" match 1048576 to 2097152 bytes. Text that is not a
    // number gives 0.
    startSearch(1, [min, max](const FileDetail &file) {
        return min <= __int128(file.size) && __int128(file.size) <= max;
    });
}

void ScanListController::startSearch(int type, std::function<bool(const FileDetail &)> matches) {
    // The running flag and the type are set before clearSearch, which empties the previous
    // results.
    m_searchRunning = true;
    m_searchType = type;
    emit searchRunningChanged();
    clearSearch();
    // The list is copied (shared) here: later appends on this thread detach it.
    const QList<FileDetail *> files = m_index->found();
    m_jobs->search().start(
        [files, matches](JobRunner::Tree &root, const ViewIndex::Canceled &canceled) {
            root = std::make_shared<ViewNode>();
            for (qsizetype i = 0; i < files.size(); ++i) {
                if (ViewIndex::canceledAt(i, canceled))
                    return false;
                // Matches are filed into a new tree the way the Type view files them.
                if (matches(*files[i]))
                    ViewIndex::addToTypeView(*root, files[i], true);
            }
            return true;
        });
}

void ScanListController::handleSearchFinished() {
    // A search canceled by a reset found records that may be gone.
    if (std::optional<JobRunner::Tree> root = m_jobs->search().take())
        m_index->adoptSearch(std::move(**root));
    // Runs even without a result, so the marks are reset and the running flag is cleared, letting
    // a new search start.
    ViewNode &searchRoot = m_index->root(SearchView, m_folderDateColumn);
    m_selection.forget(searchRoot);
    refreshSelection(searchRoot);
    emit foundFilesChanged();
    emit foldersChanged();
    emit filesChanged();
    m_searchRunning = false;
    emit searchRunningChanged();
}

void ScanListController::clearSearch() {
    // The file rows are cleared and the search marks forgotten along with the results.
    m_index->clearSearch();
    clearFileRows();
    m_selection.forget(m_index->root(SearchView, m_folderDateColumn));
    emit foundFilesChanged();
    emit foldersChanged();
    emit filesChanged();
}
