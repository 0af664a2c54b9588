// ICO and CUR: the size is the directory plus the sum of its images. The
// detector keeps no skip offset, so an icon inside an icon is found too.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

constexpr FileType Types[] = {{"ICO", "ico"}, {"CUR", "cur"}};
constexpr int64_t MaxSize = 0x1000000;
constexpr int64_t EntryBytes = 16;

// The directory's total: 6 + 16 per entry + every image's byte size; 0 when
// an entry is malformed, the directory is not loaded or the total is too big.
int64_t iconSize(const Sector &sector, bool isIcon, uint16_t count) {
    int64_t size = 6 + EntryBytes * count;
    if (size > sector.available)
        return 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t *entry = sector.data + 6 + EntryBytes * i;
        const uint32_t bytes = le32(entry + 8);
        if (entry[3] != 0 || bytes == 0 || le32(entry + 12) == 0)
            return 0;
        if (isIcon && le16(entry + 4) > 1)
            return 0;
        size += bytes;
        if (size > MaxSize)
            return 0;
    }
    return size;
}

int detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *p = sector.data;
    if (p[0] != 0 || p[1] != 0 || p[3] != 0 || (p[2] != 1 && p[2] != 2))
        return 0;
    const uint16_t count = le16(p + 4);
    if (count == 0)
        return 0;
    run.log.debug("Ico/Cur detected");
    const bool isIcon = p[2] == 1;
    const int64_t size = iconSize(sector, isIcon, count);
    if (size == 0)
        return 0;
    FoundFile file;
    file.pointer = sector.offset;
    file.size = size;
    reportFound(run, slot, file, isIcon ? 0 : 1, true);
    return 1;
}

} // namespace

const Detector IcoDetector{"ICO/CUR", Types, nullptr, detect};

} // namespace qzr
