/*
 * Finds where an HFS+ or HFSX file's data lies on the volume, starting from the volume byte offset
 * of its catalogue record. Volume::open parses the volume header and builds a Fork for the
 * extents-overflow file from its inline extents, then opens that fork as a BTree. It then extends
 * the catalogue's fork from the overflow tree until the fork reports complete, and opens the
 * catalogue BTree. hfsFileExtents maps the record offset back to a catalogue leaf and record,
 * completes that file's data fork the same way, and returns its byte runs. Forks translate between
 * fork and volume offsets through their extent lists, and BTree reads its nodes through its fork.
 */
#include "hfsformat/hfsformat.h"

#include <fstext/utf8.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <tuple>

namespace hfs {

namespace {

constexpr uint16_t SignaturePlus = 0x482B; // "H+"
constexpr uint16_t SignatureX = 0x4858;    // "HX"
// The header record starts right after the node descriptor of node 0.
constexpr std::size_t HeaderRecordOffset = NodeDescriptorSize;
constexpr std::size_t HeaderRecordSize = 106;
constexpr std::size_t CatalogKeyMinLength = 6; // parent id and name length
constexpr std::size_t OverflowKeyLength = 10;
// This is a 2-byte key length, the 10-byte key, and 8 bytes (start block and count) for each
// extent; with eight extents that is 2 + 10 + 64 = 76 bytes.
constexpr std::size_t OverflowRecordSize = 2 + OverflowKeyLength + 8 * ExtentsPerRecord;
// Index nodes above the leaves: a deeper descent is a loop.
constexpr int MaxTreeDepth = 16;

// Stores the text only when the caller passed somewhere to put it, and always returns false so
// callers can write `return refuse(...)`.
bool refuse(std::string *reason, std::string text) {
    if (reason)
        *reason = std::move(text);
    return false;
}

std::string hex(uint32_t value) {
    char text[16];
    // Prints at least four uppercase hex digits, so 0x482B gives "0x482B"; the widest 32-bit value
    // still fits the buffer.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

bool isPowerOfTwo(uint64_t value) {
    // value & (value - 1) clears the lowest set bit, so the result is zero only when exactly one
    // bit was set: 0x1000 & 0x0FFF = 0. Zero is excluded separately.
    return value != 0 && (value & (value - 1)) == 0;
}

// Each extent is 8 bytes: a big-endian start block, then a block count.
std::array<Extent, ExtentsPerRecord> parseExtents(const uint8_t *p) {
    std::array<Extent, ExtentsPerRecord> extents;
    for (std::size_t i = 0; i < ExtentsPerRecord; ++i)
        extents[i] = {be32(p + 8 * i), be32(p + 8 * i + 4)};
    return extents;
}

// An extents-overflow key: which fork, of which file, from which block.
struct OverflowKey {
    uint8_t forkType = 0;
    uint32_t fileId = 0;
    uint32_t startBlock = 0;

    // Orders by file id, then fork type, then start block; both the descent and the leaf scan
    // compare keys in this order.
    auto tie() const { return std::tuple(fileId, forkType, startBlock); }
};

bool parseOverflowKey(const Record &record, OverflowKey &key) {
    // The key layout is a 2-byte key length, the fork type at 2, the file id at 4 and the start
    // block at 8; byte 3 is not read.
    if (record.length < 2 + OverflowKeyLength || be16(record.bytes) < OverflowKeyLength)
        return false;
    key = {record.bytes[2], be32(record.bytes + 4), be32(record.bytes + 8)};
    return true;
}

// The child node an index record points to; false when it does not fit.
bool indexChild(const Record &record, uint32_t &child) {
    if (record.length < 2)
        return false;
    // The child number follows the key; for example, a key length of 10 puts it at byte 12, so the
    // record needs at least 16 bytes.
    const std::size_t at = 2 + std::size_t(be16(record.bytes));
    if (at + 4 > record.length)
        return false;
    child = be32(record.bytes + at);
    return true;
}

// Descends the overflow tree to the leaf that would hold `key`.
bool findOverflowLeaf(const BTree &tree, const OverflowKey &key, Node &node) {
    // Each pass reads one node, starting from the root. After MaxTreeDepth index levels without
    // reaching a leaf, the search gives up.
    uint32_t number = tree.header().root;
    for (int depth = 0; depth < MaxTreeDepth; ++depth) {
        if (!tree.readNode(number, node))
            return false;
        if (node.descriptor.kind == LeafNode)
            return true;
        // A header or map node, or an index node with no records, ends the search as a failure.
        if (node.descriptor.kind != IndexNode || node.records.empty())
            return false;
        // The last record whose key is not above the one sought, else the first.
        uint32_t child = 0;
        // Starting from the first record's child means that a key below every index key still
        // descends to the leftmost child.
        if (!indexChild(node.records.front(), child))
            return false;
        for (const Record &record : node.records) {
            OverflowKey at;
            uint32_t next = 0;
            if (!parseOverflowKey(record, at) || !indexChild(record, next))
                return false;
            // For example, seeking start block 150 among index keys at blocks 0, 100 and 200 stops
            // at 200 and descends into the child of 100.
            if (at.tie() > key.tie())
                break;
            child = next;
        }
        number = child;
    }
    return false;
}

} // namespace

// The fork data is a logical size (8 bytes) at 0, the total blocks at 12 and the extents at 16;
// bytes 8 to 11 are not read.
ForkData parseForkData(const uint8_t *p) {
    ForkData fork;
    fork.logicalSize = be64(p);
    fork.totalBlocks = be32(p + 12);
    fork.extents = parseExtents(p + 16);
    return fork;
}

bool parseVolumeHeader(const uint8_t *p, VolumeHeader &header, std::string *reason) {
    // The signature and version pair is checked before any other field, so a block that is not a
    // volume header is refused first.
    const uint16_t signature = be16(p);
    const uint16_t version = be16(p + 2);
    if (!((signature == SignaturePlus && version == 4) ||
          (signature == SignatureX && version == 5)))
        return refuse(reason, "signature " + hex(signature) + " version " +
                                  std::to_string(version) + ": want H+ 4 or HX 5");
    header.hfsx = signature == SignatureX;
    header.createDate = be32(p + 16);
    header.blockSize = be32(p + 40);
    header.totalBlocks = be32(p + 44);
    header.freeBlocks = be32(p + 48);
    std::copy(p + 80, p + 112, header.finderInfo.begin());
    // The extents-overflow and catalogue fork data sit at fixed offsets 192 and 272 of the header.
    header.extentsFile = parseForkData(p + 192);
    header.catalogFile = parseForkData(p + 272);
    if (!isPowerOfTwo(header.blockSize) || header.blockSize < MinBlockSize ||
        header.blockSize > MaxBlockSize)
        return refuse(reason, "block size " + std::to_string(header.blockSize) +
                                  ": want a power of two from 512 to 1 MiB");
    // A zero total would make every extent fail the bounds check in Fork::append.
    if (header.totalBlocks == 0 || header.freeBlocks > header.totalBlocks)
        return refuse(reason, "free blocks " + std::to_string(header.freeBlocks) +
                                  " of total blocks " + std::to_string(header.totalBlocks));
    if (header.catalogFile.logicalSize == 0)
        return refuse(reason, "catalogue size 0");
    return true;
}

// Checks every extent into `added` and sums in 64 bits before changing anything, so a refused
// append leaves the fork as it was. A zero block count marks the unused slots that end the list.
// For example, start 1000 with count 50 on a 1040-block volume gives 1050 > 1040, so the append is
// refused.
bool Fork::append(const std::array<Extent, ExtentsPerRecord> &extents) {
    std::vector<Extent> added;
    uint64_t blocks = m_blocks;
    for (const Extent &extent : extents) {
        if (extent.blockCount == 0)
            break;
        if (uint64_t(extent.startBlock) + extent.blockCount > m_volumeBlocks)
            return false;
        blocks += extent.blockCount;
        added.push_back(extent);
    }
    // The fork's block count is kept as 32 bits; a sum beyond that is refused rather than wrapped.
    if (blocks > std::numeric_limits<uint32_t>::max())
        return false;
    m_extents.insert(m_extents.end(), added.begin(), added.end());
    m_blocks = uint32_t(blocks);
    return true;
}

// The last run is cut to the logical size. With 4096-byte blocks, a logical size of 10000 and one
// 3-block extent, the result is one run of 10000 bytes, not 12288. Extents past the logical size
// are left out.
std::vector<ByteRun> Fork::runs() const {
    std::vector<ByteRun> runs;
    uint64_t left = m_logicalSize;
    for (const Extent &extent : m_extents) {
        if (left == 0)
            break;
        const uint64_t bytes = std::min<uint64_t>(uint64_t(extent.blockCount) * m_blockSize, left);
        runs.push_back({int64_t(extent.startBlock) * m_blockSize, int64_t(bytes)});
        left -= bytes;
    }
    return runs;
}

// Subtracts each extent's byte size until the offset falls inside one. For extents (100, 2 blocks)
// then (500, 1 block) with 4096-byte blocks, offset 9000 passes the first 8192 bytes and maps to
// 500 * 4096 + 808. Returns -1 beyond the last extent.
int64_t Fork::volumeOffset(uint64_t offset) const {
    for (const Extent &extent : m_extents) {
        const uint64_t bytes = uint64_t(extent.blockCount) * m_blockSize;
        if (offset < bytes)
            return int64_t(extent.startBlock) * m_blockSize + int64_t(offset);
        offset -= bytes;
    }
    return -1;
}

// This is the inverse of volumeOffset: the bytes of all earlier extents plus the position inside
// the extent that holds the volume offset, or -1 when no extent holds it.
int64_t Fork::forkOffset(int64_t volumeOffset) const {
    int64_t before = 0;
    for (const Extent &extent : m_extents) {
        const int64_t start = int64_t(extent.startBlock) * m_blockSize;
        const int64_t bytes = int64_t(extent.blockCount) * m_blockSize;
        if (volumeOffset >= start && volumeOffset < start + bytes)
            return before + (volumeOffset - start);
        before += bytes;
    }
    return -1;
}

// Extents wholly before `offset` only advance extentStart. Every later extent supplies its
// overlapping piece through `read`, in fork order, so a request can span extents. If the extents
// end before `length` bytes are gathered, the read returns false.
bool Fork::read(const ReadFn &read, uint64_t offset, uint8_t *buffer, std::size_t length) const {
    uint64_t extentStart = 0; // the fork offset of the extent at hand
    std::size_t done = 0;
    for (const Extent &extent : m_extents) {
        if (done == length)
            break;
        const uint64_t bytes = uint64_t(extent.blockCount) * m_blockSize;
        const uint64_t at = offset + done;
        if (at < extentStart + bytes) {
            const uint64_t inExtent = at - extentStart;
            const std::size_t piece =
                std::size_t(std::min<uint64_t>(bytes - inExtent, length - done));
            if (!read(int64_t(extent.startBlock) * m_blockSize + int64_t(inExtent), buffer + done,
                      piece))
                return false;
            done += piece;
        }
        extentStart += bytes;
    }
    return done == length;
}

bool parseBTreeHeader(const uint8_t *node, std::size_t length, BTreeHeader &header,
                      std::string *reason) {
    // Only the first MinNodeSize bytes are needed, because the header record fits in any node
    // size.
    if (length < HeaderRecordOffset + HeaderRecordSize)
        return refuse(reason, "header node of " + std::to_string(length) + " bytes");
    const NodeDescriptor descriptor = parseNodeDescriptor(node);
    if (descriptor.kind != HeaderNode)
        return refuse(reason, "node 0 of kind " + std::to_string(descriptor.kind));
    const uint8_t *p = node + HeaderRecordOffset;
    header.depth = be16(p);
    header.root = be32(p + 2);
    header.leafRecords = be32(p + 6);
    header.firstLeaf = be32(p + 10);
    header.lastLeaf = be32(p + 14);
    header.nodeSize = be16(p + 18);
    header.maxKeyLength = be16(p + 20);
    header.totalNodes = be32(p + 22);
    header.freeNodes = be32(p + 26);
    // Being a power of two in 16 bits already caps the node size at 32768, the upper end named in
    // the message.
    if (!isPowerOfTwo(header.nodeSize) || header.nodeSize < MinNodeSize)
        return refuse(reason, "node size " + std::to_string(header.nodeSize) +
                                  ": want a power of two from 512 to 32768");
    if (header.totalNodes == 0 || header.freeNodes > header.totalNodes)
        return refuse(reason, "free nodes " + std::to_string(header.freeNodes) +
                                  " of total nodes " + std::to_string(header.totalNodes));
    return true;
}

NodeDescriptor parseNodeDescriptor(const uint8_t *node) {
    // The fields are the forward link at 0, the backward link at 4, the signed kind at 8, the
    // height at 9 and the record count at 10.
    return {be32(node), be32(node + 4), int8_t(node[8]), node[9], be16(node + 10)};
}

// The offset table grows backward from the node's end: the last two bytes hold record 0's start,
// the two before them record 1's start, and one extra entry gives the free space, which ends the
// last record. In a 512-byte node with 2 records, the table takes 6 bytes from 506 and the entries
// sit at 510, 508 and 506. Starts must increase, begin after the descriptor and end before the
// table.
bool nodeRecords(const uint8_t *node, std::size_t nodeSize, std::vector<Record> &records) {
    records.clear();
    const std::size_t count = be16(node + 10);
    // The table holds one offset per record and the offset of the free space.
    const std::size_t table = 2 * (count + 1);
    if (NodeDescriptorSize + table > nodeSize)
        return false;
    const std::size_t tableStart = nodeSize - table;
    std::size_t start = be16(node + nodeSize - 2);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t end = be16(node + nodeSize - 2 * (i + 2));
        if (start < NodeDescriptorSize || end <= start || end > tableStart)
            return false;
        // The record's offset within the node is kept so that Volume::recordAt can match a record
        // by its position.
        records.push_back({node + start, end - start, uint16_t(start)});
        start = end;
    }
    return true;
}

bool BTree::open(const ReadFn &read, const Fork &fork, std::string *reason) {
    m_read = read;
    m_fork = fork;
    // The node size is unknown until the header is parsed, so only the smallest node size is read.
    uint8_t first[MinNodeSize];
    if (!fork.read(read, 0, first, sizeof first))
        return refuse(reason, "header node unreadable");
    if (!parseBTreeHeader(first, sizeof first, m_header, reason))
        return false;
    // Capping the count at what the fork holds stops readNode from going past the fork even when
    // the header claims more nodes; a 1 MiB fork with 4096-byte nodes allows 256 of them.
    m_nodeCount =
        uint32_t(std::min<uint64_t>(m_header.totalNodes, fork.logicalSize() / m_header.nodeSize));
    if (m_nodeCount == 0)
        return refuse(reason, "fork of " + std::to_string(fork.logicalSize()) +
                                  " bytes holds no node of " + std::to_string(m_header.nodeSize));
    return true;
}

bool BTree::readNode(uint32_t number, Node &node) const {
    if (number >= m_nodeCount)
        return false;
    node.number = number;
    node.bytes.resize(m_header.nodeSize);
    if (!m_fork.read(m_read, uint64_t(number) * m_header.nodeSize, node.bytes.data(),
                     node.bytes.size()))
        return false;
    node.descriptor = parseNodeDescriptor(node.bytes.data());
    return nodeRecords(node.bytes.data(), node.bytes.size(), node.records);
}

int64_t BTree::volumeOffset(uint32_t number, uint32_t offset) const {
    return m_fork.volumeOffset(uint64_t(number) * m_header.nodeSize + offset);
}

// Goes from a volume offset to a fork offset, then splits it by node size: with 4096-byte nodes,
// fork offset 9000 is node 2 at offset 808.
bool BTree::nodeAt(int64_t volumeOffset, uint32_t &number, uint32_t &offset) const {
    const int64_t at = m_fork.forkOffset(volumeOffset);
    if (at < 0 || uint64_t(at) / m_header.nodeSize >= m_nodeCount)
        return false;
    number = uint32_t(uint64_t(at) / m_header.nodeSize);
    offset = uint32_t(uint64_t(at) % m_header.nodeSize);
    return true;
}

LeafChain::LeafChain(const BTree &tree)
    : m_tree(tree)
    , m_seen(tree.nodeCount(), false)
    , m_next(tree.header().firstLeaf) {
    // A first-leaf link of 0 means there are no leaves, so next() returns false at once.
    if (m_next == 0)
        m_end = Complete; // an empty tree
}

// The checks run in this order and `why` records the first one that fails. A node is marked seen
// only after it proves to be a leaf. The marks are shared by the forward and backward walks, so
// the backward walk stops at any leaf the forward walk already took.
bool LeafChain::visit(uint32_t number, Node &node, End &why) {
    if (number >= m_tree.nodeCount())
        why = OutOfRange;
    else if (m_seen[number])
        why = Loop;
    else if (!m_tree.readNode(number, node))
        why = Unreadable;
    else if (node.descriptor.kind != LeafNode)
        why = NotLeaf;
    else {
        m_seen[number] = true;
        ++m_visited;
        return true;
    }
    return false;
}

// Follows forward links first. At the first failure, the cause stays in m_end and the walk
// restarts from the last leaf along backward links, reaching leaves beyond a broken link. The
// backward walk ends at a 0 link, a leaf already seen or any failure; m_back is then cleared so
// every later call returns false.
bool LeafChain::next(Node &node) {
    if (m_end == Walking) {
        if (visit(m_next, node, m_end)) {
            m_next = node.descriptor.forward;
            if (m_next == 0)
                m_end = Complete;
            return true;
        }
        m_back = m_tree.header().lastLeaf;
    }
    End why = Walking;
    if (m_end == Complete || m_back == 0 || !visit(m_back, node, why)) {
        m_back = 0;
        return false;
    }
    m_back = node.descriptor.backward;
    return true;
}

// The key is a 2-byte key length, the parent id (4 bytes), the name length in UTF-16 units (2
// bytes), then the big-endian units. The data starts at the next even offset after the key: a key
// length of 11 gives 13, which becomes 14.
bool parseCatalogRecord(const uint8_t *record, std::size_t length, CatalogRecord &out) {
    if (length < 2 + CatalogKeyMinLength)
        return false;
    const std::size_t keyLength = be16(record);
    const std::size_t units = be16(record + 6);
    std::size_t dataAt = 2 + keyLength;
    dataAt += dataAt % 2; // records start on even offsets
    // The name must fit inside the key, and the data must hold at least its 2-byte type.
    if (keyLength < CatalogKeyMinLength || units > MaxNameLength ||
        CatalogKeyMinLength + 2 * units > keyLength || dataAt + 2 > length)
        return false;
    const uint8_t *data = record + dataAt;
    const std::size_t dataLength = length - dataAt;
    const uint16_t type = be16(data);
    if (!(type == FolderRecord && dataLength >= FolderRecordSize) &&
        !(type == FileRecord && dataLength >= FileRecordSize))
        return false;
    out.type = RecordType(type);
    out.parent = be32(record + 2);
    out.name.resize(units);
    for (std::size_t i = 0; i < units; ++i)
        out.name[i] = char16_t(be16(record + 8 + 2 * i));
    out.flags = be16(data + 2);
    out.id = be32(data + 8);
    out.createDate = be32(data + 12);
    out.contentModDate = be32(data + 16);
    out.accessDate = be32(data + 24);
    // Folder records get an empty ForkData.
    out.dataFork = type == FileRecord ? parseForkData(data + DataForkOffset) : ForkData();
    return true;
}

// Joins surrogate pairs, so D83D DE00 becomes 0x1F600; lone surrogates become U+FFFD; '/' becomes
// ':' and control characters become '^'.
std::string displayName(const std::u16string &name) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        uint32_t c = name[i];
        const bool high = c >= 0xD800 && c < 0xDC00;
        if (high && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        else if (c == '/')
            c = ':';
        else if (c < 0x20)
            c = '^';
        fstext::appendUtf8(text, c);
    }
    return text;
}

bool addOverflowExtents(const BTree &overflow, uint32_t fileId, ForkType type, Fork &fork) {
    // Overflow records are keyed by the first fork block they cover, so the search uses the number
    // of blocks the fork already has.
    const OverflowKey wanted{type, fileId, fork.blocks()};
    Node node;
    if (!findOverflowLeaf(overflow, wanted, node))
        return false;
    // Marks the leaves already scanned so a forward link that loops back ends the walk as a
    // failure.
    std::vector<bool> seen(overflow.nodeCount(), false);
    while (!fork.complete()) {
        seen[node.number] = true;
        for (const Record &record : node.records) {
            OverflowKey key;
            if (!parseOverflowKey(record, key))
                return false;
            // The found leaf can begin with smaller keys, since the descent picks the last index
            // key not above the one sought.
            if (key.tie() < wanted.tie())
                continue;
            // Keys are sorted: the next record must continue the fork where it stands.
            if (key.fileId != fileId || key.forkType != type || key.startBlock != fork.blocks() ||
                record.length < OverflowRecordSize ||
                !fork.append(parseExtents(record.bytes + 2 + OverflowKeyLength)))
                return false;
            if (fork.complete())
                return true;
        }
        const uint32_t next = node.descriptor.forward;
        // The walk fails when the chain ends, loops or leaves the leaves before the fork is
        // complete.
        if (next == 0 || next >= overflow.nodeCount() || seen[next] ||
            !overflow.readNode(next, node) || node.descriptor.kind != LeafNode)
            return false;
    }
    return true;
}

bool Volume::open(std::string *reason) {
    uint8_t bytes[VolumeHeaderSize];
    if (!m_read(VolumeHeaderOffset, bytes, sizeof bytes))
        return refuse(reason, "volume header unreadable");
    if (!parseVolumeHeader(bytes, m_header, reason))
        return false;
    // The overflow file's own extents never overflow.
    const ForkData &extents = m_header.extentsFile;
    // The overflow tree is opened before the catalogue, because the catalogue fork may need
    // overflow extents.
    Fork overflowFork(extents.logicalSize, m_header.blockSize, m_header.totalBlocks);
    // A logical size of 0 means the volume has no overflow tree; any fork then has to complete
    // from its inline extents.
    m_hasOverflow = extents.logicalSize > 0;
    if (m_hasOverflow && (!overflowFork.append(extents.extents) || !overflowFork.complete()))
        return refuse(reason, "extents-overflow file beyond its extents or the volume");
    if (m_hasOverflow && !m_overflow.open(m_read, overflowFork, reason))
        return false;
    Fork catalogFork;
    if (!completeFork(m_header.catalogFile, CatalogFileId, DataFork, catalogFork, reason))
        return false;
    return m_catalog.open(m_read, catalogFork, reason);
}

bool Volume::completeFork(const ForkData &data, uint32_t fileId, ForkType type, Fork &fork,
                          std::string *reason) const {
    // Replaces whatever `fork` held, so the same Fork object can be passed again.
    fork = Fork(data.logicalSize, m_header.blockSize, m_header.totalBlocks);
    if (!fork.append(data.extents))
        return refuse(reason, "extent beyond the volume's " + std::to_string(m_header.totalBlocks) +
                                  " blocks");
    if (fork.complete())
        return true;
    if (!m_hasOverflow || !addOverflowExtents(m_overflow, fileId, type, fork))
        return refuse(reason,
                      "extents beyond the first eight missing for file " + std::to_string(fileId));
    return true;
}

bool Volume::recordAt(int64_t volumeOffset, CatalogRecord &record) const {
    uint32_t number = 0;
    uint32_t offset = 0;
    Node node;
    // The offset must land in a leaf node of the catalogue tree.
    if (!m_catalog.nodeAt(volumeOffset, number, offset) || !m_catalog.readNode(number, node) ||
        node.descriptor.kind != LeafNode)
        return false;
    // Only a record that starts exactly at the offset counts; an offset inside a record finds
    // nothing.
    const auto found = std::find_if(node.records.begin(), node.records.end(),
                                    [offset](const Record &r) { return r.offset == offset; });
    return found != node.records.end() && parseCatalogRecord(found->bytes, found->length, record);
}

bool hfsFileExtents(const ReadFn &read, int64_t recordOffset, int64_t &size,
                    std::vector<ByteRun> &runs, std::string *reason) {
    // Each call opens the volume afresh: header, overflow tree and catalogue.
    Volume volume(read);
    CatalogRecord record;
    Fork fork;
    if (!volume.open(reason))
        return false;
    // A folder record at the offset is refused like a missing one.
    if (!volume.recordAt(recordOffset, record) || record.type != FileRecord)
        return refuse(reason, "no file record at " + std::to_string(recordOffset));
    if (!volume.completeFork(record.dataFork, record.id, DataFork, fork, reason))
        return false;
    size = int64_t(fork.logicalSize());
    runs = fork.runs();
    return true;
}

} // namespace hfs
