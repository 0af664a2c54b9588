// HFS+: the "HFS+ Record" detector of HFS+ and HFSX volume headers and the
// folder and file records of their catalogue B-tree, the volumes it keeps, and
// the extents of a file from its catalogue record. Its row of the file-system
// table is in hfsfilesystem.cpp.
#pragma once

#include "detector.h"
#include "detectors/fsrecords.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace qzr {

struct FileSystem;

struct HfsVolume {
    int64_t start = 0;
    int64_t size = 0;
    uint32_t blockSize = 0;
    bool hfsx = false;
    uint32_t createDate = 0;
    std::array<uint8_t, 32> finderInfo{}; // with the creation date, identifies the volume
    std::map<int32_t, FoundFile> folders; // by folder id
    std::vector<FoundFile> files;
};

struct HfsRecords {
    std::vector<HfsVolume> volumes;
};

extern const Detector HfsRecordDetector;
extern const FileSystem HfsFileSystem;

// The data-fork extents of the catalogue file record at `pointer` on the
// HFS+ volume at `volumeStart`; false when no such record is there.
bool hfsFileExtents(RunState &run, int64_t pointer, int64_t volumeStart, int64_t &size,
                    std::vector<DataRun> &runs);

} // namespace qzr
