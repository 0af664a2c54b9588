// The selection of the found files as the views show it: each file's selected
// flag, the tri-state mark of every view node (none, some or all of the files
// at or below it selected) and the totals of the selected files.
//
// Owns: the count and the bytes of the selected files, and a counter of the
// changes to the views' files and flags, which tells whether a view's marks
// are current. Does not own the trees or the records: it sets the flags of the
// records and the marks of the nodes it is handed.
//
// Contract: GUI thread only, the thread that writes the records' flags. Every
// flag the views change goes through setSelected, so that the totals stay
// exact; flags changed elsewhere (a recovery clears them) are taken in by
// recount. A view's marks are recomputed only by refresh, and only when a
// flag or a file has changed since its last refresh.
#pragma once

#include "found/viewnode.h"

#include <QHash>
#include <QList>

class SelectionTree {
public:
    int count() const { return m_count; }
    // The selected files' bytes, saturated at the largest quint64.
    quint64 bytes() const;

    // Counts the selected files among newly indexed ones; the views' nodes
    // have new files, so every view's marks are stale.
    void addFiles(const QList<FileDetail *> &files);
    // Counts the selected files of `found` afresh.
    void recount(const QList<FileDetail *> &found);
    // Forgets the totals and the marks: the views are emptied.
    void clear();

    // The one place the views change a selected flag.
    void setSelected(FileDetail *file, bool select);
    // Sets the flag of every file at or below `node`, and their marks.
    void setNodeSelected(ViewNode &node, bool select);

    // Toggles a folder row's node: all selected unless it was. The new state
    // of its files, for the file header.
    int toggleNode(ViewNode &node);
    // Toggles one file of `node`, shown as a file row. The new state of the
    // node's own files.
    int toggleFile(ViewNode &node, FileDetail *file);
    // Sets the flag of every found file, in the order the records were made,
    // and the marks of `root`, the tree of a view that holds them all.
    void setAllSelected(const QList<FileDetail *> &found, ViewNode &root, bool select);
    // Sets the node's own files, not those of its children.
    void setFilesSelected(ViewNode &node, bool select);

    // Recomputes a view's marks unless no flag and no file has changed since;
    // `found` is the number of files indexed.
    void refresh(ViewNode &root, qsizetype found);
    // Marks a view current after its marks were set as a whole.
    void markCurrent(const ViewNode &root) { m_recomputedAt.insert(&root, m_version); }
    // Marks a view stale: its tree was replaced.
    void forget(const ViewNode &root) { m_recomputedAt.remove(&root); }
    // The change counter, to tell later whether flags changed meanwhile.
    quint64 version() const { return m_version; }

    // The marks of a tree built from files that are all selected, and of
    // a view whose every file just took one flag.
    static void fill(ViewNode &node, int selection);
    // Recomputes the marks of `node` and its children from the flags.
    static void recompute(ViewNode &node);
    // The state of the node's own files.
    static int ownSelection(const ViewNode &node);
    // Sets the marks of the node's ancestors after the node took `select`.
    static void propagateUp(ViewNode &node, bool select);

private:
    static bool childDiffers(const ViewNode &node, int selection);

    int m_count = 0;
    unsigned __int128 m_bytes = 0; // exact; shown saturated
    // Counts the changes to the views' files and their selected flags; a
    // view root recomputed at the current count needs no recomputing.
    quint64 m_version = 0;
    QHash<const ViewNode *, quint64> m_recomputedAt;
};
