#include "detectors/apfsrecord.h"

#include "bytes.h"
#include "detectors/fsrecords.h"
#include "runstate.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace qzr {

namespace {

constexpr FileType ApfsTypes[] = {{"APFS Record", "apfs"}};
constexpr uint32_t MinBlockSize = 4096;
constexpr uint32_t MaxBlockSize = 65536;
constexpr int MaxVolumes = 100;
constexpr int MaxTreeDepth = 16;
constexpr int64_t MaxTreeNodes = 1 << 20;
constexpr uint32_t ObjectOmap = 0x0B;
constexpr uint32_t ObjectBtreeRoot = 0x02;
constexpr uint32_t ObjectBtreeNode = 0x03;
constexpr uint32_t SubtypeFsTree = 0x0E;
constexpr uint16_t NodeLeaf = 2;
constexpr uint16_t NodeFixed = 4;
constexpr int RecordInode = 3;
constexpr int RecordExtent = 8;
constexpr int RecordDirectory = 9;
constexpr int DirectoryFolder = 4;
constexpr int DirectoryFile = 8;
constexpr int DirectoryLink = 10;
constexpr uint8_t ExtendedName = 4;
constexpr uint8_t ExtendedDataStream = 8;
constexpr std::size_t MaxNameBytes = 260;
constexpr int64_t RootParent = 1; // the parent of a volume's root folders

// One key/value pair of a B-tree node, both inside the node's block.
struct Entry {
    const uint8_t *key;
    std::size_t keyLength;
    const uint8_t *value;
    std::size_t valueLength;
};

struct Node {
    uint16_t flags = 0;
    uint16_t level = 0;
    std::vector<Entry> entries;
};

// Reads the table of contents of the node in `block`; false when any offset
// leaves the block.
bool parseNode(const std::vector<uint8_t> &block, Node &node) {
    const uint8_t *p = block.data();
    const uint32_t type = le32(p + 24) & 0xFFFF;
    if (type != ObjectBtreeRoot && type != ObjectBtreeNode)
        return false;
    node.flags = le16(p + 32);
    node.level = le16(p + 34);
    const uint32_t count = le32(p + 36);
    const std::size_t tableOffset = 56 + le16(p + 40);
    const std::size_t tableLength = le16(p + 42);
    const std::size_t keysStart = tableOffset + tableLength;
    // A root node keeps 40 bytes of tree information at its end.
    const std::size_t valuesEnd = block.size() - ((node.flags & 1) ? 40 : 0);
    const bool fixed = node.flags & NodeFixed;
    const std::size_t tocEntry = fixed ? 4 : 8;
    if (keysStart > valuesEnd || count > tableLength / tocEntry)
        return false;
    node.entries.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *toc = p + tableOffset + i * tocEntry;
        const std::size_t keyOffset = le16(toc);
        const std::size_t keyLength = fixed ? 16 : le16(toc + 2);
        const std::size_t valueOffset = le16(toc + (fixed ? 2 : 4));
        const std::size_t valueLength = fixed ? (node.level > 0 ? 8 : 16) : le16(toc + 6);
        if (keysStart + keyOffset + keyLength > valuesEnd || valueOffset > valuesEnd ||
            valueOffset < valueLength || valuesEnd - valueOffset < keysStart)
            continue;
        node.entries.push_back(
            {p + keysStart + keyOffset, keyLength, p + valuesEnd - valueOffset, valueLength});
    }
    return true;
}

struct InodeInfo {
    int64_t parent = 0;
    int64_t streamId = 0;
    int64_t created = 0;
    int64_t modified = 0;
    int64_t accessed = 0;
    int64_t size = 0;
    int kind = 0;     // as a folder entry's type: the file mode's format bits
    std::string name; // of the file's first link
};

struct DirectoryEntry {
    int64_t parent;
    int64_t id;
    int type;
    std::string name;
};

// A stored name up to its NUL; empty when it is longer than the limit.
std::string recordName(RunState &run, const uint8_t *bytes, std::size_t length) {
    std::string name(reinterpret_cast<const char *>(bytes), length);
    name.resize(std::strlen(name.c_str()));
    if (name.size() > MaxNameBytes) {
        run.log.debug("Name > MAX_FILENAME");
        name.clear();
    }
    return name;
}

class ContainerParser {
public:
    ContainerParser(RunState &run, ApfsContainer &container)
        : m_run(run)
        , m_container(container) {}

    // The current trees from the container superblock; returns the end of
    // the checkpoint area.
    int64_t parse(const uint8_t *superblock);
    // Replaces the container's deleted records with those of its orphan
    // nodes that the current trees no longer hold.
    void parseOrphans();

private:
    bool readBlock(int64_t block, std::vector<uint8_t> &out);
    void readOmap(int64_t omapBlock, std::map<int64_t, int64_t> &map);
    void walkTree(int64_t block, const std::map<int64_t, int64_t> *virtualMap, int depth,
                  const std::function<void(const Entry &)> &leaf);
    void readVolume(int64_t block);
    void readFsRecord(const Entry &entry);
    void chooseOrphanEntries();
    void addRecords();
    void addFile(FoundFile file, const InodeInfo *inode);

    RunState &m_run;
    ApfsContainer &m_container;
    bool m_orphans = false;   // reading older node copies
    std::set<int32_t> m_live; // ids of the current trees, while reading orphans
    int64_t m_nodes = 0;
    std::map<int64_t, InodeInfo> m_inodes;
    std::vector<DirectoryEntry> m_entries;
    std::map<int64_t, std::pair<int64_t, int64_t>> m_firstExtents; // stream id: (logical, block)
};

bool ContainerParser::readBlock(int64_t block, std::vector<uint8_t> &out) {
    const int64_t size = m_container.blockSize;
    if (block <= 0 || block >= m_container.blockCount ||
        block >= (m_run.device.size() - m_container.start) / size)
        return false;
    const int64_t offset = m_container.start + block * size;
    out.resize(std::size_t(size));
    return m_run.device.seek(offset) && m_run.device.read(out.data(), size, m_run.log) == size;
}

// Walks a B-tree from `block`. Child links of a virtual tree go through
// `virtualMap`; a physical tree (an object map) links blocks directly.
void ContainerParser::walkTree(int64_t block, const std::map<int64_t, int64_t> *virtualMap,
                               int depth, const std::function<void(const Entry &)> &leaf) {
    std::vector<uint8_t> bytes;
    Node node;
    if (depth > MaxTreeDepth || ++m_nodes > MaxTreeNodes || !readBlock(block, bytes) ||
        !parseNode(bytes, node))
        return;
    m_container.parsedNodes.insert(block);
    m_run.log.debug("nodeType: %d, leafDistance: %d, entryCount: %d", node.flags, node.level,
                    int(node.entries.size()));
    for (const Entry &entry : node.entries) {
        if (node.level == 0) {
            leaf(entry);
            continue;
        }
        if (entry.valueLength < 8)
            continue;
        int64_t child = int64_t(le64(entry.value));
        if (virtualMap) {
            const auto it = virtualMap->find(child);
            if (it == virtualMap->end())
                continue;
            child = it->second;
        }
        walkTree(child, virtualMap, depth + 1, leaf);
    }
}

// Object id to block for the newest transaction of each object.
void ContainerParser::readOmap(int64_t omapBlock, std::map<int64_t, int64_t> &map) {
    std::vector<uint8_t> bytes;
    if (!readBlock(omapBlock, bytes) || (le32(&bytes[24]) & 0xFFFF) != ObjectOmap)
        return;
    std::map<int64_t, int64_t> newest;
    walkTree(int64_t(le64(&bytes[48])), nullptr, 0, [&](const Entry &entry) {
        if (entry.keyLength < 16 || entry.valueLength < 16)
            return;
        const int64_t oid = int64_t(le64(entry.key));
        const int64_t xid = int64_t(le64(entry.key + 8));
        auto [it, added] = newest.emplace(oid, xid);
        if (added || xid >= it->second) {
            it->second = xid;
            map[oid] = int64_t(le64(entry.value + 8));
        }
    });
}

void ContainerParser::readFsRecord(const Entry &entry) {
    if (entry.keyLength < 8)
        return;
    const uint64_t header = le64(entry.key);
    const int64_t id = int64_t(header & 0x0FFFFFFFFFFFFFFF);
    const int type = int(header >> 60);
    if (type == RecordInode && entry.valueLength >= 92) {
        const uint8_t *v = entry.value;
        InodeInfo inode;
        inode.parent = int64_t(le64(v));
        inode.streamId = int64_t(le64(v + 8));
        inode.created = int64_t(le64(v + 16));
        inode.modified = int64_t(le64(v + 24));
        inode.accessed = int64_t(le64(v + 40));
        inode.kind = le16(v + 80) >> 12;
        // Extended fields: a count, the used size, the field headers, then
        // each field's data aligned to 8 bytes.
        if (entry.valueLength >= 96) {
            const std::size_t fields = le16(v + 92);
            std::size_t dataAt = 96 + 4 * fields;
            for (std::size_t i = 0; i < fields && 96 + 4 * (i + 1) <= entry.valueLength; ++i) {
                const uint8_t *field = v + 96 + 4 * i;
                const std::size_t size = le16(field + 2);
                if (dataAt + size > entry.valueLength)
                    break;
                if (field[0] == ExtendedDataStream && size >= 8)
                    inode.size = int64_t(le64(v + dataAt));
                else if (field[0] == ExtendedName)
                    inode.name = recordName(m_run, v + dataAt, size);
                dataAt += (size + 7) / 8 * 8;
            }
        }
        m_inodes[id] = inode;
    } else if (type == RecordDirectory && entry.keyLength >= 12 && entry.valueLength >= 18) {
        const std::size_t length = le32(entry.key + 8) & 0x3FF;
        if (length == 0 || 12 + length > entry.keyLength)
            return;
        std::string name = recordName(m_run, entry.key + 12, length);
        if (name.empty())
            return;
        const int kind = le16(entry.value + 16) & 0x0F;
        m_entries.push_back({id, int64_t(le64(entry.value)), kind, std::move(name)});
    } else if (type == RecordExtent && entry.keyLength >= 16 && entry.valueLength >= 16) {
        const int64_t logical = int64_t(le64(entry.key + 8));
        const int64_t block = int64_t(le64(entry.value + 8));
        m_run.log.debug("Extent -> id -> %d, size -> %lld -> blockNumber -> %lld", int(id),
                        (long long)(le64(entry.value) & 0x00FFFFFFFFFFFFFF), (long long)block);
        if (block <= 0 || block >= m_container.blockCount)
            return;
        // Of equal extents the later one read wins: the newest orphan copy.
        auto it = m_firstExtents.find(id);
        if (it == m_firstExtents.end() || logical <= it->second.first)
            m_firstExtents[id] = {logical, block};
        if (!m_orphans)
            m_container.extents.insert(m_container.start + block * m_container.blockSize);
    }
}

void ContainerParser::readVolume(int64_t block) {
    std::vector<uint8_t> bytes;
    if (!readBlock(block, bytes) || std::memcmp(&bytes[32], "APSB", 4) != 0)
        return;
    std::map<int64_t, int64_t> omap;
    readOmap(int64_t(le64(&bytes[128])), omap);
    const auto root = omap.find(int64_t(le64(&bytes[136])));
    if (root == omap.end())
        return;
    walkTree(root->second, &omap, 0, [&](const Entry &entry) { readFsRecord(entry); });
}

void ContainerParser::addRecords() {
    for (const DirectoryEntry &entry : m_entries) {
        if ((entry.type != DirectoryFolder && entry.type != DirectoryFile &&
             entry.type != DirectoryLink) ||
            entry.parent == RootParent || (m_orphans && m_live.count(int32_t(entry.id))))
            continue;
        FoundFile file;
        file.index = int32_t(entry.id);
        file.parent = int32_t(entry.parent);
        file.setName(entry.name);
        file.volumeStart = m_container.start;
        file.deleted = m_orphans ? 1 : 0;
        const auto found = m_inodes.find(entry.id);
        const InodeInfo *inode = found == m_inodes.end() ? nullptr : &found->second;
        if (inode) {
            file.created = inode->created;
            file.modified = inode->modified;
            file.accessed = inode->accessed;
            file.size = inode->size;
        }
        if (entry.type != DirectoryFolder) {
            addFile(std::move(file), inode);
            continue;
        }
        file.isDirectory = true;
        m_run.log.debug("Folder -> nameLen -> %d, name -> %s", int(file.name.size()),
                        file.name.c_str());
        m_container.folders.emplace(file.index, std::move(file));
    }
}

// The file is recorded at its data, which the raw copy recovers.
void ContainerParser::addFile(FoundFile file, const InodeInfo *inode) {
    const auto extent = inode ? m_firstExtents.find(inode->streamId) : m_firstExtents.end();
    // A deleted file whose data is no longer described cannot be recovered:
    // a copy from anywhere else would be some other file's bytes.
    if (m_orphans && file.size > 0 && extent == m_firstExtents.end())
        return;
    file.pointer = m_container.start;
    if (extent != m_firstExtents.end()) {
        file.pointer += extent->second.second * m_container.blockSize;
        if (m_orphans) {
            // The record supersedes a carved copy of the deleted file's data.
            m_container.extents.insert(file.pointer);
            m_run.signatureFiles.erase(file.pointer);
        }
    }
    file.dataOffset = file.pointer;
    m_run.log.debug("File -> id -> %d, nameLen -> %d, name -> %s, sizeActual -> %ld, "
                    "sizeOnDisk -> %ld",
                    file.index, int(file.name.size()), file.name.c_str(), long(file.size),
                    long(file.size));
    m_container.files.push_back(std::move(file));
}

// Several older copies may hold the same record; the newest (read last) wins.
// A file whose folder entry is lost with its node still has its own name.
void ContainerParser::chooseOrphanEntries() {
    std::set<int64_t> seen;
    std::vector<DirectoryEntry> newest;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (seen.insert(it->id).second)
            newest.push_back(std::move(*it));
    }
    for (const auto &[id, inode] : m_inodes) {
        if (!inode.name.empty() && !seen.count(id))
            newest.push_back({inode.parent, id, inode.kind, inode.name});
    }
    m_entries = std::move(newest);
}

void ContainerParser::parseOrphans() {
    m_orphans = true;
    std::erase_if(m_container.files, [](const FoundFile &file) { return file.deleted != 0; });
    std::erase_if(m_container.folders, [](const auto &entry) { return entry.second.deleted != 0; });
    for (const auto &[id, folder] : m_container.folders)
        m_live.insert(id);
    for (const FoundFile &file : m_container.files)
        m_live.insert(file.index);
    // Oldest transaction first, so that newer copies of a record replace it.
    std::vector<std::pair<uint64_t, int64_t>> nodes;
    std::vector<uint8_t> bytes;
    for (int64_t block : m_container.orphanNodes) {
        if (readBlock(block, bytes))
            nodes.emplace_back(le64(&bytes[16]), block);
    }
    std::sort(nodes.begin(), nodes.end());
    Node node;
    for (const auto &[transaction, block] : nodes) {
        if (!readBlock(block, bytes) || !parseNode(bytes, node) || node.level != 0)
            continue;
        for (const Entry &entry : node.entries)
            readFsRecord(entry);
    }
    chooseOrphanEntries();
    addRecords();
}

// The newest checkpoint superblock of the descriptor area, else block 0.
int64_t ContainerParser::parse(const uint8_t *block0) {
    const int64_t descriptorBase = int64_t(le64(block0 + 112));
    const uint32_t descriptorBlocks = le32(block0 + 104);
    std::vector<uint8_t> latest(block0, block0 + m_container.blockSize);
    std::vector<uint8_t> bytes;
    int checkpoints = 0;
    int64_t latestBlock = 0;
    if (!(descriptorBlocks & 0x80000000u)) {
        for (uint32_t i = 0; i < descriptorBlocks && i < 4096; ++i) {
            if (!readBlock(descriptorBase + i, bytes) || std::memcmp(&bytes[32], "NXSB", 4) != 0)
                continue;
            ++checkpoints;
            m_run.log.debug("nextCSBVersion: %ld, in block: %ld", long(le64(&bytes[96])),
                            long(descriptorBase + i));
            if (le64(&bytes[16]) > le64(&latest[16])) {
                latest = bytes;
                latestBlock = descriptorBase + i;
            }
        }
    }
    m_run.log.debug("latestCSBNumber: %ld", long(latestBlock));
    std::map<int64_t, int64_t> omap;
    readOmap(int64_t(le64(&latest[160])), omap);
    const uint32_t volumes = std::min<uint32_t>(le32(&latest[180]), MaxVolumes);
    for (uint32_t i = 0; i < volumes; ++i) {
        const auto it = omap.find(int64_t(le64(&latest[184 + 8 * i])));
        if (it != omap.end())
            readVolume(it->second);
    }
    addRecords();
    return m_container.start +
           (std::max<int64_t>(descriptorBase, 0) + descriptorBlocks + 1 + checkpoints) *
               m_container.blockSize;
}

void addContainer(RunState &run, DetectorSlot &slot, const Sector &sector) {
    for (const ApfsContainer &known : run.fs.apfs.containers) {
        if (sector.offset >= known.start && sector.offset < known.end)
            return;
    }
    const uint32_t blockSize = le32(sector.data + 36);
    const int64_t blocks = int64_t(le64(sector.data + 40));
    if (blockSize < MinBlockSize || blockSize > MaxBlockSize || (blockSize & (blockSize - 1)) ||
        blocks <= 0 || blocks > run.device.size() / blockSize + 1)
        return;
    std::vector<uint8_t> block0(blockSize);
    if (!run.device.seek(sector.offset) ||
        run.device.read(block0.data(), blockSize, run.log) != blockSize)
        return;
    ApfsContainer container;
    container.start = sector.offset;
    container.blockSize = blockSize;
    container.blockCount = blocks;
    ContainerParser parser(run, container);
    container.end = parser.parse(block0.data());
    slot.counters[0] += int32_t(container.files.size());
    run.fs.apfs.containers.push_back(std::move(container));
}

// A file-system tree leaf of a known container that its current trees do not
// use: an older copy left behind by copy-on-write, which may still hold
// deleted files. It is read again when the scan ends.
void noteOrphanNode(RunState &run, const Sector &sector) {
    for (ApfsContainer &container : run.fs.apfs.containers) {
        if (!container.holdsBlock(sector.offset))
            continue;
        const uint8_t *p = sector.data;
        const uint32_t type = le32(p + 24) & 0xFFFF;
        const uint32_t subtype = le32(p + 28);
        if ((type != ObjectBtreeRoot && type != ObjectBtreeNode) || subtype != SubtypeFsTree)
            return;
        const int64_t block = (sector.offset - container.start) / container.blockSize;
        const uint16_t flags = le16(p + 32), level = le16(p + 34);
        run.log.debug("blockType: %d, contentType: %d", int(type), int(subtype));
        run.log.debug("nodeType: %d, leafDistance: %d, entryCount: %d", flags, level,
                      int(le32(p + 36)));
        if (level != 0 || !(flags & NodeLeaf) || container.parsedNodes.count(block) ||
            sector.available < container.blockSize ||
            le64(p) != apfsChecksum(p, container.blockSize))
            return;
        run.log.debug("leafNodeBlockNumber -> %ld", long(block));
        container.orphanNodes.insert(block);
        return;
    }
}

int detectApfsRecord(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (run.probing || sector.available < 512)
        return 0;
    if (std::memcmp(sector.data + 32, "NXSB", 4) == 0)
        addContainer(run, slot, sector);
    else
        noteOrphanNode(run, sector);
    return 0;
}

void finishApfsRecord(RunState &run, DetectorSlot &slot) {
    const auto deletedFiles = [](const ApfsContainer &container) {
        return int32_t(std::count_if(container.files.begin(), container.files.end(),
                                     [](const FoundFile &file) { return file.deleted != 0; }));
    };
    for (ApfsContainer &container : run.fs.apfs.containers) {
        const int32_t before = deletedFiles(container);
        ContainerParser(run, container).parseOrphans();
        slot.counters[0] += deletedFiles(container) - before;
    }
}

} // namespace

uint64_t apfsChecksum(const uint8_t *block, std::size_t size) {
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

const Detector ApfsRecordDetector{"APFS Record", ApfsTypes, nullptr, detectApfsRecord,
                                  finishApfsRecord};

} // namespace qzr
