// The "APFS Record" detector: APFS container superblocks, their object maps
// and the file-system trees of their volumes, and older copies of tree leaves
// that name deleted files.
#pragma once

#include "detector.h"

#include <cstddef>
#include <cstdint>

namespace qzr {

extern const Detector ApfsRecordDetector;

// The Fletcher-64 checksum an APFS object keeps in its first 8 bytes, over
// the rest of its block.
uint64_t apfsChecksum(const uint8_t *block, std::size_t size);

} // namespace qzr
