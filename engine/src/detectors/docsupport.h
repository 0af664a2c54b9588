// What the document, archive and text detectors share: byte-string search in
// the scan window and the state of a detector that follows a file sector by
// sector until it reaches the file's end.
#pragma once

#include "detector.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qzr {
struct RunState;
}

namespace qzr::docs {

constexpr int64_t MiB = 1024 * 1024;
constexpr int64_t SectorBytes = 512;

// The offset just after the first occurrence of `needle` in data[0, length),
// or -1.
int64_t find(const uint8_t *data, int64_t length, std::string_view needle);

// The UTF-16LE form of UTF-8 text ("Book" -> "B\0o\0o\0k\0").
std::string wide(std::string_view text);

// find() for the UTF-16LE form of `needle`.
int64_t findWide(const uint8_t *data, int64_t length, std::string_view needle);

// Called for every position by most detectors: the first byte rejects almost
// every sector before a full comparison. `prefix` is never empty.
inline bool startsWith(const uint8_t *data, std::string_view prefix) {
    return data[0] == uint8_t(prefix[0]) && std::memcmp(data, prefix.data(), prefix.size()) == 0;
}

// How far a search for a marker of `markerLength` bytes may read from the
// start of `sector`, so that a marker beginning in the sector is found even
// when it crosses into the next one.
int64_t searchReach(const Sector &sector, std::size_t markerLength);

// The bytes of the sector that belong to the scan (512, fewer at the end).
int64_t sectorBytes(const Sector &sector);

// `end` (relative to the sector) moved past a line break (CR, LF or CR LF)
// that directly follows it: the line break belongs to the file.
int64_t afterLineBreak(const Sector &sector, int64_t end);

// Reports a file whose size its header gave, starting at this sector, and
// skips the positions inside it; returns 1 (a hit).
int reportHeaderFile(RunState &run, DetectorSlot &slot, const Sector &sector, int64_t size,
                     int type);

// A file being followed: it started at `start`, the sector now offered lies
// `examined` bytes into it, and `cursor` is the next structure to parse
// (relative to `start`).
struct Stream {
    bool active = false;
    int64_t start = 0;
    int64_t examined = 0;
    int64_t cursor = 0;
    int type = 0;

    // Starts following a file at this sector.
    void begin(RunState &run, const Sector &sector, int subtype);

    // At every position: true while a file is followed and this sector is the
    // next one of it (the position is then inside a file). A smart-scan jump or
    // any gap in the positions drops the file: its bytes between were not seen.
    bool follow(RunState &run, const Sector &sector);

    // The `length` bytes at `cursor`, or null when they lie outside what is
    // loaded (before this sector or beyond `available`).
    const uint8_t *at(const Sector &sector, int64_t offset, int64_t length) const;

    // Reports the followed file with `size` bytes as subtype `type` and
    // stops following it; returns 1 (a hit).
    int report(RunState &run, DetectorSlot &slot, int64_t size);
};

} // namespace qzr::docs
