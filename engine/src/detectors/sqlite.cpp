// SQLite databases: the header holds the page size and the page count.
#include "bytes.h"
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

namespace qzr {

namespace {

using namespace docs;

constexpr FileType Types[] = {{"DB", "db"}};
constexpr int64_t MaxSize = 64 * MiB;

int detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *data = sector.data;
    if (insideOwnFile(run, slot) || !startsWith(data, {"SQLite format 3\0", 16}))
        return 0;
    run.log.debug("DB detected");
    // The page size 65536 does not fit the 16-bit field and is stored as 1.
    const int64_t pageSize = be16(data + 16) == 1 ? 65536 : be16(data + 16);
    const int64_t size = int64_t(be32(data + 28)) * pageSize;
    if (size < 1 || size > MaxSize)
        return 0;
    return reportHeaderFile(run, slot, sector, size, 0);
}

} // namespace

const Detector SqliteDetector{"SQLite", Types, nullptr, detect};

} // namespace qzr
