// GIF: follows the blocks and their data sub-blocks up to the trailer.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

constexpr FileType Types[] = {{"GIF", "gif"}};
constexpr int64_t MaxSize = 0x4000000;
constexpr int64_t ScreenDescriptorEnd = 13;
constexpr int64_t ImageDescriptorBytes = 10;

// The file being followed.
struct GifState : DetectorState {
    Stream gif;
    bool inSubBlocks = false; // the cursor is at a data sub-block's size byte

    int step(RunState &run, DetectorSlot &slot, const Sector &sector);
    int walk(RunState &run, DetectorSlot &slot, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// A colour table of 2^(n+1) RGB entries, present when bit 7 of the flags is
// set.
int64_t colourTableBytes(uint8_t flags) {
    return (flags & 0x80) ? 3 * (int64_t(2) << (flags & 7)) : 0;
}

// Parses the block or sub-block at the cursor; returns -1 while the file goes
// on, else the result of the position (a report or an abandon).
int GifState::step(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *p = gif.bytes(sector, gif.cursor, 1);
    if (!p)
        return gif.abandon();
    if (inSubBlocks) {
        inSubBlocks = p[0] != 0;
        gif.cursor += 1 + p[0];
        return -1;
    }
    switch (p[0]) {
    case '!': // extension: introducer, label, then sub-blocks
        gif.cursor += 2;
        inSubBlocks = true;
        return -1;
    case ',': // image: descriptor, local colour table, LZW code size, sub-blocks
        p = gif.bytes(sector, gif.cursor, ImageDescriptorBytes);
        if (!p)
            return gif.abandon();
        gif.cursor += ImageDescriptorBytes + colourTableBytes(p[9]) + 1;
        inSubBlocks = true;
        return -1;
    case ';':
        return gif.report(run, slot, gif.cursor + 1, 0);
    default: // the file ends before an unknown block
        return gif.report(run, slot, gif.cursor, 0);
    }
}

int GifState::walk(RunState &run, DetectorSlot &slot, const Sector &sector) {
    while (gif.due(sector)) {
        if (gif.cursor > MaxSize)
            return gif.abandon();
        const int result = step(run, slot, sector);
        if (result >= 0)
            return result;
    }
    return 0;
}

int GifState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!gif.follow(run, sector)) {
        const uint8_t *p = sector.data;
        if (insideOwnFile(run, slot) || !startsWith(p, "GIF8", 4) || (p[4] != '7' && p[4] != '9') ||
            p[5] != 'a')
            return 0;
        run.log.debug("GIF detected");
        gif.begin(sector, ScreenDescriptorEnd + colourTableBytes(p[10]));
        inSubBlocks = false;
        run.insideFile = true;
    }
    return walk(run, slot, sector);
}

} // namespace

const Detector GifDetector{"GIF", Types, newState<GifState>, detectWith<GifState>};

} // namespace qzr
