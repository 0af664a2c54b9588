// The detector framework. A detector is a row of this table: its name, the
// file types it reports (type numbers are handed out in registration order),
// an optional reset of its own multi-sector state, detect(), and an optional
// finish() that completes what it collected once the scan has ended.
//
// detect() is offered every 512-byte position in turn and returns non-zero
// when a file (or file-system structure) starts there. It may read forward up
// to `Sector::available` bytes; it checks a header before trusting any
// length field and limits every end offset to what is available.
#pragma once

#include "foundfile.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qzr {

struct RunState;

struct FileType {
    const char *name;      // "BMP"
    const char *extension; // "bmp"
};

// The sector offered at `offset` (the scan position). `data` always addresses
// at least 512 bytes; `available` counts the device bytes from `data` to the
// end of what is loaded (fewer than 512 only at the very end of the scan).
struct Sector {
    const uint8_t *data;
    int64_t available;
    int64_t offset;
};

struct DetectorSlot;

struct Detector {
    const char *name;
    std::span<const FileType> types;
    void (*reset)(RunState &run); // may be null
    int (*detect)(RunState &run, DetectorSlot &slot, const Sector &sector);
    void (*finish)(RunState &run, DetectorSlot &slot) = nullptr;
};

// The engine's bookkeeping for one registered detector.
struct DetectorSlot {
    const Detector *detector = nullptr;
    int32_t firstType = 0;
    int64_t skipUntil = 0;         // end of the last file it reported
    std::vector<int32_t> counters; // per file type
};

using DetectorList = std::vector<const Detector *>;
using RegisterFn = void (*)(DetectorList &list, bool forensic);

// Builds the slots in registration order.
void addDetectors(RunState &run, const DetectorList &list);

// init: resets each detector, hands out type numbers from 0 and logs
// "Initializing %s" per type. finish: finishes each detector and logs the
// per-type totals.
void initDetectors(RunState &run);
void finishDetectors(RunState &run);

// Offers one position to every detector; returns whether any of them hit.
bool offerSector(RunState &run, const Sector &sector);

// The common opening of a signature detector: inside its own last file it
// reports nothing and marks the position as inside a file.
bool insideOwnFile(RunState &run, DetectorSlot &slot);

// Records a signature-found file (pointer and size set by the caller) and
// names it "File<type>-<counter>.<ext>" when `withName` is set.
void reportFound(RunState &run, DetectorSlot &slot, FoundFile file, int typeIndex, bool withName);

} // namespace qzr
