// SWF: the header's length field is taken as the file's size (for a
// compressed movie it is the uncompressed length, which covers the file).
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

constexpr FileType Types[] = {{"SWF", "swf"}};
constexpr int64_t MaxSize = 0x4000000;

// "FWS" any version; zlib-compressed "CWS" from version 6, LZMA "ZWS" from 13.
bool knownSignature(const uint8_t *p) {
    const uint8_t version = p[3];
    return p[0] == 'F' || (p[0] == 'C' && version > 5) || (p[0] == 'Z' && version > 12);
}

int detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *p = sector.data;
    if (insideOwnFile(run, slot) || p[1] != 'W' || p[2] != 'S' || !knownSignature(p))
        return 0;
    run.log.debug("SWF detected");
    const uint32_t size = le32(p + 4);
    if (size == 0 || size > MaxSize)
        return 0;
    return reportAt(run, slot, sector, size, 0);
}

} // namespace

const Detector SwfDetector{"SWF", Types, nullptr, detect};

} // namespace qzr
