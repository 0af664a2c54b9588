// The detector framework. A detector is a row of this table: its name, the
// file types it reports (type numbers are handed out in registration order),
// an optional maker of its own multi-sector state, detect(), and an optional
// finish() that completes what it collected once the scan has ended. The state
// lives in the detector's slot of the run, made fresh by each init pass.
//
// detect() is offered every 512-byte position in turn and returns non-zero
// when a file (or file-system structure) starts there. It may read forward up
// to `Sector::available` bytes; it checks a header before trusting any
// length field and limits every end offset to what is available.
#pragma once

#include "foundfile.h"

#include <cstdint>
#include <memory>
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

// A detector's own state between positions: a base for each detector's type.
struct DetectorState {
    virtual ~DetectorState() = default;
};

template <typename State>
std::unique_ptr<DetectorState> newState() {
    return std::make_unique<State>();
}

struct Detector {
    const char *name;
    std::span<const FileType> types;
    std::unique_ptr<DetectorState> (*makeState)(); // may be null: no state of its own
    int (*detect)(RunState &run, DetectorSlot &slot, const Sector &sector);
    void (*finish)(RunState &run, DetectorSlot &slot) = nullptr;
};

// The engine's bookkeeping for one registered detector.
struct DetectorSlot {
    const Detector *detector = nullptr;
    int32_t firstType = 0;
    int64_t skipUntil = 0;         // end of the last file it reported
    std::vector<int32_t> counters; // per file type
    std::unique_ptr<DetectorState> state;

    // The state its detector's makeState() made.
    template <typename State>
    State &stateAs() {
        return static_cast<State &>(*state);
    }
};

// detect() of a detector whose state class does the work in its detect().
template <typename State>
int detectWith(RunState &run, DetectorSlot &slot, const Sector &sector) {
    return slot.stateAs<State>().detect(run, slot, sector);
}

using DetectorList = std::vector<const Detector *>;
using RegisterFn = void (*)(DetectorList &list, bool forensic);

// A detector's place in the scan: where its last file ends and how many files
// of each type it has named, so that names go on without repeating. Kept over
// a smart-scan probe and in qzr.stt.
struct DetectorProgress {
    int64_t skipUntil = 0;
    std::vector<int32_t> counters;
};
std::vector<DetectorProgress> detectorProgress(const RunState &run);
// `progress` holds one entry per registered detector.
void restoreDetectorProgress(RunState &run, std::vector<DetectorProgress> progress);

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
