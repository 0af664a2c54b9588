// One node of a found-file view: a folder, a category, an extension, a year
// or a month, with the files directly in it and its child nodes.
#pragma once

#include "recover/filedetail.h"

#include <QList>
#include <QString>

#include <memory>
#include <unordered_map>

struct ViewNode {
    enum Selection { NoneSelected = 0, SomeSelected = 1, AllSelected = 2 };

    int icon = 0; // a FolderListModel::IconType
    int selection = NoneSelected;
    int total = 0; // files counted at or below this node
    QList<FileDetail *> files;
    // Held by pointer: a node's address must not change while rows and
    // children point at it.
    std::unordered_map<QString, std::unique_ptr<ViewNode>> children;
    ViewNode *parent = nullptr;

    // The child under key, created empty when missing.
    ViewNode &child(const QString &key) {
        std::unique_ptr<ViewNode> &slot = children[key];
        if (!slot)
            slot = std::make_unique<ViewNode>();
        return *slot;
    }
    void clear() {
        files.clear();
        children.clear();
        total = 0;
        selection = NoneSelected;
    }
};
