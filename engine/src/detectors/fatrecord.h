// FAT: the "FAT Record" detector, which takes a FAT16 or FAT32 boot sector at
// the first position of a run and walks its whole directory tree, and the
// records it keeps. Its row of the file-system table is in fatfilesystem.cpp.
#pragma once

#include "detector.h"
#include "foundfile.h"

#include <vector>

namespace qzr {

struct FileSystem;

struct FatRecords {
    std::vector<FoundFile> files; // with their full paths
    bool tried = false;           // the walk is attempted once per run
};

extern const Detector FatRecordDetector;
extern const FileSystem FatFileSystem;

} // namespace qzr
