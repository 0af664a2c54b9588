/*
 * Turns the names of found files and folders, in place, into full paths joined with backslashes.
 * The paths are built by walking parent indexes through a `FolderLookup`. `pathDone` marks a name
 * that already is a full path. Folders keep their built path, so a shared ancestor is resolved
 * once and its stored name is reused. `buildFilePath` builds its folder's path itself, so no order
 * of calls is needed.
 */
#include "detectors/paths.h"

#include "log.h"

#include <algorithm>
#include <vector>

namespace qzr {

namespace {

// A folder's own part of a path: "." (a root) adds nothing.
std::string component(const FoundFile &folder) {
    return folder.name == "." ? std::string() : folder.name;
}

// Empty sides drop the separator: "" and "a" give "a", "a" and "b" give "a\b".
std::string joined(const std::string &parent, const std::string &name) {
    if (parent.empty())
        return name;
    if (name.empty())
        return parent;
    return parent + "\\" + name;
}

} // namespace

void buildFolderPath(FoundFile &folder, const FolderLookup &lookup, EngineLog &log) {
    if (folder.pathDone)
        return;
    // Climbs until `MaxWalkSteps`, a missing parent, a parent already in the chain (a
    // self-parented root), or an ancestor whose path is done.
    std::vector<FoundFile *> chain{&folder};
    for (int step = 0; step < MaxWalkSteps && !chain.back()->pathDone; ++step) {
        FoundFile *parent = lookup(chain.back()->parent);
        if (!parent || std::find(chain.begin(), chain.end(), parent) != chain.end())
            break;
        log.debug("callbackFolderPath ::    index: %d, parent: %d, [%s]", parent->index,
                  parent->parent, parent->name.c_str());
        chain.push_back(parent);
    }
    // The topmost folder's path is its own component, so "." becomes empty.
    FoundFile *top = chain.back();
    if (!top->pathDone) {
        top->name = component(*top);
        top->pathDone = true;
    }
    // Example: a chain ".", "Users", "Docs" gives "", "Users" and "Users\Docs".
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        FoundFile &child = **it;
        const std::string &parentPath = (*(it - 1))->name;
        std::string path = joined(parentPath, component(child));
        if (path.size() > MaxFolderPath) {
            log.error("getDirectoriesPath :: Error path length[%s]", parentPath.c_str());
            // The folder then takes its parent's path and is still marked done.
            path = parentPath;
        }
        child.name = std::move(path);
        child.pathDone = true;
    }
    log.debug("callbackFolderPath :: filename: %s", folder.name.c_str());
}

void buildFilePath(FoundFile &file, const FolderLookup &lookup, EngineLog &log) {
    if (file.pathDone)
        return;
    // Marked first, so a missing folder or an over-long path leaves the plain name and is not
    // retried.
    file.pathDone = true;
    FoundFile *folder = lookup(file.parent);
    if (!folder)
        return;
    buildFolderPath(*folder, lookup, log);
    log.debug("callbackFilePath :: index: %d, parent: %d, [%s]", file.index, file.parent,
              folder->name.c_str());
    const std::string path = joined(folder->name, file.name);
    if (path.size() >= FilePathLimit) {
        log.error("getFilesPath :: Error path length[%s]: %d", folder->name.c_str(),
                  int(path.size()));
        return;
    }
    file.name = path;
}

FolderLookup treeLookup(RecordTree &tree) {
    // Captures `tree` by reference, so the tree must outlive the lookup. Returns the first folder
    // among entries sharing the index, skipping files.
    return [&tree](int32_t id) -> FoundFile * {
        const auto [first, last] = tree.equal_range(id);
        for (auto it = first; it != last; ++it) {
            if (it->second.isDirectory)
                return &it->second;
        }
        return nullptr;
    };
}

FolderLookup mapLookup(std::map<int32_t, FoundFile> &folders) {
    return [&folders](int32_t id) -> FoundFile * {
        const auto it = folders.find(id);
        return it == folders.end() ? nullptr : &it->second;
    };
}

void buildTreeFolderPaths(RecordTree &tree, EngineLog &log) {
    const FolderLookup lookup = treeLookup(tree);
    for (auto &[index, record] : tree) {
        if (record.isDirectory)
            buildFolderPath(record, lookup, log);
    }
}

void buildFilePaths(std::vector<FoundFile> &files, RecordTree &folders, EngineLog &log) {
    const FolderLookup lookup = treeLookup(folders);
    for (FoundFile &file : files)
        buildFilePath(file, lookup, log);
}

} // namespace qzr
