// The "HFS+ Record" detector: HFS+ and HFSX volume headers and the folder and
// file records of their catalogue B-tree; and the recovery of a file from its
// catalogue record.
#pragma once

#include "detector.h"
#include "detectors/fsrecords.h"

#include <cstdint>
#include <vector>

namespace qzr {

extern const Detector HfsRecordDetector;

// The data-fork extents of the catalogue file record at `pointer` on the
// HFS+ volume at `volumeStart`; false when no such record is there.
bool hfsFileExtents(RunState &run, int64_t pointer, int64_t volumeStart, int64_t &size,
                    std::vector<DataRun> &runs);

} // namespace qzr
