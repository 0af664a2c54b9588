// FLV: follows the tags; the file ends before the first position that holds
// no audio, video or script tag.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

constexpr FileType Types[] = {{"FLV", "flv"}};
constexpr int64_t MaxSize = 0x80000000;
constexpr int64_t PreviousSizeBytes = 4;
constexpr int64_t TagHeaderBytes = 11;

// The file being followed.
struct FlvState : DetectorState {
    Stream flv;

    uint32_t tagDataSize(const Sector &sector);
    int walk(RunState &run, DetectorSlot &slot, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

uint32_t be24(const uint8_t *p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// The data size of the tag after the previous-tag size at the cursor, or 0
// when no tag follows: a tag is audio (8), video (9) or script data (18),
// possibly marked as filtered (0x20), with stream id 0.
uint32_t FlvState::tagDataSize(const Sector &sector) {
    const uint8_t *tag = flv.bytes(sector, flv.cursor + PreviousSizeBytes, TagHeaderBytes);
    if (!tag)
        return 0;
    const uint8_t type = tag[0] & 0x1f;
    if ((type != 8 && type != 9 && type != 18) || (tag[0] & 0xc0) || be24(tag + 8) != 0)
        return 0;
    return be24(tag + 1);
}

int FlvState::walk(RunState &run, DetectorSlot &slot, const Sector &sector) {
    while (flv.due(sector)) {
        if (flv.cursor > MaxSize)
            return flv.abandon();
        const uint32_t dataSize = tagDataSize(sector);
        if (dataSize == 0)
            return flv.report(run, slot, flv.cursor + PreviousSizeBytes, 0);
        flv.cursor += PreviousSizeBytes + TagHeaderBytes + dataSize;
    }
    return 0;
}

bool startsFlv(const uint8_t *p) {
    return startsWith(p, "FLV", 3) && p[3] == 1 && (p[4] & ~0x05) == 0 && be32(p + 5) >= 9;
}

int FlvState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!flv.follow(run, sector)) {
        if (insideOwnFile(run, slot) || !startsFlv(sector.data))
            return 0;
        run.log.debug("FLV detected");
        flv.begin(sector, be32(sector.data + 5));
        run.insideFile = true;
    }
    return walk(run, slot, sector);
}

} // namespace

const Detector FlvDetector{"FLV", Types, newState<FlvState>, detectWith<FlvState>};

} // namespace qzr
