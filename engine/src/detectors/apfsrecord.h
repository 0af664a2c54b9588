// APFS: the "APFS Record" detector of container superblocks, their object
// maps and the file-system trees of their volumes, and of older copies of tree
// leaves that name deleted files; and the containers it keeps. Its row of the
// file-system table is in apfsfilesystem.cpp.
#pragma once

#include "detector.h"
#include "detectors/fsrecords.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace qzr {

struct FileSystem;

// Folders and files of an APFS container: those of its volumes' current trees
// (deleted 0) and, rebuilt at the end of the scan from the older node copies
// the scan met, those found only in such copies (deleted 1).
struct ApfsContainer {
    int64_t start = 0;
    uint32_t blockSize = 0;
    int64_t blockCount = 0;
    int64_t end = 0;    // positions before this were parsed with it
    RecordTree folders; // by object id
    std::vector<FoundFile> files;
    std::set<int64_t> extents;     // absolute data offsets of its file extents
    std::set<int64_t> parsedNodes; // node blocks of the current trees
    std::set<int64_t> orphanNodes; // file-system leaf nodes outside them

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

// The Fletcher-64 checksum an APFS object keeps in its first 8 bytes, over
// the rest of its block.
uint64_t apfsChecksum(const uint8_t *block, std::size_t size);

} // namespace qzr
