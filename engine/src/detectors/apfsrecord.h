// The "APFS Record" detector: APFS container superblocks, their object maps
// and the file-system trees of their volumes.
#pragma once

#include "detector.h"

namespace qzr {

extern const Detector ApfsRecordDetector;

} // namespace qzr
