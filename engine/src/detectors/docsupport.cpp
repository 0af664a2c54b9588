/*
 * Provides the helpers the document detectors share. find returns the offset just past a match,
 * wide builds the UTF-16LE needles that findWide searches for, and Stream follows a file only
 * while the scan offers its sectors one after another. Stream then reads structures at
 * file-relative offsets through at().
 */
#include "docsupport.h"

#include "runstate.h"

#include <algorithm>
#include <cstring>

namespace qzr::docs {

int64_t find(const uint8_t *data, int64_t length, std::string_view needle) {
    // An empty needle, or a window shorter than the needle, finds nothing rather than matching at
    // 0.
    if (length < int64_t(needle.size()) || needle.empty())
        return -1;
    const void *hit = memmem(data, std::size_t(length), needle.data(), needle.size());
    if (!hit)
        return -1;
    // Points past the needle: a hit at 10 for a 4-byte needle returns 14.
    return static_cast<const uint8_t *>(hit) - data + int64_t(needle.size());
}

std::string wide(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the count of continuation bytes. A lead below 0xC0 stands alone, and
        // a sequence cut short by the end of the text keeps the bits read so far.
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // The mask keeps 5, 4 or 3 payload bits for two-, three- or four-byte leads.
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            code = code << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
        // U+1F600 becomes 0xF600 after the subtraction, so high is 0xD83D and low is 0xDE00, each
        // written low byte first.
        if (code >= 0x10000) { // a surrogate pair
            code -= 0x10000;
            const uint32_t high = 0xD800 | code >> 10, low = 0xDC00 | (code & 0x3FF);
            out += {char(high & 0xFF), char(high >> 8), char(low & 0xFF), char(low >> 8)};
        } else
            out += {char(code & 0xFF), char(code >> 8)};
    }
    return out;
}

int64_t findWide(const uint8_t *data, int64_t length, std::string_view needle) {
    return find(data, length, wide(needle));
}

int64_t searchReach(const Sector &sector, std::size_t markerLength) {
    // A marker may start on the sector's last byte and run markerLength - 1 bytes into the next
    // sector. For example, a 5-byte marker reads up to 516 bytes.
    return std::min<int64_t>(sector.available, SectorBytes + int64_t(markerLength) - 1);
}

int64_t sectorBytes(const Sector &sector) {
    return std::clamp<int64_t>(sector.available, 0, SectorBytes);
}

int64_t afterLineBreak(const Sector &sector, int64_t end) {
    // CR is checked before LF so a CR LF pair is taken whole, and each check stays below
    // available.
    if (end < sector.available && sector.data[end] == '\r')
        ++end;
    if (end < sector.available && sector.data[end] == '\n')
        ++end;
    return end;
}

int reportHeaderFile(RunState &run, DetectorSlot &slot, const Sector &sector, int64_t size,
                     int type) {
    FoundFile file;
    file.pointer = sector.offset;
    file.size = size;
    reportFound(run, slot, file, type, true);
    slot.skipUntil = sector.offset + size;
    return 1;
}

void Stream::begin(RunState &run, const Sector &sector, int subtype) {
    active = true;
    start = sector.offset;
    examined = 0;
    cursor = 0;
    type = subtype;
    run.insideFile = true;
}

bool Stream::follow(RunState &run, const Sector &sector) {
    if (!active)
        return false;
    // Only the sector exactly one past the last one seen is accepted. With start 4096 and examined
    // 0, the sector must be at 4608.
    if (run.smartJumped || sector.offset != start + examined + SectorBytes) {
        active = false;
        return false;
    }
    // Keeps examined equal to this sector's distance from start, which at() uses to place offsets.
    examined += SectorBytes;
    run.insideFile = true;
    return true;
}

const uint8_t *Stream::at(const Sector &sector, int64_t offset, int64_t length) const {
    const int64_t from = offset - examined;
    // Written as available - length so that from + length is never computed.
    if (from < 0 || from > sector.available - length)
        return nullptr;
    return sector.data + from;
}

int Stream::report(RunState &run, DetectorSlot &slot, int64_t size) {
    active = false;
    FoundFile file;
    file.pointer = start;
    file.size = size;
    reportFound(run, slot, file, type, true);
    return 1;
}

} // namespace qzr::docs
