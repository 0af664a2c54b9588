// Outlook nickname caches (NK2): rows of typed properties, walked one after
// another up to the row count of the header.
#include "bytes.h"
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

namespace qzr {

namespace {

using namespace docs;

constexpr FileType Types[] = {{"NK2", "nk2"}};
constexpr std::string_view Signature{"\x0D\xF0\xAD\xBA\x0A\x00\x00\x00", 8};
constexpr int64_t MaxCursor = 64 * MiB;
constexpr int64_t PropertyHeader = 16;
constexpr int64_t TrailerSize = 12;

// The cache being followed.
struct Nk2State : DetectorState {
    Stream cache;
    int64_t rowsLeft = 0;
    int64_t propertiesLeft = 0; // in the current row

    int64_t propertySize(const Sector &sector);
    bool walk(const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// The size of the property at the cursor, or 0 when its type is unknown or
// its bytes are not loaded.
int64_t Nk2State::propertySize(const Sector &sector) {
    const uint8_t *header = cache.at(sector, cache.cursor, PropertyHeader + 8);
    if (!header)
        return 0;
    const int64_t first = le32(header + 16);
    switch (le16(header)) {
    case 1:
    case 3:
    case 10:
    case 11:
    case 64:
        return PropertyHeader;
    case 31:  // UTF-16 string
    case 258: // binary
        return PropertyHeader + 4 + first;
    case 4354: // several binary values, each with its length
        if (first == 0)
            return PropertyHeader + 4;
        if (first > MaxCursor || le32(header + 20) > MaxCursor)
            return MaxCursor + 1; // beyond the limit: the walk stops
        return PropertyHeader + first * (int64_t(le32(header + 20)) + 4) + 4;
    default:
        return 0;
    }
}

// Moves the cursor over the next row header or property; false when the
// cache is corrupt.
bool Nk2State::walk(const Sector &sector) {
    if (propertiesLeft == 0) {
        const uint8_t *row = cache.at(sector, cache.cursor, 4);
        if (!row)
            return false;
        propertiesLeft = le32(row);
        --rowsLeft;
        cache.cursor += 4;
    } else {
        const int64_t size = propertySize(sector);
        if (size == 0)
            return false;
        --propertiesLeft;
        cache.cursor += size;
    }
    return cache.cursor <= MaxCursor;
}

int Nk2State::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!cache.follow(run, sector)) {
        if (!startsWith(sector.data, Signature))
            return 0;
        run.log.debug("NK2 detected");
        cache.begin(run, sector, 0);
        rowsLeft = le32(sector.data + 12);
        propertiesLeft = 0;
        cache.cursor = 16;
    }
    for (;;) {
        if (rowsLeft == 0 && propertiesLeft == 0)
            return cache.report(run, slot, cache.cursor + TrailerSize);
        if (cache.cursor >= cache.examined + SectorBytes)
            return 0;
        if (!walk(sector)) {
            cache.active = false;
            return 0;
        }
    }
}

} // namespace

const Detector Nk2Detector{"NK2", Types, newState<Nk2State>, detectWith<Nk2State>};

} // namespace qzr
