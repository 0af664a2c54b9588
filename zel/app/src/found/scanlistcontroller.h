// The views of the found files: by path, by type, by date, the hits of a
// search and the selected files, each a tree of ViewNode shown as a flat list
// of folder rows, with the files of the clicked folder as file rows.
//
// The controller is what QML sees: its properties, invokables and signals.
// It holds three parts and keeps them in step: the view index (the trees, the
// rows and their order), the selection tree (the selected flags, the marks of
// the folders and the totals) and the job runner (the pool jobs and whether
// their results are still wanted).
//
// Found files reach the controller through addFoundFile, which any thread may
// call while a scan runs; processNewFiles takes the files handed over so far
// and indexes them on the GUI thread, so the views never read a list that the
// scan may still be growing. Work over many files that the user waits for
// runs on a pool thread over a snapshot: the searches, the file rows of a
// large folder with their order, and the Selected view. Its result is taken
// in on the GUI thread, unless the user has moved on since it started.
// Everything else runs on the GUI thread.
#pragma once

#include "found/filelistmodel.h"
#include "found/folderlistmodel.h"
#include "found/selectiontree.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>

#include <functional>
#include <memory>
#include <vector>

class JobRunner;
class ViewIndex;
struct FileRow;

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
    const QList<FileDetail *> &foundFileList() const;
    void setRootTitle(const QString &title);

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
    int filesSelected() const { return m_selection.count(); }
    qulonglong selectedFilesSize() const { return m_selection.bytes(); }
    int foundFiles() const;
    bool searchRunning() const { return m_searchRunning; }
    QQmlListProperty<FolderListModel> folders();
    QQmlListProperty<FileListModel> files();

    // For C++ callers and tests: the current folder rows and the file rows.
    const QList<FolderListModel *> &folderRows() const;
    int fileCount() const;
    // Whether file rows or the Selected view are being built on a pool
    // thread; filesChanged or foldersChanged tells when they arrive.
    bool isBuilding() const;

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
    // Work over at most this many files runs at once on the GUI thread;
    // more goes to a pool thread.
    static constexpr qsizetype InlineFiles = 2048;

    ViewNode &currentRoot();
    void refreshSelection(ViewNode &root);
    void clearFileRows();
    void rebuildSelectedView();
    void adoptSelected(ViewNode &&root);
    void handleSelectedBuilt();
    void selectTopRows(const QList<FolderListModel *> &rows, bool select,
                       const QString &miscellaneous);
    void startSearch(int type, std::function<bool(const FileDetail &)> matches);
    void arrangeFiles(std::vector<FileRow> rows);
    void sortFiles();
    void handleFilesArranged();

    bool m_nameSelected = false;
    bool m_isAscendingOrder = false;
    bool m_searchRunning = false;
    int m_searchType = -1;
    TabView m_currentView = TypeView;
    int m_headerFileSelection = 0;
    FileColumn m_fileColumn = IntegrityColumn;
    FolderDateColumn m_folderDateColumn = FolderDateCreatedColumn;
    QString m_lastSearchString;
    int m_lastFolderIndex = 0;
    quint64 m_selectedSnapshotVersion = 0; // the selection the Selected view was built from

    std::unique_ptr<ViewIndex> m_index;
    SelectionTree m_selection;
    // Last: destroyed first, it cancels the pool jobs and waits for them.
    std::unique_ptr<JobRunner> m_jobs;
};
