/*
 * Keeps the number and byte total of the selected found files, and marks each ViewNode as all,
 * some or none selected. setSelected is the one place that flips a file's flag; it keeps the
 * totals exact and bumps a version. The toggle methods change a node or one file and then fix each
 * ancestor's mark with propagateUp. refresh rebuilds the marks of a whole tree from the flags, and
 * skips a root already rebuilt at the current version.
 */
#include "found/selectiontree.h"

#include <algorithm>
#include <limits>

// The byte total is held in a wider type than quint64, so here it is clamped to the largest
// quint64 value rather than wrapped.
quint64 SelectionTree::bytes() const {
    return m_bytes > std::numeric_limits<quint64>::max() ? std::numeric_limits<quint64>::max()
                                                         : quint64(m_bytes);
}

// Counts only files that are already flagged; it never changes a flag. The version is bumped even
// when no file was selected.
void SelectionTree::addFiles(const QList<FileDetail *> &files) {
    for (const FileDetail *file : files) {
        if (file->isSelected()) {
            ++m_count;
            m_bytes += file->size;
        }
    }
    ++m_version;
}

void SelectionTree::recount(const QList<FileDetail *> &found) {
    m_count = 0;
    m_bytes = 0;
    addFiles(found);
}

// Leaves the version as it is and drops every root's rebuilt mark, so the next refresh of any root
// works again.
void SelectionTree::clear() {
    m_recomputedAt.clear();
    m_count = 0;
    m_bytes = 0;
}

void SelectionTree::setSelected(FileDetail *file, bool select) {
    // Returning early on an unchanged flag keeps the count from being added twice; without it,
    // selecting an already selected file would raise the count.
    if (file->isSelected() == select)
        return;
    file->flags ^= FileDetail::SelectedFlag;
    if (select) {
        ++m_count;
        m_bytes += file->size;
    } else {
        --m_count;
        m_bytes -= file->size;
    }
    ++m_version;
}

void SelectionTree::setNodeSelected(ViewNode &node, bool select) {
    node.selection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
    for (FileDetail *file : std::as_const(node.files))
        setSelected(file, select);
    for (auto &entry : node.children)
        setNodeSelected(*entry.second, select);
}

void SelectionTree::setAllSelected(const QList<FileDetail *> &found, ViewNode &root, bool select) {
    for (FileDetail *file : found)
        setSelected(file, select);
    fill(root, select ? ViewNode::AllSelected : ViewNode::NoneSelected);
}

// A node marked Some or None selects its whole subtree, and only an All node deselects it. So a
// first click on a partly selected folder selects everything in it.
int SelectionTree::toggleNode(ViewNode &node) {
    const bool select = node.selection != ViewNode::AllSelected;
    setNodeSelected(node, select);
    propagateUp(node, select);
    return select ? ViewNode::AllSelected : ViewNode::NoneSelected;
}

// The return value is the node's own files' state, not node.selection, which may be widened to
// Some by its children. Ancestors are pushed toward selected whenever any file of this node is
// selected.
int SelectionTree::toggleFile(ViewNode &node, FileDetail *file) {
    setSelected(file, !file->isSelected());
    const int own = ownSelection(node);
    node.selection = own;
    if (own != ViewNode::SomeSelected && childDiffers(node, own))
        node.selection = ViewNode::SomeSelected;
    propagateUp(node, own != ViewNode::NoneSelected);
    return own;
}

void SelectionTree::setFilesSelected(ViewNode &node, bool select) {
    node.selection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
    for (FileDetail *file : std::as_const(node.files))
        setSelected(file, select);
    if (childDiffers(node, node.selection))
        node.selection = ViewNode::SomeSelected;
    propagateUp(node, select);
}

// With no file selected, or every one, the files need no look.
void SelectionTree::refresh(ViewNode &root, qsizetype found) {
    // An unchanged version means no flag has flipped since this root was last rebuilt, so its
    // marks still hold.
    auto done = m_recomputedAt.constFind(&root);
    if (done != m_recomputedAt.constEnd() && *done == m_version)
        return;
    // Comparing the count with the number found lets a tree of all or no selected files be filled
    // without looking at any file flags.
    if (m_count == 0)
        fill(root, ViewNode::NoneSelected);
    else if (m_count == found)
        fill(root, ViewNode::AllSelected);
    else
        recompute(root);
    markCurrent(root);
}

void SelectionTree::fill(ViewNode &node, int selection) {
    node.selection = selection;
    for (auto &entry : node.children)
        fill(*entry.second, selection);
}

// The tree is walked after the children, so each child's mark is final before its parent combines
// them. combined starts at -1 to stand for "no child seen yet".
void SelectionTree::recompute(ViewNode &node) {
    const int own = ownSelection(node);
    int combined = -1;
    for (auto &entry : node.children) {
        recompute(*entry.second);
        if (combined < 0)
            combined = entry.second->selection;
        else if (combined != entry.second->selection)
            combined = ViewNode::SomeSelected;
    }
    // For example, a node whose files are all selected (All) but with one child marked None
    // becomes Some. A node with neither files nor children gets None from ownSelection.
    if (node.children.empty())
        node.selection = own;
    else if (node.files.isEmpty())
        node.selection = combined;
    else
        node.selection = own == combined ? own : int(ViewNode::SomeSelected);
}

int SelectionTree::ownSelection(const ViewNode &node) {
    const auto selected = std::count_if(node.files.begin(), node.files.end(),
                                        [](const FileDetail *file) { return file->isSelected(); });
    // This also covers a node with no files, which counts as None and not All.
    if (selected == 0)
        return ViewNode::NoneSelected;
    return selected == node.files.size() ? ViewNode::AllSelected : ViewNode::SomeSelected;
}

void SelectionTree::propagateUp(ViewNode &node, bool select) {
    for (ViewNode *ancestor = node.parent; ancestor; ancestor = ancestor->parent) {
        // Each ancestor first assumes the new state and drops to Some if any of its own files, or
        // any child, differs from it; walking upward, a Some below forces Some on every node
        // above.
        ancestor->selection = select ? ViewNode::AllSelected : ViewNode::NoneSelected;
        const bool fileDiffers =
            std::any_of(ancestor->files.begin(), ancestor->files.end(),
                        [select](const FileDetail *file) { return file->isSelected() != select; });
        if (fileDiffers || childDiffers(*ancestor, ancestor->selection))
            ancestor->selection = ViewNode::SomeSelected;
    }
}

bool SelectionTree::childDiffers(const ViewNode &node, int selection) {
    return std::any_of(node.children.begin(), node.children.end(), [selection](const auto &entry) {
        return entry.second->selection != selection;
    });
}
