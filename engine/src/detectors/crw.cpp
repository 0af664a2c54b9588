// Canon CRW and other CIFF files: the file ends with the root heap's table,
// whose last record (the image properties heap, tag 0x300A) ends where the
// table starts; the table's own offset follows it.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

constexpr FileType Types[] = {{"CRW", "crw"}, {"CIFF", "ciff"}};
constexpr int64_t MaxExamined = 0x40000000;
constexpr int64_t HeaderBytes = 16;
constexpr uint8_t CrwHeader[HeaderBytes] = {'I', 'I', 0x1a, 0,   0,   0,   'H', 'E',
                                            'A', 'P', 'C',  'C', 'D', 'R', 2,   0};
constexpr uint8_t CiffHeader[HeaderBytes] = {'I', 'I', 0x1a, 0,   0,   0,   'H', 'E',
                                             'A', 'P', 'J',  'P', 'G', 'M', 2,   0};

// The file being followed and its kind.
struct CrwState : DetectorState {
    Stream crw;
    int crwType = 0;

    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// The end of the file relative to the sector: after a record 0A 30 whose
// size and offset add up to the table offset that follows it; 0 if none.
int64_t tableEnd(const Sector &sector) {
    for (int64_t at = 0; at < SectorBytes; ++at) {
        const uint8_t *p = sector.data + at;
        if (p[0] != 0x0a)
            continue;
        if (at + 14 > sector.available)
            return 0;
        if (p[1] == 0x30 && uint64_t(le32(p + 2)) + le32(p + 6) == le32(p + 10))
            return at + 14;
    }
    return 0;
}

int CrwState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!crw.follow(run, sector)) {
        if (insideOwnFile(run, slot))
            return 0;
        if (std::memcmp(sector.data, CrwHeader, HeaderBytes) == 0)
            crwType = 0;
        else if (std::memcmp(sector.data, CiffHeader, HeaderBytes) == 0)
            crwType = 1;
        else
            return 0;
        run.log.debug("%s detected", Types[crwType].name);
        crw.begin(sector, 0);
        run.insideFile = true;
    }
    const int64_t examined = crw.examined(sector);
    if (examined > MaxExamined)
        return crw.abandon();
    const int64_t end = tableEnd(sector);
    if (end > 0)
        return crw.report(run, slot, examined + end, crwType);
    crw.cursor = examined + SectorBytes;
    return 0;
}

} // namespace

const Detector CrwDetector{"CRW/CIFF", Types, newState<CrwState>, detectWith<CrwState>};

} // namespace qzr
