// One file-system entry of the erase chooser's tree, with its check marks.
#pragma once

#include "erase/volumeentries.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <vector>

class TreeItemModel;

// Owned by its parent item, the root by the model. The name, path, type,
// time and size never change after creation, so a sort on another thread may
// read them; everything else is touched on the GUI thread only.
class TreeItem {
public:
    // The root of a volume.
    explicit TreeItem(const QString &rootPath);
    TreeItem(const VolumeEntry &entry, const QString &type);
    ~TreeItem();
    TreeItem(const TreeItem &) = delete;
    TreeItem &operator=(const TreeItem &) = delete;

    const QString fileName;
    const QString lowerName;
    const QString path;
    // The MIME type's comment, capitalised.
    const QString type;
    const QString lowerType;
    const QDateTime modified;
    const qint64 size = 0;
    const bool directory = false;
    const bool symbolicLink = false;
    const bool mountPoint = false;

    bool hasChildren = false;
    bool checked = false;
    bool partiallyChecked = false;
    // The folder's entries have been read.
    bool expanded = false;
    // The folder's entries are shown.
    bool childrenAdded = false;
    bool loading = false;
    TreeItem *parent = nullptr;
    std::vector<TreeItem *> children;

    // Its row object while one exists.
    TreeItemModel *wrapper() const { return m_wrapper; }
    void setWrapper(TreeItemModel *wrapper) { m_wrapper = wrapper; }
    // Frees the children (and their row objects).
    void deleteChildren();
    int depth() const;
    // The modification time as "MMM, dd, yyyy, hh:mm"; empty for the root.
    QString dateText() const;
    // The size as text; "--" for a folder.
    QString sizeText() const;

private:
    QPointer<TreeItemModel> m_wrapper;
};
