// BMP: the file header gives the size at once.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

constexpr FileType Types[] = {{"BMP", "bmp"}};
constexpr int64_t MaxSize = 0x4000000;

// The DIB header sizes of the known BITMAPINFOHEADER variants.
bool knownDibHeader(const uint8_t *p) {
    switch (p[14]) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return p[15] == 0 && p[16] == 0 && p[17] == 0;
    default:
        return false;
    }
}

int detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *p = sector.data;
    if (insideOwnFile(run, slot) || p[0] != 'B' || p[1] != 'M' || le32(p + 6) != 0)
        return 0;
    const uint32_t size = le32(p + 2);
    if (size < 65 || size < le32(p + 10) || !knownDibHeader(p))
        return 0;
    run.log.debug("BMP detected");
    if (size > MaxSize)
        return 0;
    return reportAt(run, slot, sector, size, 0);
}

} // namespace

const Detector BmpDetector{"BMP", Types, nullptr, detect};

} // namespace qzr
