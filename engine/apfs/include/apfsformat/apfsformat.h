// The APFS on-disk format: object headers and their Fletcher-64 checksum,
// the container superblock and the checkpoints of its descriptor area, the
// volume superblock, B-tree nodes, object maps, a bounded tree walk and the
// file-system records. Blocks are read through a callback; every offset and
// length read from the disk is checked against the block it points into.
// All numbers are little-endian.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace apfs {

constexpr uint32_t MinBlockSize = 4096;
constexpr uint32_t MaxBlockSize = 65536;
constexpr std::size_t MaxVolumes = 100;
constexpr uint32_t MaxDescriptorBlocks = 4096;

enum ObjectType : uint32_t {
    TypeContainer = 0x01,
    TypeBtreeRoot = 0x02,
    TypeBtreeNode = 0x03,
    TypeObjectMap = 0x0B,
    TypeVolume = 0x0D,
};
enum TreeSubtype : uint32_t {
    SubtypeObjectMap = 0x0B,
    SubtypeFileSystem = 0x0E,
};
enum RecordType : int {
    RecordInode = 3,
    RecordFileExtent = 8,
    RecordDirectory = 9,
};

uint16_t le16(const uint8_t *p);
uint32_t le32(const uint8_t *p);
uint64_t le64(const uint8_t *p);

// The Fletcher-64 checksum an object keeps in its first 8 bytes, over the
// rest of its block.
uint64_t checksum(const uint8_t *block, std::size_t size);

struct ObjectHeader {
    uint64_t checksum = 0;
    uint64_t oid = 0;
    uint64_t xid = 0;
    uint32_t type = 0; // the low 16 bits of the type field
    uint32_t subtype = 0;
};
ObjectHeader objectHeader(const uint8_t *block);

// Whether the block's checksum holds and its type is `type`.
bool isObject(const uint8_t *block, std::size_t size, uint32_t type);

// Whether the block carries the container magic "NXSB".
bool hasContainerMagic(const uint8_t *block);

struct ContainerSuperblock {
    uint64_t xid = 0;
    uint32_t blockSize = 0;
    uint64_t blockCount = 0;
    uint8_t uuid[16] = {};
    uint64_t nextXid = 0;
    uint32_t descriptorBlocks = 0; // the area's length, its top bit cleared
    bool descriptorTree = false;   // the area is a tree, not contiguous blocks
    uint64_t descriptorBase = 0;
    uint64_t objectMap = 0;        // physical block of the container's object map
    std::vector<uint64_t> volumes; // virtual oids of the volume superblocks
};

// The fields of a container superblock of `size` bytes (at least 4096). No
// checksum check; false when the magic is missing or the block size lies
// outside 4096..65536 or is no power of two, or the block count is 0.
bool parseContainerSuperblock(const uint8_t *block, std::size_t size, ContainerSuperblock &out);

// Reads block `number` of the container whole into `bytes` (resized to the
// block size); false when it cannot be read.
using BlockReader = std::function<bool(uint64_t number, std::vector<uint8_t> &bytes)>;

struct Checkpoint {
    uint64_t block = 0; // where its superblock lies
    ContainerSuperblock superblock;
};

// The container superblocks of the checkpoint descriptor area that `first`
// (block 0's copy) names whose checksum and type hold and that belong to the
// same container (its identifier and block size), each transaction once,
// newest first. Blocks outside the container are not read.
std::vector<Checkpoint> checkpoints(const ContainerSuperblock &first, const BlockReader &read);

struct VolumeSuperblock {
    uint64_t xid = 0;
    uint64_t objectMap = 0; // physical block of the volume's object map
    uint64_t rootTree = 0;  // virtual oid of the file-system tree's root
    uint64_t fileCount = 0;
    std::string name;
};
// False when the checksum, the type or the magic "APSB" do not hold.
bool parseVolumeSuperblock(const uint8_t *block, std::size_t size, VolumeSuperblock &out);

// One key/value pair of a B-tree node, both inside the node's block.
struct Entry {
    const uint8_t *key = nullptr;
    std::size_t keyLength = 0;
    const uint8_t *value = nullptr;
    std::size_t valueLength = 0;
};

struct Node {
    static constexpr uint16_t FlagRoot = 1;
    static constexpr uint16_t FlagLeaf = 2;
    static constexpr uint16_t FlagFixed = 4;
    uint16_t flags = 0;
    uint16_t level = 0;         // 0: a leaf
    uint32_t count = 0;         // the entries the node claims
    std::vector<Entry> entries; // those that fit the node
};

// Reads the table of contents of the node in `block`; entries whose key or
// value leaves the node are skipped. False when the block is no B-tree node
// object or the table does not fit. A root node keeps 40 bytes of tree
// information at its end. No checksum check.
bool parseNode(const uint8_t *block, std::size_t size, Node &node);

// Bounds of one walk: nodes are read once each, at most `maxNodes` of them,
// at most `maxDepth` levels deep.
struct WalkLimits {
    int maxDepth = 16;
    int64_t maxNodes = int64_t(1) << 20;
};

// Virtual oid -> physical block of an object map at one transaction.
class ObjectMap {
public:
    // Reads the object map at physical block `block` and keeps, for each
    // oid, the newest mapping not newer than `xid`. False when the map
    // object is unreadable or damaged; a damaged node of its tree loses only
    // its entries. `onNode` (may be null) sees the block of each tree node.
    bool load(const BlockReader &read, uint64_t block, uint64_t xid,
              const std::function<void(uint64_t block)> &onNode = nullptr,
              const WalkLimits &limits = {});
    // 0 when the oid is not mapped.
    uint64_t lookup(uint64_t oid) const;
    std::size_t size() const { return m_blocks.size(); }

private:
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> m_blocks; // oid: (xid, block)
};

// Walks the B-tree whose root is `root`: a physical block, or with `omap` a
// virtual oid resolved through it (as are child links). Each node must have a
// valid checksum, a node type and the `subtype`; a node that fails, a loop,
// or a node beyond the limits is skipped with its subtree. `onNode` (may be
// null) sees each node read and its block; `onLeaf` each entry of each leaf.
// `known` (may be null) is asked first about each block: when it returns
// true, the caller already holds what that node gives, and it is not read.
// Returns the number of nodes read.
struct TreeVisitor {
    std::function<void(uint64_t block, const Node &node)> onNode;
    std::function<void(const Entry &entry)> onLeaf;
    std::function<bool(uint64_t block)> known = nullptr;
};
int64_t walkTree(const BlockReader &read, uint64_t root, uint32_t subtype, const ObjectMap *omap,
                 const TreeVisitor &visitor, const WalkLimits &limits = {});

// A file-system record's key header: object id and record type.
struct RecordHeader {
    uint64_t oid = 0;
    int type = 0;
};
// False when the key is shorter than 8 bytes.
bool recordHeader(const Entry &entry, RecordHeader &out);

// Where a record belongs: the volume (its virtual oid in the container) and
// the object id inside it. Object ids repeat across volumes.
struct RecordKey {
    uint64_t volume = 0;
    uint64_t oid = 0;
    auto operator<=>(const RecordKey &) const = default;
};

struct Inode {
    uint64_t parent = 0;
    uint64_t stream = 0; // the private id that the data stream's extents carry
    int64_t created = 0; // nanoseconds since 1970
    int64_t modified = 0;
    int64_t changed = 0;
    int64_t accessed = 0;
    uint16_t mode = 0;
    std::string name; // from the name field, as stored up to its NUL
    int64_t size = 0; // of the data stream
    bool isDirectory() const { return (mode & 0xF000) == 0x4000; }
    bool isRegular() const { return (mode & 0xF000) == 0x8000; }
};
// An inode value of at least 92 bytes; its extended fields (a count, the
// used size, the field headers, then each field's data aligned to 8 bytes)
// are read as far as they fit.
bool parseInode(const Entry &entry, Inode &out);

struct DirectoryRecord {
    uint64_t parent = 0; // the key's oid: the folder holding the entry
    uint64_t id = 0;     // the inode it names
    int kind = 0;        // the entry's type, as a mode's format bits
    std::string name;    // up to its NUL
};
// A hashed folder-entry key with a name that fits, and a value of at least
// 18 bytes.
bool parseDirectoryRecord(const Entry &entry, DirectoryRecord &out);

struct FileExtent {
    uint64_t stream = 0;  // the key's oid
    uint64_t logical = 0; // byte offset in the stream
    uint64_t length = 0;  // bytes
    uint64_t block = 0;   // the first physical block; 0 marks a hole
};
bool parseFileExtent(const Entry &entry, FileExtent &out);

} // namespace apfs
