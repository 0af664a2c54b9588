// The views of the found files: by path, by type, by date, the hits of a
// search and the selected files, each a tree of ViewNode shown as a flat list
// of folder rows, with the files of the clicked folder as file rows.
//
// Found files reach the controller through addFoundFile, which any thread may
// call while a scan runs; processNewFiles takes the files handed over so far
// and indexes them on the GUI thread, so the views never read a list that the
// scan may still be growing. Work over many files that the user waits for
// runs on a pool thread over a snapshot: the searches, the file rows of a
// large folder with their order, and the Selected view. Its result is taken
// in on the GUI thread, unless the user has moved on since it started.
#pragma once

#include "found/filelistmodel.h"
#include "found/folderlistmodel.h"
#include "found/viewnode.h"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QQmlListProperty>
#include <QThreadPool>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ScanListController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(ScanListController)
    Q_PROPERTY(TabView currentView READ currentView WRITE setCurrentView NOTIFY currentViewChanged)
    Q_PROPERTY(int headerFileSelection READ headerFileSelection NOTIFY headerFileSelectionChanged)
    Q_PROPERTY(bool nameSelected READ nameSelected WRITE setNameSelected NOTIFY nameSelectedChanged)
    Q_PROPERTY(bool isAscendingOrder READ isAscendingOrder NOTIFY orderChanged)
    Q_PROPERTY(FileColumn fileColumn READ fileColumn WRITE setFileColumn NOTIFY fileColumnChanged)
    Q_PROPERTY(FolderDateColumn folderDateColumn READ folderDateColumn WRITE setFolderDateColumn
                   NOTIFY folderDateColumnChanged)
    Q_PROPERTY(int filesSelected READ filesSelected NOTIFY filesSelectedChanged)
    Q_PROPERTY(QQmlListProperty<FolderListModel> folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(QQmlListProperty<FileListModel> files READ files NOTIFY filesChanged)
    Q_PROPERTY(qulonglong selectedFilesSize READ selectedFilesSize NOTIFY filesSelectedChanged)
    Q_PROPERTY(int foundFiles READ foundFiles NOTIFY foundFilesChanged)
    Q_PROPERTY(bool searchRunning READ searchRunning NOTIFY searchRunningChanged)
    Q_PROPERTY(int lastFolderIndex MEMBER m_lastFolderIndex)

public:
    enum TabView {
        PathView = 0,
        TypeView = 1,
        DateView = 2,
        SearchView = 3,
        SelectedView = 4,
        None = 5
    };
    Q_ENUM(TabView)
    enum FileColumn {
        DateCreatedColumn = 0,
        DateModifiedColumn = 1,
        DateLastOpenedColumn = 2,
        SizeColumn = 3,
        TypeColumn = 4,
        IntegrityColumn = 5,
    };
    Q_ENUM(FileColumn)
    enum FolderDateColumn {
        FolderDateCreatedColumn = 0,
        FolderDateModifiedColumn = 1,
        FolderDateLastOpenedColumn = 2,
    };
    Q_ENUM(FolderDateColumn)
    enum FileIntegrity {
        UnknownIntegrity = 0,
        UnrecoverableIntegrity = 1,
        DamagedIntegrity = 2,
        GoodIntegrity = 3,
    };
    Q_ENUM(FileIntegrity)

    explicit ScanListController(QObject *parent = nullptr);
    ~ScanListController() override;

    // The integrity class of a quality value 0..15.
    static FileIntegrity integrityOf(int quality);
    // The parts of a found path, split at "/" or "\": the text after the last
    // separator, and the text before it.
    static QString fileNamePart(const QString &path);
    static QString directoryPart(const QString &path);

    // Hands one found file over to the views. Any thread.
    void addFoundFile(FileDetail *file);
    // Indexes the files handed over since the last call.
    void processNewFiles();
    // (Re)builds the top rows of the Type, Path and Date views.
    void buildViews();
    // The files indexed so far, in the order they were found.
    const QList<FileDetail *> &foundFileList() const { return m_found; }
    void setRootTitle(const QString &title) { m_rootTitle = title; }

    Q_INVOKABLE void reset();
    Q_INVOKABLE void updateHeaderFileSelection(int index);
    Q_INVOKABLE void changeOrder();
    Q_INVOKABLE QString fileColumnName(FileColumn column) const;
    Q_INVOKABLE QString folderDateColumnName(FolderDateColumn column) const;
    Q_INVOKABLE static QString integrityName(FileIntegrity integrity);
    Q_INVOKABLE void updateExpand(int index);
    Q_INVOKABLE void updateFolderSelection(int index, bool updateFiles);
    Q_INVOKABLE void updateFiles(int index);
    Q_INVOKABLE void updateFileSelection(int index, int folderIndex);
    Q_INVOKABLE FileListModel *getFile(int index);
    Q_INVOKABLE int searchType() const { return m_searchType; }
    Q_INVOKABLE void setSearchType(int type) { m_searchType = type; }
    Q_INVOKABLE void search(const QString &searchString);
    Q_INVOKABLE void searchBySize(const QString &minSearchString, const QString &maxSearchString);
    Q_INVOKABLE QString lastSearchString() const { return m_lastSearchString; }
    Q_INVOKABLE void clearSearch();
    // Takes in selected flags changed outside the views (a recovery clears
    // them): the selection totals and states are kept as the views change
    // flags and are recounted only here.
    Q_INVOKABLE void updateRecoveredFilesOnList();
    Q_INVOKABLE void selectAllItems(bool select);

    TabView currentView() const { return m_currentView; }
    void setCurrentView(TabView view);
    int headerFileSelection() const { return m_headerFileSelection; }
    bool nameSelected() const { return m_nameSelected; }
    void setNameSelected(bool nameSelected);
    bool isAscendingOrder() const { return m_isAscendingOrder; }
    FileColumn fileColumn() const { return m_fileColumn; }
    void setFileColumn(FileColumn column);
    FolderDateColumn folderDateColumn() const { return m_folderDateColumn; }
    void setFolderDateColumn(FolderDateColumn column);
    int filesSelected() const { return m_filesSelected; }
    qulonglong selectedFilesSize() const;
    int foundFiles() const { return int(m_found.size()); }
    bool searchRunning() const { return m_searchRunning; }
    QQmlListProperty<FolderListModel> folders();
    QQmlListProperty<FileListModel> files();

    // For C++ callers and tests: the current folder rows and the file rows.
    const QList<FolderListModel *> &folderRows() const { return *m_currentList; }
    int fileCount() const { return int(m_fileRows.size()); }
    // Whether file rows or the Selected view are being built on a pool
    // thread; filesChanged or foldersChanged tells when they arrive.
    bool isBuilding() const { return m_filesPending || m_selectedPending; }

public slots:
    void handleSearchFinished();

signals:
    void orderChanged();
    void nameSelectedChanged();
    void headerFileSelectionChanged();
    void currentViewChanged();
    void fileColumnChanged();
    void folderDateColumnChanged();
    void filesSelectedChanged();
    void foldersChanged();
    void filesChanged();
    void foundFilesChanged();
    void searchFinished();
    void searchRunningChanged();

private:
    // A file row with its sort keys; its FileListModel is made when QML
    // first asks for it.
    struct FileRow {
        FileDetail *file;
        int integrity;     // read on the GUI thread, which writes the flags
        QString lowerName; // null until the row is arranged
        quint64 key = 0;   // of the sorted column
    };
    // How the file rows are sorted.
    struct FileOrder {
        bool byName;
        bool ascending;
        FileColumn column;
    };
    using FolderList = QList<FolderListModel *>;
    using Canceled = std::function<bool()>;
    static constexpr int DateKinds = 3;
    // Work over at most this many files runs at once on the GUI thread;
    // more goes to a pool thread.
    static constexpr qsizetype InlineFiles = 2048;

    static ViewNode &addToPathView(ViewNode &root, FileDetail *file, bool counting);
    static void addToTypeView(ViewNode &root, FileDetail *file, bool search);
    void addToDateViews(FileDetail *file);
    void insertChildRows(FolderList &list, ViewNode &node, int row, int level);
    void setSelected(FileDetail *file, bool select);
    void setNodeSelected(ViewNode &node, bool select);
    static void propagateSelectionUp(ViewNode &node, bool select);
    static void recomputeSelection(ViewNode &node);
    void refreshSelection(ViewNode &root);
    static int ownSelection(const ViewNode &node);
    static bool childDiffers(const ViewNode &node, int selection);
    void updateSelectedTotals();
    void rebuildSelectedView();
    static bool fileSelected(ViewNode &root, const QList<FileDetail *> &files,
                             const Canceled &canceled);
    void adoptSelected(ViewNode &&root);
    void handleSelectedBuilt();
    void startSearch(int type, std::function<bool(const FileDetail &)> matches);
    ViewNode *currentRoot();
    ViewNode *nodeAt(int folderIndex) const;
    static std::vector<FileRow> rowsOf(const ViewNode &node);
    void arrangeFiles(std::vector<FileRow> rows);
    void sortFiles();
    static bool arrangeRows(std::vector<FileRow> &rows, FileOrder order, const Canceled &canceled);
    void handleFilesArranged();
    void clearFileRows();
    void cancelJobs();
    static void clearFolderList(FolderList &list);

    QMutex m_handOverLock;
    QList<FileDetail *> m_handedOver; // guarded by m_handOverLock
    QList<FileDetail *> m_found;

    bool m_nameSelected = false;
    bool m_isAscendingOrder = false;
    bool m_searchRunning = false;
    int m_searchType = -1;
    TabView m_currentView = TypeView;
    int m_headerFileSelection = 0;
    FileColumn m_fileColumn = IntegrityColumn;
    FolderDateColumn m_folderDateColumn = FolderDateCreatedColumn;
    QString m_lastSearchString;
    QString m_rootTitle;
    int m_lastFolderIndex = 0;
    int m_filesSelected = 0;
    unsigned __int128 m_selectedBytes = 0; // exact; shown saturated
    // Counts the changes to the views' files and their selected flags; a
    // view root recomputed at the current count needs no recomputing.
    quint64 m_selectionVersion = 0;
    QHash<const ViewNode *, quint64> m_recomputedAt;

    ViewNode m_pathRoot;
    ViewNode m_typeRoot;
    ViewNode m_selectedRoot;
    ViewNode m_searchRoot;
    std::array<ViewNode, DateKinds> m_dateRoots;

    FolderList m_pathList;
    FolderList m_typeList;
    std::array<FolderList, DateKinds> m_dateLists;
    FolderList m_searchList;
    FolderList m_selectedList;
    FolderList *m_currentList = &m_typeList;

    std::vector<FileRow> m_fileRows;
    QHash<const FileDetail *, FileListModel *> m_fileModels; // of the rows QML has read
    ViewNode *m_fileNode = nullptr;                          // the node whose files are shown

    // The pool jobs read only their snapshot and the records' fixed fields;
    // they stop soon after being canceled.
    QThreadPool m_pool;
    QFutureWatcher<std::vector<FileRow>> m_filesWatcher;
    bool m_filesPending = false; // the file rows wait for m_filesWatcher
    QFutureWatcher<std::shared_ptr<ViewNode>> m_selectedWatcher;
    bool m_selectedPending = false;        // the Selected view waits for m_selectedWatcher
    quint64 m_selectedSnapshotVersion = 0; // the selection it was built from
    QFutureWatcher<std::shared_ptr<ViewNode>> m_searchWatcher;
    int m_generation = 0;       // counts the resets
    int m_searchGeneration = 0; // the reset count when the search started
};
