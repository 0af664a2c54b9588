/*
 * Builds one folder-column row from a view node, fixing at construction whether the node has
 * children and which icon it shows.
 */
#include "found/folderlistmodel.h"

FolderListModel::FolderListModel(ViewNode *node, const QString &title, int levelOffset,
                                 bool expanded, QObject *parent)
    : QObject(parent)
    , m_node(node)
    , m_title(title)
    , m_levelOffset(levelOffset)
    , m_expanded(expanded)
    , m_hasChildren(!node->children.empty())
    , m_icon(static_cast<IconType>(node->icon)) {}
