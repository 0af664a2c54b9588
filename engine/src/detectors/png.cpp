// PNG: follows the chunks up to IEND.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

// Recognises a PNG by its eight-byte signature at the start of a sector, then walks the chunks
// through the stream's cursor across later sectors until an IEND chunk gives the file's end.
constexpr FileType Types[] = {{"PNG", "png"}};
constexpr int64_t MaxSize = 0x4000000;
constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

// The file being followed.
struct PngState : DetectorState {
    Stream png;

    int walk(RunState &run, DetectorSlot &slot, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// Steps over the chunks that start in the sector; returns 1 when IEND ended
// the file here.
int PngState::walk(RunState &run, DetectorSlot &slot, const Sector &sector) {
    while (png.due(sector)) {
        const uint8_t *chunk = png.bytes(sector, png.cursor, 8);
        if (!chunk)
            return png.abandon();
        // Each chunk is a 4-byte big-endian data length, a 4-byte type, the data and a 4-byte CRC,
        // so a 13-byte IHDR at cursor 8 moves the cursor to 33.
        png.cursor += int64_t(be32(chunk)) + 12;
        if (startsWith(chunk + 4, "IEND", 4))
            return png.cursor <= MaxSize ? png.report(run, slot, png.cursor, 0) : png.abandon();
    }
    return 0;
}

int PngState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (png.follow(run, sector)) {
        if (png.cursor > MaxSize) {
            run.log.debug("PNG exceeded max size at %lld", (long long)sector.offset);
            return png.abandon();
        }
    } else {
        if (insideOwnFile(run, slot) || std::memcmp(sector.data, Signature, 8) != 0)
            return 0;
        run.log.debug("PNG detected at %lld", (long long)sector.offset);
        png.begin(sector, 8);
        run.insideFile = true;
    }
    return walk(run, slot, sector);
}

} // namespace

const Detector PngDetector{"PNG", Types, newState<PngState>, detectWith<PngState>};

} // namespace qzr
