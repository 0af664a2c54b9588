// ASF, WMA and WMV: follows the top-level objects; the first object that is
// not a header, data or index object ends the file.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace qzr {

namespace {

constexpr FileType Types[] = {{"ASF", "asf"}, {"WMA", "wma"}, {"WMV", "wmv"}};
enum { Asf, Wma, Wmv };

using Guid = uint8_t[16];

// GUIDs as stored: the first three fields little-endian.
constexpr Guid HeaderObject = {0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
                               0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c};
constexpr Guid TopLevelObjects[] = {
    {0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce,
     0x6c}, // Header
    {0x36, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce,
     0x6c}, // Data
    {0x90, 0x08, 0x00, 0x33, 0xb1, 0xe5, 0xcf, 0x11, 0x89, 0xf4, 0x00, 0xa0, 0xc9, 0x03, 0x49,
     0xcb}, // Simple Index
    {0xd3, 0x29, 0xe2, 0xd6, 0xda, 0x35, 0xd1, 0x11, 0x90, 0x34, 0x00, 0xa0, 0xc9, 0x03, 0x49,
     0xbe}, // Index
    {0xf8, 0x03, 0xb1, 0xfe, 0xad, 0x12, 0x64, 0x4c, 0x84, 0x0f, 0x2a, 0x1d, 0x2f, 0x7a, 0xd4,
     0x8c}, // Media Object Index
    {0xd0, 0x3f, 0xb7, 0x3c, 0x4a, 0x0c, 0x03, 0x48, 0x95, 0x3d, 0xed, 0xf7, 0xb6, 0x22, 0x8f,
     0x0c}, // Timecode Index
};
constexpr Guid AudioMedia = {0x40, 0x9e, 0x69, 0xf8, 0x4d, 0x5b, 0xcf, 0x11,
                             0xa8, 0xfd, 0x00, 0x80, 0x5f, 0x5c, 0x44, 0x2b};
constexpr Guid VideoMedia = {0xc0, 0xef, 0x19, 0xbc, 0x4d, 0x5b, 0xcf, 0x11,
                             0xa8, 0xfd, 0x00, 0x80, 0x5f, 0x5c, 0x44, 0x2b};
constexpr int64_t ObjectHeaderBytes = 24; // GUID and 64-bit size

// The file being followed and the kind its streams make it.
struct AsfState : DetectorState {
    Stream asf;
    int asfType = Asf;

    void noteStreamTypes(const Sector &sector);
    int walk(RunState &run, DetectorSlot &slot, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

bool topLevelObject(const uint8_t *guid) {
    for (const Guid &known : TopLevelObjects)
        if (std::memcmp(guid, known, sizeof(Guid)) == 0)
            return true;
    return false;
}

bool containsGuid(const uint8_t *p, int64_t length, const Guid &guid) {
    return std::search(p, p + length, std::begin(guid), std::end(guid)) != p + length;
}

// The stream types seen in the sector (and the GUID bytes straddling its end)
// decide the kind: video makes it WMV for good, audio makes it WMA.
void AsfState::noteStreamTypes(const Sector &sector) {
    if (asfType == Wmv)
        return;
    const int64_t length = std::min<int64_t>(sector.available, SectorBytes + sizeof(Guid) - 1);
    if (containsGuid(sector.data, length, VideoMedia))
        asfType = Wmv;
    else if (containsGuid(sector.data, length, AudioMedia))
        asfType = Wma;
}

int AsfState::walk(RunState &run, DetectorSlot &slot, const Sector &sector) {
    while (asf.due(sector)) {
        const uint8_t *object = asf.bytes(sector, asf.cursor, ObjectHeaderBytes);
        if (!object || !topLevelObject(object))
            return asf.report(run, slot, asf.cursor, asfType);
        const uint64_t size = le64(object + 16);
        if (size < uint64_t(ObjectHeaderBytes) || size > uint64_t(INT64_MAX / 2))
            return asf.abandon();
        asf.cursor += int64_t(size);
    }
    return 0;
}

int AsfState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!asf.follow(run, sector)) {
        if (insideOwnFile(run, slot) || std::memcmp(sector.data, HeaderObject, sizeof(Guid)) != 0)
            return 0;
        run.log.debug("AsfWMx detected");
        asfType = Asf;
        asf.begin(sector, 0);
        run.insideFile = true;
    }
    noteStreamTypes(sector);
    return walk(run, slot, sector);
}

} // namespace

const Detector AsfDetector{"ASF", Types, newState<AsfState>, detectWith<AsfState>};

} // namespace qzr
