// APFS: the "APFS Record" detector of container superblocks, their object
// maps and the file-system trees of their volumes, and of older copies of tree
// leaves that name deleted files; and the containers it keeps. Its row of the
// file-system table is in apfsfilesystem.cpp.
#pragma once

#include "detector.h"
#include "detectors/fsrecords.h"

#include <cstdint>
#include <set>
#include <vector>

namespace qzr {

struct FileSystem;

// Folders and files of one volume of an APFS container (a container without
// a readable volume keeps one entry without any): those of its current tree
// (deleted 0) and, rebuilt at the end of the scan from the older node copies
// the scan met, those found only in such copies (deleted 1). Object ids repeat
// across volumes, so each volume has its own entry.
struct ApfsContainer {
    int64_t start = 0;
    uint32_t blockSize = 0;
    int64_t blockCount = 0;
    int64_t end = 0;    // positions before this were parsed with it
    RecordTree folders; // by object id
    std::vector<FoundFile> files;
    std::set<int64_t> extents;     // absolute data offsets of its file extents
    std::set<int64_t> parsedNodes; // node blocks of the current trees
    std::set<int64_t> orphanNodes; // file-system leaf nodes outside those of every volume

    bool holdsBlock(int64_t offset) const {
        return offset >= start && (offset - start) % blockSize == 0 &&
               (offset - start) / blockSize < blockCount;
    }
};

struct ApfsRecords {
    std::vector<ApfsContainer> containers;
};

extern const Detector ApfsRecordDetector;
extern const FileSystem ApfsFileSystem;

} // namespace qzr
