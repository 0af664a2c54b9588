// The "FAT Record" detector: a FAT16 or FAT32 boot sector at the first
// position of a run, and a walk of its whole directory tree.
#pragma once

#include "detector.h"

namespace qzr {

extern const Detector FatRecordDetector;

} // namespace qzr
