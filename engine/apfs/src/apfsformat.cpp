/*
 * Decodes APFS structures from raw block bytes. The little-endian readers and the Fletcher
 * checksum sit under isObject, which the superblock parsers and the checkpoint scan use as their
 * gate. parseNode turns a node's table of contents into pointers into that node's block. TreeWalk
 * calls parseNode recursively and resolves child links through an ObjectMap when it has one;
 * ObjectMap::load itself walks its own tree without a map. The record parsers then decode the
 * entries a walk hands to onLeaf, and those entries point into a buffer that the next node read
 * overwrites, so a callback must copy what it keeps.
 */
#include "apfsformat/apfsformat.h"

#include <algorithm>
#include <cstring>

namespace apfs {

namespace {

// The object header is 32 bytes, and a node's own header ends at byte 56, where table offsets
// start counting. A root keeps 40 bytes of tree information at its end, and an inode's fixed part
// is 92 bytes.
constexpr std::size_t ObjectHeaderSize = 32;
constexpr std::size_t NodeHeaderSize = 56;
constexpr std::size_t TreeInfoSize = 40;
constexpr std::size_t InodeSize = 92;
constexpr uint8_t FieldName = 4;
constexpr uint8_t FieldDataStream = 8;
// A record key's first 8 bytes keep the oid in the low 60 bits and the record type in the top 4.
// An extent's length field uses only its low 56 bits.
constexpr uint64_t OidMask = 0x0FFFFFFFFFFFFFFF;
constexpr uint64_t LengthMask = 0x00FFFFFFFFFFFFFF;

// Text up to its first NUL.
std::string cString(const uint8_t *bytes, std::size_t length) {
    // Stops at the first NUL or at `length`, so the 7 bytes "Data", NUL, "xx" give "Data".
    const auto *text = reinterpret_cast<const char *>(bytes);
    return std::string(text, std::find(text, text + length, '\0'));
}

} // namespace

// Each value is built byte by byte, so `p` needs no alignment.
uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t *p) {
    return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16;
}
uint64_t le64(const uint8_t *p) {
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

// Sums the 32-bit words from byte 8 on, leaving out the stored checksum, modulo 2^32-1; trailing
// bytes that fill no whole word are ignored. When every word is 0, sum1 = sum2 = 0, so check1 =
// 0xFFFFFFFF, and check2 = 0xFFFFFFFF - (0xFFFFFFFF mod 0xFFFFFFFF) = 0xFFFFFFFF.
uint64_t checksum(const uint8_t *block, std::size_t size) {
    constexpr uint64_t Modulus = 0xFFFFFFFF;
    uint64_t sum1 = 0, sum2 = 0;
    for (std::size_t i = 8; i + 4 <= size; i += 4) {
        sum1 = (sum1 + le32(block + i)) % Modulus;
        sum2 = (sum2 + sum1) % Modulus;
    }
    const uint64_t check1 = Modulus - (sum1 + sum2) % Modulus;
    const uint64_t check2 = Modulus - (sum1 + check1) % Modulus;
    return check2 << 32 | check1;
}

// Reads bytes 0-31 without a size check: the checksum at 0, the oid at 8, the xid at 16, the type
// at 24 with its upper 16 bits masked off, and the subtype at 28. Callers must hold at least 32
// bytes.
ObjectHeader objectHeader(const uint8_t *block) {
    return {le64(block), le64(block + 8), le64(block + 16), le32(block + 24) & 0xFFFF,
            le32(block + 28)};
}

// The size test runs first, so objectHeader never reads a short block, and the full checksum is
// computed only when the type matches.
bool isObject(const uint8_t *block, std::size_t size, uint32_t type) {
    return size >= ObjectHeaderSize && objectHeader(block).type == type &&
           le64(block) == checksum(block, size);
}

bool hasContainerMagic(const uint8_t *block) {
    return std::memcmp(block + 32, "NXSB", 4) == 0;
}

// The volume count is capped at 100, so the oid loop reads no further than byte 984 of a block of
// at least 4096 bytes, and zero oids are dropped. The block size is judged only at the end, so
// `out` is filled even when this returns false.
bool parseContainerSuperblock(const uint8_t *block, std::size_t size, ContainerSuperblock &out) {
    if (size < MinBlockSize || !hasContainerMagic(block))
        return false;
    out = ContainerSuperblock();
    out.xid = le64(block + 16);
    out.blockSize = le32(block + 36);
    out.blockCount = le64(block + 40);
    std::memcpy(out.uuid, block + 72, sizeof out.uuid);
    out.nextXid = le64(block + 96);
    const uint32_t descriptorBlocks = le32(block + 104);
    // The top bit flags a tree-form area: 0x80000008 gives descriptorTree true and 8 blocks.
    out.descriptorTree = descriptorBlocks & 0x80000000u;
    out.descriptorBlocks = descriptorBlocks & 0x7FFFFFFFu;
    out.descriptorBase = le64(block + 112);
    out.objectMap = le64(block + 160);
    const uint32_t volumes = std::min<uint32_t>(le32(block + 180), MaxVolumes);
    for (uint32_t i = 0; i < volumes; ++i) {
        if (const uint64_t oid = le64(block + 184 + 8 * i))
            out.volumes.push_back(oid);
    }
    // bs & (bs - 1) is 0 only for a power of two, so 8192 passes and 12288 fails.
    const uint32_t bs = out.blockSize;
    return bs >= MinBlockSize && bs <= MaxBlockSize && (bs & (bs - 1)) == 0 && out.blockCount > 0;
}

// A tree-form area yields nothing, and at most 4096 area blocks are read. Block 0 and blocks at or
// beyond blockCount are never read. The xid goes into `seen` as the last test, so a rejected block
// claims no xid, and of two valid copies of one xid the first in area order is kept.
std::vector<Checkpoint> checkpoints(const ContainerSuperblock &first, const BlockReader &read) {
    std::vector<Checkpoint> found;
    if (first.descriptorTree)
        return found;
    const uint32_t blocks = std::min(first.descriptorBlocks, MaxDescriptorBlocks);
    std::vector<uint8_t> bytes;
    std::set<uint64_t> seen;
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint64_t number = first.descriptorBase + i;
        Checkpoint checkpoint{number, {}};
        if (number == 0 || number >= first.blockCount || !read(number, bytes) ||
            bytes.size() != first.blockSize ||
            !isObject(bytes.data(), bytes.size(), TypeContainer) ||
            !parseContainerSuperblock(bytes.data(), bytes.size(), checkpoint.superblock) ||
            checkpoint.superblock.blockSize != first.blockSize ||
            std::memcmp(checkpoint.superblock.uuid, first.uuid, sizeof first.uuid) != 0 ||
            !seen.insert(checkpoint.superblock.xid).second)
            continue;
        found.push_back(std::move(checkpoint));
    }
    // The xids are unique after the `seen` filter, so the order is fully determined even though
    // std::sort is not stable.
    std::sort(found.begin(), found.end(), [](const Checkpoint &a, const Checkpoint &b) {
        return a.superblock.xid > b.superblock.xid;
    });
    return found;
}

// Takes the object map at 128, the root tree oid at 136, the file count at 184 and a name of up to
// 256 bytes at 704.
bool parseVolumeSuperblock(const uint8_t *block, std::size_t size, VolumeSuperblock &out) {
    if (size < MinBlockSize || !isObject(block, size, TypeVolume) ||
        std::memcmp(block + 32, "APSB", 4) != 0)
        return false;
    out = VolumeSuperblock();
    out.xid = le64(block + 16);
    out.objectMap = le64(block + 128);
    out.rootTree = le64(block + 136);
    out.fileCount = le64(block + 184);
    out.name = cString(block + 704, 256);
    return true;
}

// Checks no checksum; walkTree checks it before calling here. The table starts 56 bytes in plus
// its stored offset, keys start right after the table, and values are addressed backward from
// valuesEnd. For a 4096-byte root, valuesEnd is 4056. Because count is at most tableLength /
// tocEntry, every table read stays below keysStart.
bool parseNode(const uint8_t *block, std::size_t size, Node &node) {
    if (size < MinBlockSize)
        return false;
    const uint32_t type = objectHeader(block).type;
    if (type != TypeBtreeRoot && type != TypeBtreeNode)
        return false;
    node.flags = le16(block + 32);
    node.level = le16(block + 34);
    node.count = le32(block + 36);
    const std::size_t tableOffset = NodeHeaderSize + le16(block + 40);
    const std::size_t tableLength = le16(block + 42);
    const std::size_t keysStart = tableOffset + tableLength;
    const std::size_t valuesEnd = size - ((node.flags & Node::FlagRoot) ? TreeInfoSize : 0);
    const bool fixed = node.flags & Node::FlagFixed;
    const std::size_t tocEntry = fixed ? 4 : 8;
    if (keysStart > valuesEnd || node.count > tableLength / tocEntry)
        return false;
    node.entries.clear();
    for (uint32_t i = 0; i < node.count; ++i) {
        const uint8_t *toc = block + tableOffset + i * tocEntry;
        const std::size_t keyOffset = le16(toc);
        const std::size_t keyLength = fixed ? 16 : le16(toc + 2);
        const std::size_t valueOffset = le16(toc + (fixed ? 2 : 4));
        const std::size_t valueLength = fixed ? (node.level > 0 ? 8 : 16) : le16(toc + 6);
        // A value lies at valuesEnd - valueOffset and runs for valueLength bytes. With valuesEnd
        // 4056, offset 16 and length 16, it spans bytes 4040-4055; this test keeps it inside
        // keysStart..valuesEnd. A skipped entry leaves `count` unchanged.
        if (keysStart + keyOffset + keyLength > valuesEnd || valueOffset > valuesEnd ||
            valueOffset < valueLength || valuesEnd - valueOffset < keysStart)
            continue;
        node.entries.push_back({block + keysStart + keyOffset, keyLength,
                                block + valuesEnd - valueOffset, valueLength});
    }
    return true;
}

// m_blocks is cleared first, so a failed load leaves an empty map. The tree root at byte 48 of the
// map object is a physical block, so it is walked with no map. The result is true even when the
// walk reads no node.
bool ObjectMap::load(const BlockReader &read, uint64_t block, uint64_t xid,
                     const std::function<void(uint64_t block)> &onNode, const WalkLimits &limits) {
    m_blocks.clear();
    std::vector<uint8_t> bytes;
    if (!read(block, bytes) || !isObject(bytes.data(), bytes.size(), TypeObjectMap))
        return false;
    const auto node = [&onNode](uint64_t number, const Node &) {
        if (onNode)
            onNode(number);
    };
    // A leaf key holds the oid at 0 and its xid at 8, and the physical block is read from value
    // byte 8. If oid 0x404 has versions 5 at block 100 and 9 at block 200, loading at xid 7 keeps
    // block 100. On equal versions, the later entry wins.
    const TreeVisitor visitor{node, [&](const Entry &entry) {
                                  if (entry.keyLength < 16 || entry.valueLength < 16)
                                      return;
                                  const uint64_t oid = le64(entry.key);
                                  const uint64_t version = le64(entry.key + 8);
                                  if (version > xid)
                                      return;
                                  auto [it, added] = m_blocks.try_emplace(oid, version, 0);
                                  if (added || version >= it->second.first)
                                      it->second = {version, le64(entry.value + 8)};
                              }};
    walkTree(read, le64(bytes.data() + 48), SubtypeObjectMap, nullptr, visitor, limits);
    return true;
}

// 0 doubles as "unmapped", and walk treats a block of 0 as no node.
uint64_t ObjectMap::lookup(uint64_t oid) const {
    const auto it = m_blocks.find(oid);
    return it == m_blocks.end() ? 0 : it->second.second;
}

namespace {

// Holds references to the caller's reader and visitor, so it must not outlive the walkTree call
// that builds it.
class TreeWalk {
public:
    TreeWalk(const BlockReader &read, uint32_t subtype, const ObjectMap *omap,
             const TreeVisitor &visitor, const WalkLimits &limits)
        : m_read(read)
        , m_subtype(subtype)
        , m_omap(omap)
        , m_visitor(visitor)
        , m_limits(limits) {}

    // The cheap limit tests run before the read. A block goes into m_seen before `known` and the
    // read, so a block met twice is refused even when its first read failed. The root is depth 0,
    // so the default maxDepth of 16 allows levels 0-16. Whether a node is a leaf is judged by its
    // level, not by FlagLeaf.
    void walk(uint64_t link, int depth) {
        const uint64_t block = m_omap ? m_omap->lookup(link) : link;
        if (block == 0 || depth > m_limits.maxDepth || m_nodes >= m_limits.maxNodes ||
            !m_seen.insert(block).second || (m_visitor.known && m_visitor.known(block)) ||
            !m_read(block, m_bytes) || m_bytes.size() < MinBlockSize ||
            le64(m_bytes.data()) != checksum(m_bytes.data(), m_bytes.size()) ||
            objectHeader(m_bytes.data()).subtype != m_subtype)
            return;
        Node node;
        if (!parseNode(m_bytes.data(), m_bytes.size(), node))
            return;
        ++m_nodes;
        if (m_visitor.onNode)
            m_visitor.onNode(block, node);
        if (node.level == 0) {
            if (m_visitor.onLeaf) {
                for (const Entry &entry : node.entries)
                    m_visitor.onLeaf(entry);
            }
            return;
        }
        // The entries point into the block buffer, which the children reuse.
        std::vector<uint64_t> children;
        // A child link is the first 8 bytes of an index value: a physical block, or a virtual oid
        // when m_omap is set.
        for (const Entry &entry : node.entries) {
            if (entry.valueLength >= 8)
                children.push_back(le64(entry.value));
        }
        // Children are walked depth-first in entry order.
        for (uint64_t child : children)
            walk(child, depth + 1);
    }

    int64_t nodes() const { return m_nodes; }

private:
    const BlockReader &m_read;
    uint32_t m_subtype;
    const ObjectMap *m_omap;
    const TreeVisitor &m_visitor;
    WalkLimits m_limits;
    // One buffer serves every node read in the walk.
    std::vector<uint8_t> m_bytes;
    // Holds physical blocks, so two oids mapped to one block are walked once.
    std::set<uint64_t> m_seen;
    int64_t m_nodes = 0;
};

} // namespace

// Each call builds a fresh TreeWalk, so the seen set and the node count never carry over from one
// walk to the next.
int64_t walkTree(const BlockReader &read, uint64_t root, uint32_t subtype, const ObjectMap *omap,
                 const TreeVisitor &visitor, const WalkLimits &limits) {
    TreeWalk walk(read, subtype, omap, visitor, limits);
    walk.walk(root, 0);
    return walk.nodes();
}

// For example, a header of 0x3000000000000010 gives oid 0x10 and type 3, an inode.
bool recordHeader(const Entry &entry, RecordHeader &out) {
    if (entry.keyLength < 8)
        return false;
    const uint64_t header = le64(entry.key);
    out = {header & OidMask, int(header >> 60)};
    return true;
}

// The extended area holds a field count at 92, then 4-byte field headers from 96 (the type in byte
// 0, the size at byte 2), then each field's data padded to 8 bytes. With 2 fields, data starts at
// 104, and a 5-byte name there pushes the next field to 112. `out` is reset first, so missing
// fields read as empty or 0.
bool parseInode(const Entry &entry, Inode &out) {
    RecordHeader header;
    if (!recordHeader(entry, header) || header.type != RecordInode || entry.valueLength < InodeSize)
        return false;
    const uint8_t *v = entry.value;
    out = Inode();
    out.parent = le64(v);
    out.stream = le64(v + 8);
    out.created = int64_t(le64(v + 16));
    out.modified = int64_t(le64(v + 24));
    out.changed = int64_t(le64(v + 32));
    out.accessed = int64_t(le64(v + 40));
    out.mode = le16(v + 80);
    if (entry.valueLength < InodeSize + 4)
        return true;
    const std::size_t fields = le16(v + InodeSize);
    const std::size_t headers = InodeSize + 4;
    std::size_t dataAt = headers + 4 * fields;
    for (std::size_t i = 0; i < fields && headers + 4 * (i + 1) <= entry.valueLength; ++i) {
        const uint8_t *field = v + headers + 4 * i;
        const std::size_t size = le16(field + 2);
        if (dataAt + size > entry.valueLength)
            break;
        if (field[0] == FieldDataStream && size >= 8)
            out.size = int64_t(le64(v + dataAt));
        else if (field[0] == FieldName)
            out.name = cString(v + dataAt, size);
        dataAt += (size + 7) / 8 * 8;
    }
    return true;
}

// The key's 32-bit field at byte 8 keeps the name length in its low 10 bits: 0x8F2A0006 gives 6.
// The kind is the low 4 bits of the value's u16 at byte 16.
bool parseDirectoryRecord(const Entry &entry, DirectoryRecord &out) {
    RecordHeader header;
    if (!recordHeader(entry, header) || header.type != RecordDirectory || entry.keyLength < 12 ||
        entry.valueLength < 18)
        return false;
    const std::size_t length = le32(entry.key + 8) & 0x3FF;
    if (length == 0 || 12 + length > entry.keyLength)
        return false;
    out = {header.oid, le64(entry.value), le16(entry.value + 16) & 0x0F,
           cString(entry.key + 12, length)};
    return true;
}

// The key holds the logical offset at byte 8; the value holds the masked length at 0 and the
// physical block at 8.
bool parseFileExtent(const Entry &entry, FileExtent &out) {
    RecordHeader header;
    if (!recordHeader(entry, header) || header.type != RecordFileExtent || entry.keyLength < 16 ||
        entry.valueLength < 16)
        return false;
    out = {header.oid, le64(entry.key + 8), le64(entry.value) & LengthMask, le64(entry.value + 8)};
    return true;
}

} // namespace apfs
