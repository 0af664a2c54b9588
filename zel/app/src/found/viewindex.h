// The index behind the found-file views: the files found so far, a tree of
// ViewNode per view (by path, by type, by each of the three dates, the hits of
// a search, the selected files), the folder rows each view shows, and the file
// rows of the folder clicked, in the order asked for.
//
// Owns: the trees, the folder and file row models (made children of the
// owner given to the constructor, as QML reads them through it) and the
// files handed over by the scan but not yet indexed. Does not own the records.
//
// Contract: handOver may be called from any thread; everything else runs on
// the GUI thread. The static builders (addToPathView, addToTypeView,
// fileSelected, rowsOf, arrangeRows) touch nothing but their arguments and
// the records' fixed fields, so a pool thread may run them over a snapshot.
// A tree replaced or cleared detaches the rows that pointed into it.
#pragma once

#include "found/scanlistcontroller.h"
#include "found/viewnode.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class FileListModel;
class FolderListModel;

// A file row with its sort keys; its FileListModel is made when QML first
// asks for it.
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
    ScanListController::FileColumn column;
};

class ViewIndex {
public:
    using View = ScanListController::TabView;
    using DateKind = ScanListController::FolderDateColumn;
    using FolderList = QList<FolderListModel *>;
    using Canceled = std::function<bool()>;
    static constexpr int DateKinds = 3;

    explicit ViewIndex(QObject *rowOwner);
    ViewIndex(const ViewIndex &) = delete;
    ViewIndex &operator=(const ViewIndex &) = delete;

    // The scan's hand-over. Any thread.
    void handOver(FileDetail *file);
    // The files handed over since the last call, without null ones.
    QList<FileDetail *> takeHandedOver();
    // Files the batch into the Path, Type and Date trees.
    void add(const QList<FileDetail *> &batch);
    // The files indexed so far, in the order they were found.
    const QList<FileDetail *> &found() const { return m_found; }
    // The selected ones among them.
    QList<FileDetail *> selectedFiles() const;

    void setRootTitle(const QString &title) { m_rootTitle = title; }
    // (Re)builds the top rows of the Type, Path and Date views.
    void buildTopRows();

    // The view shown and its rows.
    void show(View view, DateKind dateKind);
    ViewNode &root(View view, DateKind dateKind);
    FolderList &rows() { return *m_shownRows; }
    const FolderList &rows() const { return *m_shownRows; }
    ViewNode *nodeAt(int row) const;
    // The shown rows at the top of the view whose tree is `root`, and whether
    // they cover the whole view: its root row, or a row for each child.
    struct TopRows {
        FolderList rows;
        bool covered = false;
    };
    TopRows topRows(const ViewNode &root) const;
    // Shows a folder row's child rows, or hides all rows below it; false
    // when there is no such row.
    bool toggleExpanded(int row);

    // The Search view: its tree from a search, or none.
    void adoptSearch(ViewNode &&root);
    void clearSearch();
    // The Selected view: emptied to its root row, then filled with a tree
    // that fileSelected built.
    void clearSelected();
    void adoptSelected(ViewNode &&root);
    ViewNode &selectedRoot() { return m_selectedRoot; }

    // The file rows and the node whose files they are.
    void clearFileRows();
    void setFileNode(ViewNode *node) { m_fileNode = node; }
    void setFileRows(std::vector<FileRow> rows) { m_fileRows = std::move(rows); }
    const std::vector<FileRow> &fileRows() const { return m_fileRows; }
    ViewNode *fileNode() const { return m_fileNode; }
    int fileCount() const { return int(m_fileRows.size()); }
    FileDetail *fileAt(int row) const { return m_fileRows[size_t(row)].file; }
    // The model of a file row, made on first use.
    FileListModel *fileModel(int row);
    // The models made so far, of all rows or of one file.
    QList<FileListModel *> fileModels() const { return m_fileModels.values(); }
    FileListModel *fileModel(const FileDetail *file) const { return m_fileModels.value(file); }

    // Empties every view; the old trees and files, whose freeing would hold
    // the GUI thread, are handed back to be freed elsewhere.
    struct Discarded {
        std::vector<ViewNode> roots;
        QList<FileDetail *> found;
    };
    std::unique_ptr<Discarded> clear();

    static ViewNode &addToPathView(ViewNode &root, FileDetail *file, bool counting);
    static void addToTypeView(ViewNode &root, FileDetail *file, bool search);
    // Files the selected records by their paths, without counting them, into
    // a tree of their own, all marked selected; false when canceled first.
    static bool fileSelected(ViewNode &root, const QList<FileDetail *> &files,
                             const Canceled &canceled);
    static std::vector<FileRow> rowsOf(const ViewNode &node);
    // Fills in the rows' lower-cased names and sort keys and sorts them;
    // false when canceled first.
    static bool arrangeRows(std::vector<FileRow> &rows, FileOrder order, const Canceled &canceled);
    // Found paths use either separator.
    static bool isSeparator(QChar c);
    // Whether a pool job that has gone through `i` files is canceled; asked
    // once every so many files.
    static bool canceledAt(qsizetype i, const Canceled &canceled);

private:
    void addToDateViews(FileDetail *file);
    void appendCategoryRows(FolderList &list, const ViewNode &root, bool search);
    void insertChildRows(FolderList &list, ViewNode &node, int row, int level);
    static void clearRows(FolderList &list);

    QObject *m_rowOwner;
    QMutex m_handOverLock;
    QList<FileDetail *> m_handedOver; // guarded by m_handOverLock
    QList<FileDetail *> m_found;
    QString m_rootTitle;

    ViewNode m_pathRoot;
    ViewNode m_typeRoot;
    ViewNode m_selectedRoot;
    ViewNode m_searchRoot;
    std::array<ViewNode, DateKinds> m_dateRoots;

    FolderList m_pathRows;
    FolderList m_typeRows;
    std::array<FolderList, DateKinds> m_dateRows;
    FolderList m_searchRows;
    FolderList m_selectedRows;
    FolderList *m_shownRows = &m_typeRows;

    std::vector<FileRow> m_fileRows;
    QHash<const FileDetail *, FileListModel *> m_fileModels; // of the rows QML has read
    ViewNode *m_fileNode = nullptr;                          // the node whose files are shown
};
