/*
 * Holds the reporting and window access shared by the signature detectors. Both report paths build
 * a FoundFile, pass it to reportFound and set the slot's skipUntil to the file's end.
 */
#include "common.h"

#include "../runstate.h"

namespace qzr {

int reportAt(RunState &run, DetectorSlot &slot, const Sector &sector, int64_t size, int typeIndex) {
    FoundFile file;
    file.pointer = sector.offset;
    file.size = size;
    reportFound(run, slot, file, typeIndex, true);
    slot.skipUntil = sector.offset + size;
    return 1;
}

void Stream::begin(const Sector &sector, int64_t firstCursor) {
    active = true;
    start = sector.offset;
    cursor = firstCursor;
}

const uint8_t *Stream::bytes(const Sector &sector, int64_t at, int64_t length) const {
    // Turns the file-relative position into one relative to the sector. With start 1000 and the
    // sector at 1512, examined is 512, so at 600 gives ahead 88.
    const int64_t ahead = at - examined(sector);
    // Each bound is checked alone before the sums, so ahead + length cannot overflow.
    if (ahead < 0 || length < 0 || ahead > MaxLookAhead || length > MaxLookAhead ||
        ahead + length > sector.available || ahead + length > MaxLookAhead)
        return nullptr;
    return sector.data + ahead;
}

int Stream::report(RunState &run, DetectorSlot &slot, int64_t size, int typeIndex,
                   const char *name) {
    active = false;
    FoundFile file;
    file.pointer = start;
    file.size = size;
    if (name)
        file.setName(name);
    reportFound(run, slot, file, typeIndex, name == nullptr);
    slot.skipUntil = start + size;
    return 1;
}

} // namespace qzr
