// Full paths of file-system records: a folder's path is its parent's path, a
// backslash and its name; a file's path is its folder's path and its name.
#pragma once

#include "detectors/fsrecords.h"
#include "foundfile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace qzr {

class EngineLog;

// Finds the folder with record number `id`, or null.
using FolderLookup = std::function<FoundFile *(int32_t id)>;

// Longest folder path (bytes, excluding the NUL) and longest file path + 1.
constexpr std::size_t MaxFolderPath = 259;
constexpr std::size_t FilePathLimit = 256;

// Replaces the folder's name with its full path and marks it (and every
// ancestor on the way) done. The walk stops at a folder already done, at a
// parent that is not found, on a loop, or after MaxWalkSteps.
void buildFolderPath(FoundFile &folder, const FolderLookup &lookup, EngineLog &log);

// Prepends the path of the file's folder (built first when needed) to its
// name while the result stays below FilePathLimit.
void buildFilePath(FoundFile &file, const FolderLookup &lookup, EngineLog &log);

constexpr int MaxWalkSteps = 1024;

// Folders kept in a record tree (the first folder of a number is taken) or in
// a map by folder id.
FolderLookup treeLookup(RecordTree &tree);
FolderLookup mapLookup(std::map<int32_t, FoundFile> &folders);

// The paths of every folder of `tree`, and of every file of `files` with the
// folders of `tree`.
void buildTreeFolderPaths(RecordTree &tree, EngineLog &log);
void buildFilePaths(std::vector<FoundFile> &files, RecordTree &folders, EngineLog &log);

} // namespace qzr
