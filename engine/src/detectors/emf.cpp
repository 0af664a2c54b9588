// EMF: the header record names the file's size.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

constexpr FileType Types[] = {{"EMF", "emf"}};

int detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *p = sector.data;
    // Record type 1 opens the file. The " EMF" signature sits at offset 40, and bytes 58 and 59
    // must be zero.
    if (insideOwnFile(run, slot) || le32(p) != 1 || !startsWith(p + 40, " EMF", 4) || p[58] != 0 ||
        p[59] != 0)
        return 0;
    run.log.debug("EMF detected");
    // The header's byte count is the whole file's size. A zero count is rejected after the debug
    // line is logged.
    const uint32_t size = le32(p + 48);
    if (size == 0)
        return 0;
    return reportAt(run, slot, sector, size, 0);
}

} // namespace

const Detector EmfDetector{"EMF", Types, nullptr, detect};

} // namespace qzr
