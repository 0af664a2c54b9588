// JPEG: follows the marker segments and the entropy-coded data up to the end
// of image marker, and reports the file there.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

constexpr FileType Types[] = {{"JPEG", "jpg"}};
constexpr int64_t MaxSize = 0x4000000;

// The file being followed.
struct JpegState : DetectorState {
    Stream jpeg;

    bool endsFile(const Sector &sector);
    int walk(RunState &run, DetectorSlot &slot, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// Markers followed by a 16-bit segment length. Restart markers (D0..D7),
// SOI, EOI, TEM and fill bytes (FF) stand alone.
bool hasLength(uint8_t marker) {
    return marker >= 0x02 && marker != 0xd8 && marker != 0xd9 && marker != 0xff &&
           (marker < 0xd0 || marker > 0xd7);
}

bool startsJpeg(const uint8_t *p) {
    if (p[0] != 0xff || p[1] != 0xd8 || p[2] != 0xff)
        return false;
    switch (p[3]) {
    case 0xdb:
    case 0xe2:
    case 0xe3:
        return true;
    case 0xe0:
        return startsWith(p + 6, "JFIF", 5);
    case 0xe1:
        return startsWith(p + 6, "Exif", 5);
    case 0xe8:
        return startsWith(p + 6, "SPIFF", 6);
    default:
        return false;
    }
}

// An end of image marker ends the file unless a marker segment follows it
// directly or at the next sector boundary (the end of an embedded image).
bool JpegState::endsFile(const Sector &sector) {
    const uint8_t *next = jpeg.bytes(sector, jpeg.cursor + 2, 2);
    if (next && next[0] == 0xff && hasLength(next[1]))
        return false;
    const uint8_t *boundary = jpeg.bytes(sector, jpeg.examined(sector) + SectorBytes, 2);
    return !boundary || boundary[0] != 0xff || !hasLength(boundary[1]);
}

// Walks the markers in the sector; returns 1 when the file ended here.
int JpegState::walk(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const int64_t sectorEnd = jpeg.examined(sector) + SectorBytes;
    while (jpeg.cursor < sectorEnd) {
        if (jpeg.cursor > MaxSize)
            return jpeg.abandon();
        const uint8_t *p = jpeg.bytes(sector, jpeg.cursor, 2);
        if (!p)
            return jpeg.abandon();
        if (p[0] != 0xff) {
            const int64_t left = sectorEnd - jpeg.cursor;
            const void *ff = std::memchr(p, 0xff, size_t(left));
            jpeg.cursor += ff ? static_cast<const uint8_t *>(ff) - p : left;
            continue;
        }
        const uint8_t marker = p[1];
        if (marker == 0xd8) {
            jpeg.cursor += 2;
        } else if (hasLength(marker)) {
            const uint8_t *length = jpeg.bytes(sector, jpeg.cursor + 2, 2);
            if (!length || be16(length) == 0)
                return jpeg.abandon();
            jpeg.cursor += be16(length) + 2;
        } else if (marker == 0xd9 && endsFile(sector)) {
            return jpeg.report(run, slot, jpeg.cursor + 2, 0);
        } else {
            jpeg.cursor += 1;
        }
    }
    return 0;
}

int JpegState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!jpeg.follow(run, sector)) {
        if (insideOwnFile(run, slot) || !startsJpeg(sector.data))
            return 0;
        run.log.debug("JPG detected");
        jpeg.begin(sector, 2);
        run.insideFile = true;
    }
    return walk(run, slot, sector);
}

} // namespace

const Detector JpegDetector{"JPEG", Types, newState<JpegState>, detectWith<JpegState>};

} // namespace qzr
