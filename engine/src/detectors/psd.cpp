// Photoshop PSD: steps over the three length-prefixed sections, then sizes the
// RLE-compressed image data from its table of row byte counts.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

constexpr FileType Types[] = {{"PSD", "psd"}};
constexpr int64_t HeaderBytes = 26;
constexpr int Sections = 3; // colour mode data, image resources, layers and masks
constexpr uint16_t Rle = 1;
constexpr uint16_t MaxChannels = 56;
constexpr uint32_t MaxHeight = 30000;

// The file being followed.
struct PsdState : DetectorState {
    Stream psd;
    int sectionsPassed = 0;
    int64_t rows = 0; // channels x height: entries of the row byte-count table

    int64_t imageDataEnd(const Sector &sector);
    int walk(RunState &run, DetectorSlot &slot, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// The image data at the cursor: the compression, the row byte counts, the
// rows. Returns the file's size, or 0 when it is not RLE or not loaded.
int64_t PsdState::imageDataEnd(const Sector &sector) {
    const uint8_t *p = psd.bytes(sector, psd.cursor, 2 + 2 * rows);
    if (!p || be16(p) != Rle)
        return 0;
    int64_t data = 0;
    for (int64_t i = 0; i < rows; ++i)
        data += be16(p + 2 + 2 * i);
    return psd.cursor + 2 + 2 * rows + data;
}

int PsdState::walk(RunState &run, DetectorSlot &slot, const Sector &sector) {
    while (psd.due(sector)) {
        if (sectionsPassed == Sections) {
            const int64_t size = imageDataEnd(sector);
            return size > 0 ? psd.report(run, slot, size, 0) : psd.abandon();
        }
        const uint8_t *length = psd.bytes(sector, psd.cursor, 4);
        if (!length)
            return psd.abandon();
        psd.cursor += int64_t(be32(length)) + 4;
        ++sectionsPassed;
    }
    return 0;
}

bool startsPsd(const uint8_t *p) {
    static constexpr uint8_t Signature[12] = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    return std::memcmp(p, Signature, sizeof Signature) == 0;
}

int PsdState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!psd.follow(run, sector)) {
        const uint8_t *p = sector.data;
        if (insideOwnFile(run, slot) || !startsPsd(p))
            return 0;
        run.log.debug("PSD detected");
        const uint16_t channels = be16(p + 12);
        const uint32_t height = be32(p + 14);
        if (channels == 0 || channels > MaxChannels || height == 0 || height > MaxHeight)
            return 0;
        rows = int64_t(channels) * height;
        sectionsPassed = 0;
        psd.begin(sector, HeaderBytes);
        run.insideFile = true;
    }
    return walk(run, slot, sector);
}

} // namespace

const Detector PsdDetector{"PSD", Types, newState<PsdState>, detectWith<PsdState>};

} // namespace qzr
