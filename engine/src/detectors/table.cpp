// xBase tables (DBF): a header of fixed form followed by fixed-size records
// and an end marker.
#include "bytes.h"
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

#include <algorithm>

namespace qzr {

namespace {

using namespace docs;

// Recognises a DBF header at the start of a sector by its version byte, a plausible month and day
// and zeroed reserved bytes, then reports a file whose size follows from the header length, record
// count and record size.
constexpr FileType Types[] = {{"DBF", "dbf"}};
constexpr int64_t MaxSize = 64 * MiB;
constexpr uint8_t Versions[] = {0x02, 0x03, 0x30, 0x31, 0x32, 0x43, 0x63,
                                0x83, 0x8B, 0xCB, 0xE5, 0xF5, 0xFB};

bool isTable(const uint8_t *data) {
    if (std::find(std::begin(Versions), std::end(Versions), data[0]) == std::end(Versions))
        return false;
    const uint8_t month = data[2], day = data[3];
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    if (le32(data + 4) == 0 || le16(data + 8) <= 32 || le16(data + 10) == 0 || le16(data + 30) != 0)
        return false;
    return std::all_of(data + 12, data + 28, [](uint8_t b) { return b == 0; });
}

int detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *data = sector.data;
    if (insideOwnFile(run, slot) || !isTable(data))
        return 0;
    run.log.debug("Table detected");
    // The header length, plus the record count times the record size, plus a one-byte end marker:
    // a 289-byte header with 10 records of 50 bytes gives 790.
    const int64_t size = le16(data + 8) + int64_t(le32(data + 4)) * le16(data + 10) + 1;
    if (size > MaxSize)
        return 0;
    return reportHeaderFile(run, slot, sector, size, 0);
}

} // namespace

const Detector TableDetector{"Table", Types, nullptr, detect};

} // namespace qzr
