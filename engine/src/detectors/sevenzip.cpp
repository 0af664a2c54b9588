// 7z archives: the start header gives the place and size of the closing
// header.
#include "bytes.h"
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

namespace qzr {

namespace {

using namespace docs;

// Recognises a 7z start header at the start of a sector and reports a file sized from the
// next-header offset and size that the header holds.
constexpr FileType Types[] = {{"7ZIP", "7z"}};
constexpr int64_t MaxSize = 64 * MiB;
constexpr int64_t StartHeaderSize = 32;

int detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *data = sector.data;
    if (insideOwnFile(run, slot) || !startsWith(data, "7z\xBC\xAF\x27\x1C") || data[6] != 0)
        return 0;
    const uint64_t nextSize = le64(data + 20);
    if (nextSize == 0)
        return 0;
    run.log.debug("7z detected");
    const uint64_t nextOffset = le64(data + 12);
    if (nextOffset > uint64_t(MaxSize) || nextSize > uint64_t(MaxSize))
        return 0;
    // The offset counts from the end of the 32-byte start header, so offset 1000 and size 50 give
    // 1082 bytes; capping both first keeps the sum from overflowing.
    const int64_t size = StartHeaderSize + int64_t(nextOffset + nextSize);
    if (size > MaxSize)
        return 0;
    return reportHeaderFile(run, slot, sector, size, 0);
}

} // namespace

const Detector SevenZipDetector{"7z", Types, nullptr, detect};

} // namespace qzr
