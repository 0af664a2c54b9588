/*
 * Row objects that QML reads. Each getter falls back to an empty string, zero or false once its
 * item has been detached. Each flag setter goes through setFlag, which writes the item's field and
 * emits the matching signal on the item's current row object. The static setters take the item
 * itself, so the tree model can change an item that has no row object yet; the instance setters
 * forward their own item.
 */
#include "erase/treeitemmodel.h"

#include "erase/treeitem.h"

namespace {

// Sets one flag of the item and tells its row object, if it changed.
void setFlag(TreeItem *item, bool TreeItem::*flag, bool on, void (TreeItemModel::*changed)()) {
    // A null item (a detached row) or an unchanged value emits nothing, so repeated writes of the
    // same value do not re-trigger QML bindings.
    if (!item || item->*flag == on)
        return;
    item->*flag = on;
    // The item holds its row through a QPointer, which reads null once that object is gone, so an
    // item without a live row still gets its field updated.
    if (TreeItemModel *row = item->wrapper())
        emit(row->*changed)();
}

} // namespace

TreeItemModel::TreeItemModel(TreeItem *item, QObject *parent)
    : QObject(parent)
    , m_item(item) {}

QString TreeItemModel::fileName() const {
    return m_item ? m_item->fileName : QString();
}

// A volume's root shows its mount point.
QString TreeItemModel::displayName() const {
    return m_item ? m_item->fileName : QString();
}

QString TreeItemModel::filePath() const {
    return m_item ? m_item->path : QString();
}

QString TreeItemModel::fileModifiedDate() const {
    return m_item ? m_item->dateText() : QString();
}

QString TreeItemModel::fileType() const {
    return m_item ? m_item->type : QString();
}

QString TreeItemModel::fileSize() const {
    return m_item ? m_item->sizeText() : QString();
}

int TreeItemModel::levelOffset() const {
    // Indents 20 units per level: an item three levels below the root gives 60, and a detached row
    // gives 0.
    return m_item ? 20 * m_item->depth() : 0;
}

bool TreeItemModel::directory() const {
    return m_item && m_item->directory;
}

bool TreeItemModel::hasChildren() const {
    return m_item && m_item->hasChildren;
}

bool TreeItemModel::symbolicLink() const {
    return m_item && m_item->symbolicLink;
}

bool TreeItemModel::mountPoint() const {
    return m_item && m_item->mountPoint;
}

bool TreeItemModel::expanded() const {
    return m_item && m_item->expanded;
}

bool TreeItemModel::childrenAdded() const {
    return m_item && m_item->childrenAdded;
}

bool TreeItemModel::checked() const {
    return m_item && m_item->checked;
}

bool TreeItemModel::partiallyChecked() const {
    return m_item && m_item->partiallyChecked;
}

bool TreeItemModel::loading() const {
    return m_item && m_item->loading;
}

void TreeItemModel::setExpanded(TreeItem *item, bool on) {
    setFlag(item, &TreeItem::expanded, on, &TreeItemModel::expandedChanged);
}

void TreeItemModel::setChildrenAdded(TreeItem *item, bool on) {
    setFlag(item, &TreeItem::childrenAdded, on, &TreeItemModel::childrenAddedChanged);
}

void TreeItemModel::setChecked(TreeItem *item, bool on) {
    setFlag(item, &TreeItem::checked, on, &TreeItemModel::checkedChanged);
}

void TreeItemModel::setPartiallyChecked(TreeItem *item, bool on) {
    setFlag(item, &TreeItem::partiallyChecked, on, &TreeItemModel::partiallyCheckedChanged);
}

void TreeItemModel::setLoading(TreeItem *item, bool on) {
    setFlag(item, &TreeItem::loading, on, &TreeItemModel::loadingChanged);
}

void TreeItemModel::setHasChildren(TreeItem *item, bool on) {
    // hasChildren is announced through treeParentChanged, the notify signal its QML property
    // declares.
    setFlag(item, &TreeItem::hasChildren, on, &TreeItemModel::treeParentChanged);
}
