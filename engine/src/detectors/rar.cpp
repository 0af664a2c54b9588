// RAR archives of format versions 1.5 to 4: the block chain is walked from
// the archive header to the end-of-archive block.
#include "bytes.h"
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

#include <cstring>

namespace qzr {

namespace {

using namespace docs;

constexpr FileType Types[] = {{"RAR", "rar"}};
constexpr std::string_view Marker{"Rar!\x1A\x07\x00", 7};
constexpr uint8_t EndOfArchive[] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
constexpr int64_t BlockHeaderSize = 7; // CRC, type, flags, header size
constexpr uint16_t LargeFile = 0x100;  // 64-bit packed sizes follow
constexpr uint16_t LongBlock = 0x8000; // a data size follows the header

enum class Step { More, Done, Drop };

// The archive being followed.
struct RarState : DetectorState {
    Stream rar;

    Step walkBlock(RunState &run, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// Moves the cursor over the block at it. A header shorter than the fixed part
// is corrupt: it would never move the walk forward.
Step RarState::walkBlock(RunState &run, const Sector &sector) {
    const uint8_t *block = rar.at(sector, rar.cursor, BlockHeaderSize);
    if (!block)
        return Step::Drop;
    const uint8_t type = block[2];
    const uint16_t flags = le16(block + 3);
    const int64_t headerSize = le16(block + 5);
    if (type == '{') {
        if (!rar.at(sector, rar.cursor, sizeof EndOfArchive) ||
            std::memcmp(block, EndOfArchive, sizeof EndOfArchive) != 0)
            return Step::Drop;
        rar.cursor += sizeof EndOfArchive;
        return Step::Done;
    }
    if (type < 't' || type > 'z' || headerSize < BlockHeaderSize)
        return Step::Drop;
    const bool withSize = type == 't' || (flags & LongBlock);
    if (type == 't' && (flags & LargeFile)) {
        run.log.debug("RAR HIGH PACK");
        return Step::Drop;
    }
    int64_t next = rar.cursor + headerSize;
    if (withSize) {
        const uint8_t *size = rar.at(sector, rar.cursor + 7, 4);
        if (!size)
            return Step::Drop;
        next += le32(size);
    }
    rar.cursor = next;
    return Step::More;
}

int RarState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *data = sector.data;
    if (!rar.follow(run, sector)) {
        if (!startsWith(data, Marker) || data[9] != 's')
            return 0;
        run.log.debug("RAR detected");
        rar.begin(run, sector, 0);
        rar.cursor = int64_t(Marker.size()) + le16(data + 12);
    }
    while (rar.cursor < rar.examined + SectorBytes) {
        const Step step = walkBlock(run, sector);
        if (step == Step::Drop) {
            rar.active = false;
            return 0;
        }
        if (step == Step::Done)
            return rar.report(run, slot, rar.cursor);
    }
    return 0;
}

} // namespace

const Detector RarDetector{"RAR", Types, newState<RarState>, detectWith<RarState>};

} // namespace qzr
