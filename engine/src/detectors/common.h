// Shared steps of the signature detectors: reporting a file found by its
// header, and the state of a streaming detector that follows a file's
// structure sector by sector as the scan advances.
#pragma once

#include "../detector.h"
#include "../runstate.h"

#include <cstdint>
#include <cstring>

namespace qzr {

constexpr int64_t SectorBytes = 512;
constexpr int64_t MaxLookAhead = 0x4000000; // 64 MiB: what the window guarantees

inline bool startsWith(const uint8_t *data, const char *text, std::size_t length) {
    return std::memcmp(data, text, length) == 0;
}

// Reports [sector, sector + size) as the detector's type `typeIndex` and
// makes the detector ignore the positions inside it. Returns 1 (a hit).
int reportAt(RunState &run, DetectorSlot &slot, const Sector &sector, int64_t size, int typeIndex);

// A file being followed: `start` is its device offset and `cursor` the offset,
// relative to `start`, of the next structure to parse. The bytes of the file
// already passed by the scan ("examined") are the sector's distance from
// `start`, so a position skipped by the scan is never mistaken for the next.
struct Stream {
    bool active = false;
    int64_t start = 0;
    int64_t cursor = 0;

    void begin(const Sector &sector, int64_t firstCursor);

    // Opens a position: drops the file after a smart-scan jump, or when the
    // scan has moved past the cursor (an unreadable range was skipped); while
    // still active, marks the position as inside a file. Returns `active`.
    bool follow(RunState &run, const Sector &sector) {
        if (run.smartJumped || (active && cursor < examined(sector)))
            active = false;
        if (active)
            run.insideFile = true;
        return active;
    }

    int64_t examined(const Sector &sector) const { return sector.offset - start; }
    // Whether the cursor lies within the sector at hand.
    bool due(const Sector &sector) const { return cursor < examined(sector) + SectorBytes; }

    // The file's bytes [at, at + length) in the window, or null when they lie
    // behind the sector, beyond what is loaded or beyond the look-ahead.
    const uint8_t *bytes(const Sector &sector, int64_t at, int64_t length) const;

    // Reports [start, start + size) and ends the file; the detector ignores
    // the positions inside it. `name` replaces the standard name when set.
    int report(RunState &run, DetectorSlot &slot, int64_t size, int typeIndex,
               const char *name = nullptr);
    // Drops the file without a report.
    int abandon() {
        active = false;
        return 0;
    }
};

} // namespace qzr
