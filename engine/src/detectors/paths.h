// Full paths of file-system records: a folder's path is its parent's path, a
// backslash and its name; a file's path is its folder's path and its name.
#pragma once

#include "foundfile.h"

#include <cstdint>
#include <functional>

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

} // namespace qzr
