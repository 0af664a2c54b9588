// The FAT16 and FAT32 on-disk format: the boot sector and its geometry, the
// allocation table with a loop-safe chain walk, directory entries, long
// names, short names and DOS dates. Everything read from the disk is checked
// before it is used; nothing here reads the disk itself: the caller hands in
// the bytes, or a callback that reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fat {

constexpr std::size_t EntrySize = 32;
// Volumes of fewer clusters are FAT12, which is not read here.
constexpr uint32_t MinClusters = 4085;
constexpr uint32_t MaxClusters = 0x0FFFFFF4;
// More clusters than this make a volume FAT32.
constexpr uint32_t Fat16Limit = 65524;
constexpr uint32_t FirstDataCluster = 2;

struct BootSector {
    uint16_t bytesPerSector = 0;
    uint8_t sectorsPerCluster = 0;
    uint16_t reservedSectors = 0;
    uint8_t fatCount = 0;
    uint16_t rootEntries = 0;
    uint8_t media = 0;
    uint32_t sectorsPerFat = 0; // the 16-bit field, else the 32-bit one
    uint32_t totalSectors = 0;  // likewise
    uint32_t rootCluster = 0;   // FAT32: the root folder's first cluster
    // Derived and checked; byte offsets from the volume's start.
    bool fat32 = false;
    uint32_t clusterCount = 0; // data clusters are 2 .. clusterCount + 1
    int64_t clusterSize = 0;
    int64_t fatOffset = 0;  // the first FAT
    int64_t fatSize = 0;    // one FAT's sectors, in bytes
    int64_t rootOffset = 0; // FAT16: the fixed root folder
    int64_t rootSize = 0;
    int64_t dataOffset = 0; // cluster 2
    int64_t volumeSize = 0;

    bool isDataCluster(uint32_t cluster) const {
        return cluster >= FirstDataCluster && cluster - FirstDataCluster < clusterCount;
    }
    int64_t clusterOffset(uint32_t cluster) const {
        return dataOffset + int64_t(cluster - FirstDataCluster) * clusterSize;
    }
    // The bytes of the allocation table that cover every data cluster.
    int64_t usedFatBytes() const { return (int64_t(clusterCount) + 2) * (fat32 ? 4 : 2); }
};

// Reads a 512-byte (or longer) boot sector. False when it is no FAT16 or
// FAT32 boot sector: no 0x55 0xAA at bytes 510-511, not 1 or 2 FATs, a media
// byte other than 0xF0 or 0xF8-0xFF, sectors per cluster not a power of two,
// no sectors per FAT or too few for the clusters, no reserved sectors, bytes
// per sector not a power of two from 512 to 4096, a cluster count outside
// 4085 .. 0x0FFFFFF4 (FAT12 below), or a FAT32 root outside the data
// clusters. On false, `reason` (when given) names the field and its value.
bool parseBootSector(const uint8_t *sector, BootSector &boot, std::string *reason = nullptr);

// What an allocation-table entry says of the cluster after.
enum class Next { Free, Cluster, Bad, End, Invalid };

// A view of the first FAT's bytes (at least `boot.usedFatBytes()`).
class Table {
public:
    Table(const BootSector &boot, const uint8_t *bytes, std::size_t size);

    // The entry of `cluster` (masked to 28 bits on FAT32); clusters outside
    // the data clusters, or beyond the bytes held, read as an end marker.
    uint32_t entry(uint32_t cluster) const;
    Next classify(uint32_t value) const;
    bool isFree(uint32_t cluster) const { return entry(cluster) == 0; }

private:
    const BootSector &m_boot;
    const uint8_t *m_bytes;
    std::size_t m_size;
};

// How a chain walk ended.
enum class ChainEnd {
    Running,
    EndMarker, // the chain's end marker
    Limit,     // the caller's cluster limit reached
    Loop,      // the next cluster was met before in this chain
    Broken,    // a free, bad or out-of-range entry, or no valid first cluster
};

// Walks a cluster chain from `first`, at most `limit` clusters: each cluster
// is given once, a loop ends the walk. A chain continues only with
// 2 <= next <= clusterCount + 1.
class Chain {
public:
    Chain(const Table &table, const BootSector &boot, uint32_t first, uint64_t limit);
    // The next cluster of the chain; false when the walk has ended.
    bool next(uint32_t &cluster);
    ChainEnd end() const { return m_end; }

private:
    bool seen(uint32_t cluster) const;

    const Table &m_table;
    const BootSector &m_boot;
    uint32_t m_next;
    uint64_t m_left;
    ChainEnd m_end = ChainEnd::Running;
    ChainEnd m_stop = ChainEnd::Running; // how the walk ends after the cluster given last
    std::map<uint32_t, uint32_t> m_runs; // first cluster -> count, of the clusters given
};

// A run of consecutive clusters.
struct Extent {
    uint32_t first = 0;
    uint32_t count = 0;
    bool operator==(const Extent &) const = default;
};
// The chain from `first` as extents, at most `limit` clusters; `end` (when
// given) tells how it ended.
std::vector<Extent> chainExtents(const Table &table, const BootSector &boot, uint32_t first,
                                 uint64_t limit, ChainEnd *end = nullptr);

enum Attribute : uint8_t {
    ReadOnly = 0x01,
    Hidden = 0x02,
    System = 0x04,
    VolumeLabel = 0x08,
    Directory = 0x10,
    Archive = 0x20,
    LongNamePiece = 0x0F,
};

constexpr uint8_t DeletedMark = 0xE5;

// A DOS date and time as stored: the date 0 means "no time".
struct DosTime {
    int year = 0; // 1980 .. 2107
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool isSet() const { return year != 0; }
};
// Decodes a date and time, with the creation time's hundredths (0-199) of
// two seconds. False when the date is not 0 and names no real day, or the
// time no real moment; a date of 0 gives a DosTime that is not set.
bool decodeDosTime(uint16_t date, uint16_t time, uint8_t hundredths, DosTime &out);

// One 32-byte directory entry.
struct DirEntry {
    enum Kind {
        EndOfFolder, // the first byte is 0: nothing follows
        Piece,       // a long-name piece
        Dot,         // "." or "..": a link, not a file
        Label,       // the volume label
        Invalid,     // an attribute byte no file has, or a control byte in the name
        File,        // a short entry: a file or a folder
    };
    Kind kind = Invalid;
    bool deleted = false; // the first byte is 0xE5
    bool isDirectory = false;
    uint8_t attributes = 0;
    uint16_t highCluster = 0;
    uint16_t lowCluster = 0;
    uint32_t size = 0;
    uint16_t createdTime = 0, createdDate = 0, accessedDate = 0, modifiedTime = 0, modifiedDate = 0;
    uint8_t createdHundredths = 0;

    uint32_t cluster() const { return uint32_t(highCluster) << 16 | lowCluster; }
};
DirEntry decodeEntry(const uint8_t *entry);

// The short name of an entry as UTF-8: base and extension trimmed and joined
// with ".", the bytes read as code page 437 and lower-cased (ASCII and Latin
// capitals) as the case bits of byte 12 ask; a first byte 0x05 stands for
// 0xE5, and a deleted entry's first character is "_".
std::string shortName(const uint8_t *entry);
// The checksum of the 11 name bytes that each long-name piece carries.
uint8_t shortNameChecksum(const uint8_t *name);

// The long name pieces met before a short entry. Pieces come last first; an
// entry that is no piece must end the collection (`clear`), so that pieces
// never reach the next file's name.
class LongName {
public:
    static constexpr std::size_t MaxPieces = 20; // 255 characters
    void add(const uint8_t *piece);
    void clear();
    bool empty() const { return m_pieces.empty(); }
    // The name in UTF-8 when the pieces belong to the short entry: the same
    // checksum in every piece and in the short name (for a deleted entry,
    // whose first byte is lost, with some first byte a short name may hold),
    // the sequence numbers of a live entry counting down to 1, and valid
    // UTF-16. Empty otherwise. Clears the pieces.
    std::string take(const uint8_t *shortEntry);

private:
    std::vector<const uint8_t *> m_pieces; // in the folder's order
    bool m_broken = false;                 // more pieces than a name has
};

// Whether the folder whose first cluster's bytes are `bytes` starts with a
// "." entry naming `cluster`: the check that a guessed cluster really holds
// that folder. A cleared high word in the "." entry is taken as a match of
// the low word.
bool dotNames(const uint8_t *bytes, std::size_t size, uint32_t cluster);

// Candidates for the first cluster of a deleted entry whose high word was
// cleared on a volume of more than 65,535 clusters: `low` with high words
// from `fromHigh` up, in order, while the cluster stays a data cluster.
std::vector<uint32_t> highWordCandidates(const BootSector &boot, uint16_t low, uint16_t fromHigh);

// Whether a deleted entry's cluster may have lost its high word: FAT32, more
// than 65,535 clusters, a high word of 0 and a low word that is not 0.
bool mayHaveLostHighWord(const BootSector &boot, const DirEntry &entry);

// Reads `size` bytes at `offset` from the volume's start; false when they
// cannot be read whole.
using ReadAt = std::function<bool(int64_t offset, int64_t size, uint8_t *into)>;

// Loads the allocation table: the first FAT, or the second when the first
// cannot be read. False when none can.
bool loadTable(const BootSector &boot, const ReadAt &read, std::vector<uint8_t> &bytes);

} // namespace fat
