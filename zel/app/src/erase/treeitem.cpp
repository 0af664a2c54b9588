/*
 * Builds tree items either for a volume's root or from an entry read by VolumeEntries, and frees a
 * subtree recursively. Deleting an item deletes its children first, then cuts its row object
 * loose, so QML reading that object later sees empty values instead of a freed item.
 */
#include "erase/treeitem.h"

#include "erase/treeitemmodel.h"
#include "util.h"

#include <QLocale>

TreeItem::TreeItem(const QString &rootPath)
    : fileName(rootPath)
    , lowerName(rootPath.toLower())
    , path(rootPath)
    , directory(true) {}

TreeItem::TreeItem(const VolumeEntry &entry, const QString &type)
    : fileName(entry.name)
    , lowerName(entry.name.toLower())
    , path(entry.path)
    , type(type)
    , lowerType(type.toLower())
    , modified(entry.modified)
    , size(entry.size)
    , directory(entry.kind == VolumeEntry::Folder)
    , symbolicLink(entry.kind == VolumeEntry::Link)
    , mountPoint(entry.mountPoint) {}

TreeItem::~TreeItem() {
    deleteChildren();
    // QML may still hold the row object, so it is detached (its reads turn empty) and only
    // scheduled for deletion through the event loop.
    if (m_wrapper) {
        m_wrapper->detach();
        m_wrapper->deleteLater();
    }
}

void TreeItem::deleteChildren() {
    for (TreeItem *child : children)
        delete child;
    children.clear();
}

int TreeItem::depth() const {
    // Counts the ancestors: the root gives 0, and a child of the root gives 1.
    int depth = 0;
    for (const TreeItem *up = parent; up; up = up->parent)
        ++depth;
    return depth;
}

QString TreeItem::dateText() const {
    // The root constructor never sets `modified`, so it stays invalid and the root shows no date.
    if (!modified.isValid())
        return {};
    return QLocale().toString(modified, QStringLiteral("MMM, dd, yyyy, hh:mm"));
}

QString TreeItem::sizeText() const {
    return directory ? QStringLiteral("--") : Util::fileSizeText(qulonglong(size));
}
