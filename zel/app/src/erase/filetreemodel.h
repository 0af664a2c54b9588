// The tree of a mounted volume's folders and files from which the user
// chooses what to erase, and the flat list of paths the choice stands for.
#pragma once

#include "erase/volumeentries.h"
#include "found/filelistline.h"

#include <QAbstractTableModel>
#include <QFuture>
#include <QList>
#include <QQmlListProperty>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <vector>

class TreeItem;
class TreeItemModel;

// Folders are read lazily, sorted and expanded into the file list on pool
// threads. Those jobs never touch the tree that QML reads: a folder is read
// into detached items that the GUI thread then adds, a sort orders copies of
// the child lists, and the file list is walked from the chosen paths. `clear`
// and `init` stop the running jobs and wait for them before they free any
// item, and a job's late result for a tree that was cleared is dropped.
class FileTreeModel : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY(FileTreeModel)
    Q_PROPERTY(bool abortUpdate READ abortUpdate WRITE setAbortUpdate NOTIFY abortUpdateChanged)
    Q_PROPERTY(
        QQmlListProperty<FileListLine> fileListLines READ fileListLines NOTIFY fileListLinesChanged)
    Q_PROPERTY(QString rootPath READ rootPath NOTIFY rootChanged)
    // The user's folders (home, documents, pictures, ...) on the volume, as
    // { name, path } maps.
    Q_PROPERTY(QVariantList shortcuts READ shortcuts NOTIFY rootChanged)

public:
    enum SortFlag { SortName = 1, SortDate = 2, SortSize = 4, SortType = 8, SortDescending = 16 };
    Q_ENUM(SortFlag)
    enum Role {
        DisplayNameRole = Qt::UserRole,
        FileModifiedDateRole,
        FileTypeRole,
        FileSizeRole,
    };

    // The program's own folders are never offered.
    explicit FileTreeModel(QObject *parent = nullptr);
    ~FileTreeModel() override;

    // Folders left out of the tree and the file list (tests set their own).
    void setProtectedPaths(const QStringList &paths) { m_protectedPaths = paths; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool abortUpdate() const { return m_abortUpdate; }
    void setAbortUpdate(bool abort);
    QQmlListProperty<FileListLine> fileListLines();
    QString rootPath() const;
    QVariantList shortcuts() const { return m_shortcuts; }

    // Reads the folder at once and makes its entries the children of
    // `parent` (a TreeItemModel; the root when null).
    Q_INVOKABLE void insertChildren(const QString &path, QObject *parent = nullptr);
    Q_INVOKABLE void updateDisplayList();
    // The row's object; the root's for an index out of range.
    Q_INVOKABLE TreeItemModel *get(int index);
    Q_INVOKABLE void init(const QString &path);
    Q_INVOKABLE void clear();
    Q_INVOKABLE QStringList topLevelSelectedItems() const;
    // The file list of the last updateFileList.
    Q_INVOKABLE QStringList selectedItems() const { return m_fileList; }
    Q_INVOKABLE void updateFileList();
    // The size of the regular files in the file list.
    Q_INVOKABLE qulonglong filesTotalSize() const { return m_totalSize; }
    Q_INVOKABLE void sortByName(bool ascending = true) { sortBy(SortName, ascending); }
    Q_INVOKABLE void sortByDate(bool ascending = true) { sortBy(SortDate, ascending); }
    Q_INVOKABLE void sortByType(bool ascending = true) { sortBy(SortType, ascending); }
    Q_INVOKABLE void sortBySize(bool ascending = true) { sortBy(SortSize, ascending); }
    Q_INVOKABLE bool hasItemChecked() const;
    Q_INVOKABLE bool hasChildrenChecked(TreeItemModel *item) const;
    Q_INVOKABLE bool allItemsChecked() const;
    Q_INVOKABLE bool allChildrenChecked(TreeItemModel *item) const;
    Q_INVOKABLE void setChildrenExpanded(TreeItemModel *item, bool expanded);
    Q_INVOKABLE void setChildrenChecked(TreeItemModel *item, bool checked);
    Q_INVOKABLE void updateTreeCheckedState(TreeItemModel *item);
    // Reads the folder's entries on a pool thread the first time, then shows
    // or hides the children's own open folders; updateChildrenFinished ends it.
    Q_INVOKABLE void updateChildren(TreeItemModel *item);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void unselectAll();
    Q_INVOKABLE TreeItemModel *rootItem();
    Q_INVOKABLE void abortExpand() { m_abortExpand = true; }
    // Opens the folders down to `path` and gives its row; -1 when it is not
    // in the tree.
    Q_INVOKABLE int reveal(const QString &path);
    // Whether files of the volume mounted at `mountPoint` can be erased: it
    // is not mounted read-only, and the user may write in its root or in the
    // home folder when that lies on it (the root of "/" is the system's).
    Q_INVOKABLE bool volumeWritable(const QString &mountPoint) const;

    // Waits for the running jobs (their results still arrive as events).
    void waitForJobs();

signals:
    void updateFinished();
    void updateCanceled();
    void updateChildrenFinished(bool aborted);
    void sortFinished();
    void abortUpdateChanged();
    void fileListLinesChanged();
    void rootChanged();

private:
    using Items = std::vector<TreeItem *>;

    static TreeItem *itemOf(QObject *row);
    static TreeItem *itemOf(TreeItemModel *row);
    // Reads on any thread: it is given copies of what it needs.
    static Items readChildren(const VolumeEntries &entries, int sortFlags, const QString &path,
                              const std::atomic<bool> &abort);
    void adoptChildren(TreeItem *parent, Items children);
    void sortBy(int key, bool ascending);
    void addRows(TreeItem *item);
    TreeItemModel *rowOf(TreeItem *item);
    void findShortcuts();
    void track(const QFuture<void> &job);
    // Runs `apply` on the GUI thread unless the tree was cleared meanwhile.
    template <typename Apply>
    void deliver(quint64 generation, Apply apply);

    std::unique_ptr<TreeItem> m_root;
    QList<TreeItem *> m_rows;
    VolumeEntries m_entries;
    QStringList m_protectedPaths;
    QVariantList m_shortcuts;
    int m_sortFlags = SortName;
    QStringList m_fileList;
    qulonglong m_totalSize = 0;
    QList<FileListLine *> m_lines;
    bool m_linesBuilt = false;
    std::atomic<bool> m_abortUpdate{false};
    std::atomic<bool> m_abortExpand{false};
    // Grows with every clear: results of older jobs are dropped.
    quint64 m_generation = 0;
    QList<QFuture<void>> m_jobs;
};
