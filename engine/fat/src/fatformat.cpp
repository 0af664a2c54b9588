/*
 * Reads FAT16 and FAT32 volumes from raw bytes. parseBootSector checks the boot sector and works
 * out the layout. loadTable fills a buffer from the first FAT copy that can be read, and Table
 * answers per-cluster entries from that buffer. Chain and chainExtents follow a cluster chain,
 * bounded by a step limit and by loop detection. decodeEntry and shortName decode 32-byte
 * directory entries, while LongName holds pointers to long-name pieces until the short entry after
 * them arrives. Table and LongName read through the pointers they are given, so those bytes must
 * outlive them.
 */
#include "fatformat/fatformat.h"

#include <fstext/utf8.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace fat {

namespace {

using fstext::appendUtf8;

// FAT32 entries and the root cluster field use only the low 28 bits; the top four are masked off
// wherever they are read.
constexpr uint32_t Fat32Mask = 0x0FFFFFFF;
// A long-name piece carries 13 UTF-16 units at these byte offsets; the bytes between them, such as
// the sequence at 0 and the checksum at 13, are skipped.
constexpr int PieceUnits = 13;
constexpr int PieceOffsets[PieceUnits] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
// Flag in a piece's sequence byte marking the piece stored first in the folder, which holds the
// end of the name.
constexpr uint8_t LastPiece = 0x40;

// Code page 437 from 0x80 on.
constexpr char16_t Cp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Assembles bytes one by one, so the result does not depend on the host's byte order or on
// alignment.
uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t *p) {
    return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16;
}

// Clearing the lowest set bit leaves zero only for a single set bit: 512 & 511 is 0, but 768 & 767
// is 512.
bool isPowerOfTwo(int64_t value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// Control characters and the non-characters have no place in a name.
bool nameCharacter(char32_t c) {
    // The last test catches U+FFFE and U+FFFF and their counterparts in every plane, such as
    // 0x1FFFF.
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !(c >= 0xFDD0 && c <= 0xFDEF) &&
           (c & 0xFFFE) != 0xFFFE;
}

// UTF-16 to UTF-8; empty for an unpaired surrogate or a character no name has.
std::string utf16ToUtf8(const std::u16string &units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            // A lone low surrogate, or a high one not followed by a low one, fails the whole name
            // instead of being replaced.
            return {};
        }
        if (!nameCharacter(c))
            return {};
        appendUtf8(out, c);
    }
    return out;
}

// Bytes a short name may hold besides letters, digits and 0x80 on.
bool shortNameByte(uint8_t byte) {
    // Used only to guess the lost first byte of a deleted entry, so lower-case letters and space
    // do not count as candidates.
    return (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte >= 0x80 ||
           std::strchr("!#$%&'()-@^_`{}~", byte) != nullptr;
}

// The lower-case letter of a Latin-1 capital; anything else as it is.
char16_t latinLower(char16_t c) {
    // Applied to the code point that Cp437 yields, so 0x00C4 becomes 0x00E4, while Greek capitals
    // such as U+0393 stay as they are.
    return c >= 0xC0 && c <= 0xDE && c != 0xD7 ? char16_t(c + 0x20) : c;
}

std::string codePageText(const uint8_t *bytes, int length, bool lower) {
    // Trailing spaces pad the fixed-width field and are dropped before decoding; spaces inside the
    // name stay.
    int end = length;
    while (end > 0 && bytes[end - 1] == ' ')
        --end;
    std::string out;
    for (int i = 0; i < end; ++i) {
        const uint8_t byte = bytes[i];
        if (byte >= 0x80)
            appendUtf8(out, lower ? latinLower(Cp437[byte - 0x80]) : Cp437[byte - 0x80]);
        else
            out += char(lower && byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
    }
    return out;
}

int daysIn(int year, int month) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year and 2100 is not. The caller must check that month is 1
    // to 12 before indexing.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : Days[month - 1];
}

// Returns false so that callers can write `return fail(...)`; a null `reason` skips the message.
bool fail(std::string *reason, const std::string &text) {
    if (reason)
        *reason = text;
    return false;
}

} // namespace

// `s` must hold at least 512 bytes. `boot` is reset first, so a failure leaves only fields read
// before the failing check.
bool parseBootSector(const uint8_t *s, BootSector &boot, std::string *reason) {
    boot = BootSector();
    if (s[510] != 0x55 || s[511] != 0xAA)
        return fail(reason, "no boot sector signature");
    boot.bytesPerSector = le16(s + 11);
    boot.sectorsPerCluster = s[13];
    boot.reservedSectors = le16(s + 14);
    boot.fatCount = s[16];
    boot.rootEntries = le16(s + 17);
    boot.media = s[21];
    // A 16-bit field of zero defers to its 32-bit counterpart.
    boot.sectorsPerFat = le16(s + 22) != 0 ? le16(s + 22) : le32(s + 36);
    boot.totalSectors = le16(s + 19) != 0 ? le16(s + 19) : le32(s + 32);
    const int64_t sectorSize = boot.bytesPerSector;
    if (!isPowerOfTwo(sectorSize) || sectorSize < 512 || sectorSize > 4096)
        return fail(reason, "bytes per sector " + std::to_string(sectorSize));
    if (!isPowerOfTwo(boot.sectorsPerCluster))
        return fail(reason, "sectors per cluster " + std::to_string(boot.sectorsPerCluster) +
                                ": not a power of two");
    if (boot.fatCount != 1 && boot.fatCount != 2)
        return fail(reason, "number of FATs " + std::to_string(boot.fatCount));
    // Accepts 0xF0 and 0xF8 to 0xFF.
    if (boot.media != 0xF0 && boot.media < 0xF8)
        return fail(reason, "media descriptor " + std::to_string(boot.media));
    if (boot.reservedSectors == 0)
        return fail(reason, "no reserved sectors");
    if (boot.sectorsPerFat == 0)
        return fail(reason, "no sectors per FAT");
    // Rounded up: 512 entries take 16384 bytes, which is 32 sectors of 512. A FAT32 boot sector
    // has 0 root entries and so gets 0 sectors.
    const int64_t rootSectors = (int64_t(boot.rootEntries) * 32 + sectorSize - 1) / sectorSize;
    const int64_t firstDataSector =
        boot.reservedSectors + int64_t(boot.fatCount) * boot.sectorsPerFat + rootSectors;
    // A trailing partial cluster is dropped. Example: total 1000000, reserved 32, two FATs of 7800
    // and no root sectors give a first data sector of 15632 and (1000000 - 15632) / 8 = 123046
    // clusters.
    const int64_t clusters = boot.totalSectors > firstDataSector
                                 ? (boot.totalSectors - firstDataSector) / boot.sectorsPerCluster
                                 : 0;
    // A small non-zero count is taken as FAT12, which this parser refuses.
    if (clusters < MinClusters)
        return fail(reason, "cluster count " + std::to_string(clusters) +
                                (clusters > 0 ? ": FAT12, not read" : ""));
    if (clusters > MaxClusters)
        return fail(reason, "cluster count " + std::to_string(clusters));
    boot.clusterCount = uint32_t(clusters);
    // The FAT type follows only from the cluster count.
    boot.fat32 = clusters > Fat16Limit;
    boot.clusterSize = sectorSize * boot.sectorsPerCluster;
    boot.fatOffset = int64_t(boot.reservedSectors) * sectorSize;
    boot.fatSize = int64_t(boot.sectorsPerFat) * sectorSize;
    boot.rootOffset = boot.fatOffset + boot.fatCount * boot.fatSize;
    boot.rootSize = rootSectors * sectorSize;
    boot.dataOffset = firstDataSector * sectorSize;
    boot.volumeSize = int64_t(boot.totalSectors) * sectorSize;
    if (boot.usedFatBytes() > boot.fatSize)
        return fail(reason, "sectors per FAT " + std::to_string(boot.sectorsPerFat) +
                                ": too few for " + std::to_string(clusters) + " clusters");
    if (boot.fat32) {
        // On FAT32 the root is a cluster chain whose first cluster must be a data cluster; on
        // FAT16 it is the fixed region counted by rootEntries.
        boot.rootCluster = le32(s + 44) & Fat32Mask;
        if (!boot.isDataCluster(boot.rootCluster))
            return fail(reason, "root cluster " + std::to_string(boot.rootCluster));
    } else if (boot.rootEntries == 0) {
        return fail(reason, "no root entries");
    }
    return true;
}

// `size` may be smaller than the FAT; entries past it read as the end marker.
Table::Table(const BootSector &boot, const uint8_t *bytes, std::size_t size)
    : m_boot(boot)
    , m_bytes(bytes)
    , m_size(size) {}

uint32_t Table::entry(uint32_t cluster) const {
    const uint32_t end = m_boot.fat32 ? 0x0FFFFFFF : 0xFFFF;
    // Returning the end marker for non-data clusters and for entries beyond the bytes makes a
    // chain stop instead of reading out of range.
    if (!m_boot.isDataCluster(cluster))
        return end;
    if (m_boot.fat32) {
        // Cluster 100 on FAT32 is at byte 400; on FAT16 it is at byte 200.
        const std::size_t at = std::size_t(cluster) * 4;
        return at + 4 <= m_size ? le32(m_bytes + at) & Fat32Mask : end;
    }
    const std::size_t at = std::size_t(cluster) * 2;
    return at + 2 <= m_size ? le16(m_bytes + at) : end;
}

Next Table::classify(uint32_t value) const {
    // Values above the bad marker are end markers. Non-zero values that are not data clusters and
    // not above the marker, such as 1, are Invalid.
    const uint32_t bad = m_boot.fat32 ? 0x0FFFFFF7 : 0xFFF7;
    if (value == 0)
        return Next::Free;
    if (m_boot.isDataCluster(value))
        return Next::Cluster;
    if (value == bad)
        return Next::Bad;
    return value > bad ? Next::End : Next::Invalid;
}

Chain::Chain(const Table &table, const BootSector &boot, uint32_t first, uint64_t limit)
    : m_table(table)
    , m_boot(boot)
    , m_next(first)
    , m_left(limit) {
    // A first cluster outside the data area ends the chain before any cluster is returned.
    if (!boot.isDataCluster(first))
        m_end = ChainEnd::Broken;
}

// m_runs maps a run's first cluster to its length. The run starting last at or before `cluster` is
// the only candidate; for run {100, 5}, cluster 103 is seen and 105 is not.
bool Chain::seen(uint32_t cluster) const {
    auto after = m_runs.upper_bound(cluster);
    if (after == m_runs.begin())
        return false;
    --after;
    return cluster - after->first < after->second;
}

// Returns the current cluster and only records the stop reason from its entry, so the final
// cluster is still handed out. The stop takes effect on the following call. Precedence: recorded
// stop first, then the limit, then a loop.
bool Chain::next(uint32_t &cluster) {
    if (m_end != ChainEnd::Running)
        return false;
    if (m_stop != ChainEnd::Running || m_left == 0 || seen(m_next)) {
        m_end = m_stop != ChainEnd::Running ? m_stop
                : m_left == 0               ? ChainEnd::Limit
                                            : ChainEnd::Loop;
        return false;
    }
    cluster = m_next;
    --m_left;
    // The clusters given are kept as runs: a contiguous chain costs one entry.
    const auto after = m_runs.upper_bound(cluster);
    // A cluster directly after a run extends it: {100, 3} and then 103 becomes {100, 4}. It is not
    // merged with a run that starts after it.
    if (after != m_runs.begin() && std::prev(after)->first + std::prev(after)->second == cluster)
        ++std::prev(after)->second;
    else
        m_runs.emplace_hint(after, cluster, 1);
    const uint32_t value = m_table.entry(cluster);
    switch (m_table.classify(value)) {
    case Next::Cluster:
        m_next = value;
        break;
    case Next::End:
        m_stop = ChainEnd::EndMarker;
        break;
    default:
        m_stop = ChainEnd::Broken;
    }
    return true;
}

// Extents keep chain order. A chain that jumps backwards yields separate extents, even if they
// touch on disk.
std::vector<Extent> chainExtents(const Table &table, const BootSector &boot, uint32_t first,
                                 uint64_t limit, ChainEnd *end) {
    std::vector<Extent> extents;
    Chain chain(table, boot, first, limit);
    for (uint32_t cluster = 0; chain.next(cluster);) {
        if (!extents.empty() && extents.back().first + extents.back().count == cluster)
            ++extents.back().count;
        else
            extents.push_back({cluster, 1});
    }
    if (end)
        *end = chain.end();
    return extents;
}

bool decodeDosTime(uint16_t date, uint16_t time, uint8_t hundredths, DosTime &out) {
    out = DosTime();
    // A date of 0 means no time was stored; the call succeeds with a default DosTime.
    if (date == 0)
        return true;
    // Year in 7 bits from 1980, month in 4, day in 5; the time has hour in 5 bits, minute in 6 and
    // seconds in 2-second steps. For example, 0x8C2F decodes to 17:33:30.
    const int year = 1980 + (date >> 9), month = date >> 5 & 0x0F, day = date & 0x1F;
    const int hour = time >> 11, minute = time >> 5 & 0x3F, second = (time & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 ||
        minute > 59 || second > 58 || hundredths > 199)
        return false;
    // Hundredths up to 199 spill into the seconds: 150 adds one second, and the remainder 50
    // becomes 500 in the last field.
    out = {year, month, day, hour, minute, second + hundredths / 100, hundredths % 100 * 10};
    return true;
}

// `e` must hold 32 bytes. The deleted flag is set before any early return, so pieces and end
// entries carry it too.
DirEntry decodeEntry(const uint8_t *e) {
    DirEntry entry;
    entry.attributes = e[11];
    entry.deleted = e[0] == DeletedMark;
    if (e[0] == 0) {
        entry.kind = DirEntry::EndOfFolder;
        return entry;
    }
    // Pieces are recognised by the low six attribute bits; any higher bit set as well makes the
    // entry Invalid.
    if ((entry.attributes & 0x3F) == LongNamePiece) {
        entry.kind = entry.attributes == LongNamePiece ? DirEntry::Piece : DirEntry::Invalid;
        return entry;
    }
    entry.isDirectory = entry.attributes & Directory;
    if (entry.attributes > 0x3F || (entry.isDirectory && (entry.attributes & VolumeLabel)))
        entry.kind = DirEntry::Invalid;
    else if (entry.attributes & VolumeLabel)
        entry.kind = DirEntry::Label;
    else if (e[0] == '.')
        entry.kind = DirEntry::Dot;
    else
        entry.kind = DirEntry::File;
    // Control bytes never stand in a name (0x05 at the start stands for 0xE5).
    for (int i = 0; i < 11 && entry.kind == DirEntry::File; ++i) {
        if (e[i] < 0x20 && !(i == 0 && e[i] == 0x05))
            entry.kind = DirEntry::Invalid;
    }
    entry.createdHundredths = e[13];
    entry.createdTime = le16(e + 14);
    entry.createdDate = le16(e + 16);
    entry.accessedDate = le16(e + 18);
    entry.highCluster = le16(e + 20);
    entry.modifiedTime = le16(e + 22);
    entry.modifiedDate = le16(e + 24);
    entry.lowCluster = le16(e + 26);
    entry.size = le32(e + 28);
    return entry;
}

std::string shortName(const uint8_t *entry) {
    uint8_t base[8];
    std::memcpy(base, entry, sizeof base);
    if (base[0] == 0x05)
        base[0] = DeletedMark;
    // When entry[0] is the deleted mark, the real first byte is lost. It is skipped, 7 bytes are
    // decoded and "_" is prefixed. When entry[0] is 0x05, all 8 bytes are decoded with the first
    // restored to the mark. Bits 0x08 and 0x10 of byte 12 lower-case the base and the extension.
    std::string name = codePageText(base + (base[0] == DeletedMark && entry[0] == DeletedMark),
                                    8 - (entry[0] == DeletedMark), entry[12] & 0x08);
    if (entry[0] == DeletedMark)
        name.insert(0, "_");
    const std::string extension = codePageText(entry + 8, 3, entry[12] & 0x10);
    return extension.empty() ? name : name + "." + extension;
}

uint8_t shortNameChecksum(const uint8_t *name) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

void LongName::add(const uint8_t *piece) {
    // Beyond MaxPieces the name is marked broken instead of growing; only the pointer is kept.
    if (m_pieces.size() == MaxPieces)
        m_broken = true;
    else
        m_pieces.push_back(piece);
}

void LongName::clear() {
    m_pieces.clear();
    m_broken = false;
}

// Always empties the pieces and the broken flag, so each short entry consumes only the pieces just
// before it. For three pieces, the sequences must read 3 with LastPiece set, then 2, then 1.
std::string LongName::take(const uint8_t *shortEntry) {
    std::vector<const uint8_t *> pieces;
    pieces.swap(m_pieces);
    const bool broken = m_broken;
    m_broken = false;
    if (pieces.empty() || broken)
        return {};
    const uint8_t checksum = pieces.front()[13];
    const bool deleted = shortEntry[0] == DeletedMark;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const uint8_t sequence = pieces[i][0];
        const std::size_t expected = pieces.size() - i;
        // For a deleted short entry the sequence checks are skipped, as deletion overwrites each
        // entry's first byte; only the checksums must agree.
        if (pieces[i][13] != checksum || (!deleted && (sequence & 0x1F) != expected) ||
            (!deleted && (i == 0) != ((sequence & LastPiece) != 0)))
            return {};
    }
    uint8_t name[11];
    std::memcpy(name, shortEntry, sizeof name);
    bool fits = false;
    if (!deleted) {
        fits = shortNameChecksum(name) == checksum;
    } else {
        // The first byte is lost: any a short name may start with will do.
        for (int first = 0x20; first < 0x100 && !fits; ++first) {
            name[0] = uint8_t(first);
            fits = shortNameByte(name[0]) && shortNameChecksum(name) == checksum;
        }
    }
    if (!fits)
        return {};
    std::u16string units;
    // The piece stored last holds the start of the name. A 0 unit ends it: a 20-unit name fills
    // the later-stored piece and stops at the eighth unit of the first-stored one.
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        for (int offset : PieceOffsets) {
            const char16_t unit = char16_t(le16(*piece + offset));
            if (unit == 0)
                return utf16ToUtf8(units);
            units += unit;
        }
    }
    return utf16ToUtf8(units);
}

bool dotNames(const uint8_t *bytes, std::size_t size, uint32_t cluster) {
    // Requires the first entry to be a "." directory pointing back at `cluster`. A zero high word
    // may match the low 16 bits alone: cluster 0x12345 matches an entry with low 0x2345.
    if (size < EntrySize || std::memcmp(bytes, ".          ", 11) != 0 || !(bytes[11] & Directory))
        return false;
    const DirEntry dot = decodeEntry(bytes);
    return dot.cluster() == cluster ||
           (dot.highCluster == 0 && dot.lowCluster == (cluster & 0xFFFF));
}

std::vector<uint32_t> highWordCandidates(const BootSector &boot, uint16_t low, uint16_t fromHigh) {
    std::vector<uint32_t> candidates;
    // Lists clusters sharing the low word, with high words from `fromHigh` up to 0x0FFF so that
    // they stay within 28 bits. The list stops at the first number that is not a data cluster.
    for (uint32_t high = fromHigh; high <= 0x0FFF; ++high) {
        const uint32_t cluster = high << 16 | low;
        if (!boot.isDataCluster(cluster))
            break;
        candidates.push_back(cluster);
    }
    return candidates;
}

bool mayHaveLostHighWord(const BootSector &boot, const DirEntry &entry) {
    // The test uses clusterCount + 1, so a count of 0xFFFF already qualifies.
    return boot.fat32 && boot.clusterCount + 1 > 0xFFFF && entry.highCluster == 0 &&
           entry.lowCluster != 0;
}

bool loadTable(const BootSector &boot, const ReadAt &read, std::vector<uint8_t> &bytes) {
    // Only the used part of the FAT is read. Copies are tried in order and the first read
    // returning true is kept; if every copy fails, `bytes` is left empty.
    bytes.resize(std::size_t(boot.usedFatBytes()));
    for (int copy = 0; copy < boot.fatCount; ++copy) {
        if (read(boot.fatOffset + copy * boot.fatSize, boot.usedFatBytes(), bytes.data()))
            return true;
    }
    bytes.clear();
    return false;
}

} // namespace fat
