// The HFS+ and HFSX on-disk format: the volume header, fork data turned into
// checked extents, B-tree header and node record tables, catalogue keys with
// their folder and file records, a bounded walk along the leaf chain, and the
// extents-overflow file of forks with more than eight extents. All numbers on
// the disk are big-endian. Every count, size and offset read from the disk is
// checked before it is used; the volume is read only through a callback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hfs {

constexpr int64_t VolumeHeaderOffset = 1024;
constexpr std::size_t VolumeHeaderSize = 512;
constexpr std::size_t ExtentsPerRecord = 8;
constexpr std::size_t ForkDataSize = 80;
constexpr std::size_t NodeDescriptorSize = 14;
constexpr uint32_t MinNodeSize = 512;
constexpr uint32_t MaxNodeSize = 32768;
constexpr uint32_t MinBlockSize = 512;
constexpr uint32_t MaxBlockSize = 1u << 20;

// Catalogue node ids with a fixed meaning.
enum Cnid : uint32_t {
    RootParentId = 1,
    RootFolderId = 2,
    ExtentsFileId = 3,
    CatalogFileId = 4,
};

enum NodeKind : int8_t { LeafNode = -1, IndexNode = 0, HeaderNode = 1, MapNode = 2 };

enum RecordType : uint16_t {
    FolderRecord = 1,
    FileRecord = 2,
    FolderThreadRecord = 3,
    FileThreadRecord = 4,
};

enum ForkType : uint8_t { DataFork = 0x00, ResourceFork = 0xFF };

inline uint16_t be16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t be32(const uint8_t *p) {
    return uint32_t(be16(p)) << 16 | be16(p + 2);
}
inline uint64_t be64(const uint8_t *p) {
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

// Reads `length` bytes at `offset` from the volume's start; true only when
// every byte was read.
using ReadFn = std::function<bool(int64_t offset, uint8_t *buffer, std::size_t length)>;

struct Extent {
    uint32_t startBlock = 0;
    uint32_t blockCount = 0;
    bool operator==(const Extent &) const = default;
};

struct ForkData {
    uint64_t logicalSize = 0;
    uint32_t totalBlocks = 0;
    std::array<Extent, ExtentsPerRecord> extents{};
};

// The 80 bytes of an HFSPlusForkData.
ForkData parseForkData(const uint8_t *p);

struct VolumeHeader {
    bool hfsx = false;
    uint32_t createDate = 0; // local time, seconds since 1904
    uint32_t blockSize = 0;
    uint32_t totalBlocks = 0;
    uint32_t freeBlocks = 0;
    std::array<uint8_t, 32> finderInfo{};
    ForkData extentsFile;
    ForkData catalogFile;

    int64_t volumeSize() const { return int64_t(blockSize) * totalBlocks; }
};

// Reads the 512-byte volume header. False when the signature and version are
// neither "H+" 4 nor "HX" 5, the block size is no power of two from 512 to
// 1 MiB, the volume has no blocks or more free blocks than blocks, or the
// catalogue is empty; `reason` (when given) then names the field and value.
bool parseVolumeHeader(const uint8_t *p, VolumeHeader &header, std::string *reason = nullptr);

// A piece of a fork on the volume, in bytes from the volume's start.
struct ByteRun {
    int64_t offset = 0;
    int64_t length = 0;
    bool operator==(const ByteRun &) const = default;
};

// A fork's extents in the order of its data, checked against the volume.
class Fork {
public:
    Fork() = default;
    Fork(uint64_t logicalSize, uint32_t blockSize, uint32_t volumeBlocks)
        : m_logicalSize(logicalSize)
        , m_blockSize(blockSize)
        , m_volumeBlocks(volumeBlocks) {}

    // Adds the extents of one record up to the first empty one. False, and
    // nothing added, when an extent leaves the volume.
    bool append(const std::array<Extent, ExtentsPerRecord> &extents);
    // The fork's blocks listed so far.
    uint32_t blocks() const { return m_blocks; }
    uint64_t logicalSize() const { return m_logicalSize; }
    // Whether the extents reach the logical size: a fork with more than
    // eight extents lists the rest in the extents-overflow file.
    bool complete() const { return uint64_t(m_blocks) * m_blockSize >= m_logicalSize; }
    // The byte runs of the data, the last one cut to the logical size.
    std::vector<ByteRun> runs() const;
    // Reads `length` bytes at `offset` of the fork's data; false when they
    // lie beyond its extents or a read fails.
    bool read(const ReadFn &read, uint64_t offset, uint8_t *buffer, std::size_t length) const;
    // The volume offset of a byte of the fork; -1 beyond its extents.
    int64_t volumeOffset(uint64_t offset) const;
    // The fork offset of a volume offset; -1 when no extent holds it.
    int64_t forkOffset(int64_t volumeOffset) const;

private:
    std::vector<Extent> m_extents;
    uint64_t m_logicalSize = 0;
    uint32_t m_blockSize = 0;
    uint32_t m_volumeBlocks = 0;
    uint32_t m_blocks = 0;
};

struct BTreeHeader {
    uint16_t depth = 0;
    uint32_t root = 0;
    uint32_t leafRecords = 0;
    uint32_t firstLeaf = 0;
    uint32_t lastLeaf = 0;
    uint16_t nodeSize = 0;
    uint16_t maxKeyLength = 0;
    uint32_t totalNodes = 0;
    uint32_t freeNodes = 0;
};

// Reads the header record of a B-tree's node 0 (at least 512 bytes). False
// when the node is no header node, the node size is no power of two from 512
// to 32768, or the node counts contradict each other.
bool parseBTreeHeader(const uint8_t *node, std::size_t length, BTreeHeader &header,
                      std::string *reason = nullptr);

struct NodeDescriptor {
    uint32_t forward = 0;
    uint32_t backward = 0;
    int8_t kind = 0;
    uint8_t height = 0;
    uint16_t records = 0;
};

NodeDescriptor parseNodeDescriptor(const uint8_t *node);

// One record of a node: its bytes up to the next record's start.
struct Record {
    const uint8_t *bytes = nullptr;
    std::size_t length = 0;
    uint16_t offset = 0; // from the node's start
};

// The records of a node from the offset table at its end. False when the
// table does not fit the node, or an offset lies in the descriptor, past the
// table or before the record ahead of it.
bool nodeRecords(const uint8_t *node, std::size_t nodeSize, std::vector<Record> &records);

struct Node {
    uint32_t number = 0;
    NodeDescriptor descriptor;
    std::vector<uint8_t> bytes;
    std::vector<Record> records; // point into `bytes`
};

// A B-tree file (the catalogue or the extents-overflow file) read through its
// fork.
class BTree {
public:
    // Reads and checks the header node. False when it cannot be read or is
    // malformed, or the tree claims more nodes than its fork holds.
    bool open(const ReadFn &read, const Fork &fork, std::string *reason = nullptr);
    const BTreeHeader &header() const { return m_header; }
    const Fork &fork() const { return m_fork; }
    // The number of nodes the fork really holds (at most the header's total).
    uint32_t nodeCount() const { return m_nodeCount; }
    // Reads node `number` and its record table; false when it lies beyond the
    // tree, cannot be read whole, or its table is malformed.
    bool readNode(uint32_t number, Node &node) const;
    // The volume offset of the byte at `offset` of node `number`; -1 beyond
    // the fork.
    int64_t volumeOffset(uint32_t number, uint32_t offset) const;
    // The node and the offset in it of a volume offset; false when the
    // catalogue's extents do not hold it.
    bool nodeAt(int64_t volumeOffset, uint32_t &number, uint32_t &offset) const;

private:
    ReadFn m_read;
    Fork m_fork;
    BTreeHeader m_header;
    uint32_t m_nodeCount = 0;
};

// Walks the leaf nodes from the first leaf along their forward links. The
// walk is bounded: it ends at a forward link of 0, and breaks off at a node
// number beyond the tree, a node visited before, a node that cannot be read or
// is no leaf; end() then tells which. After a break the leaves beyond it are
// walked backwards from the last leaf, until a node visited before or another
// break: only the broken node's records are lost.
class LeafChain {
public:
    enum End { Walking, Complete, OutOfRange, Loop, Unreadable, NotLeaf };

    explicit LeafChain(const BTree &tree);
    // The next leaf node; false once the walk has ended.
    bool next(Node &node);
    // How the walk along the forward links ended.
    End end() const { return m_end; }
    uint32_t visited() const { return m_visited; }

private:
    // Reads leaf `number` if it may be visited; else says why not.
    bool visit(uint32_t number, Node &node, End &why);

    const BTree &m_tree;
    std::vector<bool> m_seen;
    uint32_t m_next = 0;
    uint32_t m_back = 0; // the next leaf of the backward walk; 0: none
    uint32_t m_visited = 0;
    End m_end = Walking;
};

// A catalogue folder or file record with its key.
struct CatalogRecord {
    RecordType type = FolderRecord;
    uint32_t parent = 0; // from the key
    std::u16string name; // from the key, as stored ("/" where macOS shows ":")
    uint16_t flags = 0;
    uint32_t id = 0;         // the folder's or file's CNID
    uint32_t createDate = 0; // seconds since 1904-01-01 UTC
    uint32_t contentModDate = 0;
    uint32_t accessDate = 0;
    ForkData dataFork; // files only
};

constexpr std::size_t FolderRecordSize = 88;
constexpr std::size_t FileRecordSize = 248;
constexpr std::size_t DataForkOffset = 88; // in a file record, from its type field
constexpr std::size_t MaxNameLength = 255; // UTF-16 units

// Parses a leaf record of the catalogue. False for thread records and for any
// record whose key or data does not fit `length` or whose name is longer than
// 255 units.
bool parseCatalogRecord(const uint8_t *record, std::size_t length, CatalogRecord &out);

// A catalogue name in UTF-8 as macOS shows it: the catalogue keeps a ":" of
// the name as "/", which must not split a path, so "/" becomes ":". Control
// characters (the private metadata folders' names begin with NULs) become "^",
// and a UTF-16 unit without its pair U+FFFD.
std::string displayName(const std::u16string &name);

// The seconds since 1970 of an HFS+ date (seconds since 1904).
inline int64_t unixTime(uint32_t hfsDate) {
    return int64_t(hfsDate) - 2082844800;
}

// Adds the extents of the fork of file `fileId` that follow its first eight,
// from the extents-overflow tree, until the fork is complete. False when the
// tree cannot be read or its records leave a gap or leave the volume.
bool addOverflowExtents(const BTree &overflow, uint32_t fileId, ForkType type, Fork &fork);

// An opened volume: its header, the extents-overflow tree and the catalogue,
// whose own extents beyond the first eight are taken from the overflow tree.
class Volume {
public:
    explicit Volume(ReadFn read)
        : m_read(std::move(read)) {}

    bool open(std::string *reason = nullptr);
    const VolumeHeader &header() const { return m_header; }
    const BTree &catalog() const { return m_catalog; }
    // A fork of a file record, completed from the overflow tree; false when
    // its extents leave the volume or the overflow tree lacks the rest.
    bool completeFork(const ForkData &data, uint32_t fileId, ForkType type, Fork &fork,
                      std::string *reason = nullptr) const;
    // The catalogue record that starts at `volumeOffset` (the place a scan
    // found it); false when no record starts there.
    bool recordAt(int64_t volumeOffset, CatalogRecord &record) const;

private:
    ReadFn m_read;
    VolumeHeader m_header;
    BTree m_overflow;
    BTree m_catalog;
    bool m_hasOverflow = false;
};

// The data fork of the file whose catalogue record starts at `recordOffset`
// from the volume's start: its logical size and byte runs (from the volume's
// start), through the extents-overflow file when it has more than eight
// extents. False when the volume or the record cannot be read, the record is
// no file, or its extents are incomplete.
bool hfsFileExtents(const ReadFn &read, int64_t recordOffset, int64_t &size,
                    std::vector<ByteRun> &runs, std::string *reason = nullptr);

} // namespace hfs
