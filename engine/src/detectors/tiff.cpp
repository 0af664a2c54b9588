// TIFF and the camera raw formats built on it: walks the image file
// directories and takes the file's end as the furthest byte they reference.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

#include <algorithm>
#include <string_view>

namespace qzr {

namespace {

constexpr FileType Types[] = {{"TIFF", "tif"}, {"NEF", "nef"}, {"CR2", "cr2"},
                              {"SRW", "srw"},  {"DNG", "dng"}, {"ARW", "arw"},
                              {"SR2", "sr2"},  {"DCR", "dcr"}, {"PEF", "pef"}};
enum Subtype { Tiff, Nef, Cr2, Srw, Dng, Arw, Sr2, Dcr, Pef };

enum Tag : uint16_t {
    StripOffsets = 273,
    StripByteCounts = 279,
    Make = 271,
    TileOffsets = 324,
    TileByteCounts = 325,
    SubIfds = 330,
    ExifIfd = 34665,
    GpsIfd = 34853,
    DngVersion = 50706,
};

constexpr int64_t MaxFirstIfd = 0x80000000;
constexpr int MaxIfds = 1024; // sub-directory pointers may form loops
constexpr int MaxQueued = 32;
constexpr int64_t EntryBytes = 12;

struct TiffFile {
    bool bigEndian = false;
    int subtype = Tiff;
    int64_t end = 0;          // furthest byte referenced so far
    int64_t queue[MaxQueued]; // sub-directories still to walk
    int queued = 0;
    int walked = 0;
    int64_t largestOffset = -1; // of the current directory's strips or tiles
    uint32_t largestIndex = 0;
};

// One directory entry with its values located.
struct Entry {
    uint16_t tag;
    int size; // bytes per value
    uint32_t count;
    const uint8_t *values; // null when they lie behind the scan
};

enum class Parse { Ok, Bad };

// The file being followed; its cursor is the offset of the next directory to
// walk.
struct TiffState : DetectorState {
    Stream tiff;
    TiffFile file;

    uint16_t u16(const uint8_t *p);
    uint32_t u32(const uint8_t *p);
    uint32_t valueAt(const uint8_t *values, int size, uint32_t i);
    Parse locate(const Sector &sector, const uint8_t *raw, Entry &entry);
    void queueDirectory(int64_t offset);
    void readMake(const Entry &entry);
    void apply(const Entry &entry);
    bool walkDirectory(const Sector &sector, const uint8_t *dir, uint16_t count);
    bool nextQueued(const Sector &sector);
    int walk(RunState &run, DetectorSlot &slot, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

uint16_t TiffState::u16(const uint8_t *p) {
    return file.bigEndian ? be16(p) : le16(p);
}
uint32_t TiffState::u32(const uint8_t *p) {
    return file.bigEndian ? be32(p) : le32(p);
}

// Bytes per value of a field type; 0 for an unknown type.
int typeSize(uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
        return 8;
    default:
        return 0;
    }
}

uint32_t TiffState::valueAt(const uint8_t *values, int size, uint32_t i) {
    const uint8_t *p = values + int64_t(size) * i;
    switch (size) {
    case 1:
        return *p;
    case 2:
        return u16(p);
    default:
        return u32(p);
    }
}

// Finds an entry's values: inline when they fit in four bytes, else at their
// offset, which must lie within the look-ahead of the scan.
Parse TiffState::locate(const Sector &sector, const uint8_t *raw, Entry &entry) {
    entry.tag = u16(raw);
    entry.size = typeSize(u16(raw + 2));
    entry.count = u32(raw + 4);
    if (entry.size == 0 || entry.count == 0)
        return Parse::Bad;
    const int64_t bytes = int64_t(entry.size) * entry.count;
    entry.values = raw + 8;
    if (bytes <= 4)
        return Parse::Ok;
    const int64_t offset = u32(raw + 8);
    if (offset - tiff.examined(sector) > MaxLookAhead)
        return Parse::Bad;
    file.end = std::max(file.end, offset + bytes);
    entry.values = tiff.bytes(sector, offset, bytes);
    return Parse::Ok;
}

void TiffState::queueDirectory(int64_t offset) {
    if (offset != 0 && file.queued < MaxQueued)
        file.queue[file.queued++] = offset;
}

void TiffState::readMake(const Entry &entry) {
    const std::string_view make(reinterpret_cast<const char *>(entry.values),
                                std::min<uint32_t>(entry.count, 32));
    static const struct {
        const char *text;
        Subtype subtype;
    } Makers[] = {{"NIKON", Nef}, {"SAMSUNG", Srw}, {"SONY ", Arw},
                  {"SONY", Sr2},  {"Kodak", Dcr},   {"PENTAX ", Pef}};
    for (const auto &maker : Makers) {
        if (make.find(maker.text) != std::string_view::npos) {
            file.subtype = maker.subtype;
            return;
        }
    }
}

// Applies what an entry says about the file's extent and kind. Offsets,
// counts and the tags read here are at most 32-bit values.
void TiffState::apply(const Entry &entry) {
    if (!entry.values || entry.size > 4)
        return;
    switch (entry.tag) {
    case StripOffsets:
    case TileOffsets:
    case ExifIfd:
    case GpsIfd:
        for (uint32_t i = 0; i < entry.count; ++i) {
            const auto offset = int64_t(valueAt(entry.values, entry.size, i));
            if (offset > file.largestOffset) {
                file.largestOffset = offset;
                file.largestIndex = i;
            }
            file.end = std::max(file.end, offset);
            if (entry.tag == ExifIfd || entry.tag == GpsIfd)
                queueDirectory(offset);
        }
        break;
    case StripByteCounts:
    case TileByteCounts:
        if (file.largestOffset >= 0 && file.largestIndex < entry.count)
            file.end = std::max(file.end,
                                file.largestOffset +
                                    int64_t(valueAt(entry.values, entry.size, file.largestIndex)));
        break;
    case SubIfds:
        for (uint32_t i = 0; i < entry.count; ++i)
            queueDirectory(int64_t(valueAt(entry.values, entry.size, i)));
        break;
    case Make:
        readMake(entry);
        break;
    case DngVersion:
        if (file.subtype == Tiff)
            file.subtype = Dng;
        break;
    default:
        break;
    }
}

// Walks the directory at the cursor; false when it is malformed.
bool TiffState::walkDirectory(const Sector &sector, const uint8_t *dir, uint16_t count) {
    const int64_t dirEnd = tiff.cursor + 2 + EntryBytes * count;
    file.end = std::max(file.end, dirEnd + 4);
    file.largestOffset = -1;
    for (uint16_t i = 0; i < count; ++i) {
        Entry entry;
        if (locate(sector, dir + 2 + EntryBytes * i, entry) == Parse::Bad)
            return false;
        apply(entry);
    }
    const int64_t next = u32(dir + 2 + EntryBytes * count);
    if (next != 0 && next <= dirEnd)
        return false;
    tiff.cursor = next;
    return true;
}

// Moves the cursor to the next queued sub-directory that can still be read;
// false when none is left.
bool TiffState::nextQueued(const Sector &sector) {
    while (file.queued > 0) {
        const int64_t offset = file.queue[0];
        std::copy(file.queue + 1, file.queue + file.queued, file.queue);
        --file.queued;
        if (offset >= tiff.examined(sector)) {
            tiff.cursor = offset;
            return true;
        }
    }
    return false;
}

// Walks every directory that is loaded; reports when none is left.
int TiffState::walk(RunState &run, DetectorSlot &slot, const Sector &sector) {
    for (;;) {
        if (tiff.cursor == 0 && !nextQueued(sector))
            return tiff.report(run, slot, file.end, file.subtype);
        const uint8_t *head = tiff.bytes(sector, tiff.cursor, 2);
        const uint16_t count = head ? u16(head) : 0;
        const uint8_t *dir =
            head ? tiff.bytes(sector, tiff.cursor, 6 + EntryBytes * count) : nullptr;
        if (!dir)
            return tiff.due(sector) ? tiff.abandon() : 0; // wait for the window to reach it
        if (count == 0 || ++file.walked > MaxIfds || !walkDirectory(sector, dir, count))
            return tiff.abandon();
    }
}

bool startsTiff(const uint8_t *p) {
    return (startsWith(p, "II*", 4)) || startsWith(p, "MM\0*", 4);
}

int TiffState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!tiff.follow(run, sector)) {
        const uint8_t *p = sector.data;
        if (insideOwnFile(run, slot) || !startsTiff(p))
            return 0;
        file = TiffFile{};
        file.bigEndian = p[0] == 'M';
        const int64_t first = u32(p + 4);
        if (first > MaxFirstIfd || first < 8)
            return 0;
        file.subtype = startsWith(p + 8, "CR\x02", 4) ? Cr2 : Tiff;
        run.log.debug("TIFF-II[%d] detected", file.subtype);
        tiff.begin(sector, first);
        run.insideFile = true;
    }
    return walk(run, slot, sector);
}

} // namespace

const Detector TiffDetector{"TIFF", Types, newState<TiffState>, detectWith<TiffState>};

} // namespace qzr
