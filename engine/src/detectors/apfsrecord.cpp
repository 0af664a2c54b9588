#include "detectors/apfsrecord.h"

#include "detectors/fsrecords.h"
#include "runstate.h"

#include <apfsformat/apfsformat.h>

#include <algorithm>
#include <map>
#include <set>

namespace qzr {

namespace {

constexpr FileType ApfsTypes[] = {{"APFS Record", "apfs"}};
constexpr int DirectoryFolder = 4;
constexpr int DirectoryFile = 8;
constexpr int DirectoryLink = 10;
constexpr std::size_t MaxNameBytes = 260;
constexpr int64_t RootParent = 1; // the parent of a volume's root folders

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

// A stored name; empty when it is longer than the limit.
std::string limitedName(RunState &run, std::string name) {
    if (name.size() > MaxNameBytes) {
        run.log.debug("Name > MAX_FILENAME");
        name.clear();
    }
    return name;
}

// Reads the blocks of one container for the parsers below.
apfs::BlockReader blockReader(RunState &run, const ApfsContainer &container) {
    return [&run, &container](uint64_t block, std::vector<uint8_t> &out) {
        const int64_t size = container.blockSize;
        if (block == 0 || block >= uint64_t(container.blockCount) ||
            int64_t(block) >= (run.device.size() - container.start) / size)
            return false;
        out.resize(std::size_t(size));
        return run.device.seek(container.start + int64_t(block) * size) &&
               run.device.read(out.data(), size, run.log) == size;
    };
}

// The records of one volume: its current tree, or at the end of the scan the
// older copies of its tree leaves.
class VolumeParser {
public:
    VolumeParser(RunState &run, ApfsContainer &volume)
        : m_run(run)
        , m_volume(volume)
        , m_read(blockReader(run, volume)) {}

    // The current tree of the volume superblock at `block`, its object
    // map read at transaction `xid`.
    void parse(uint64_t block, uint64_t xid);
    // Replaces the volume's deleted records with those of its orphan nodes
    // that the current tree no longer holds.
    void parseOrphans();

private:
    void readFsRecord(const apfs::Entry &entry);
    void chooseOrphanEntries();
    void addRecords();
    void addFile(FoundFile file, const InodeInfo *inode);
    void noteNode(uint64_t block, const apfs::Node &node);

    RunState &m_run;
    ApfsContainer &m_volume;
    apfs::BlockReader m_read;
    bool m_orphans = false; // reading older node copies
    // Ids of the current tree, while reading orphans, as the stored records
    // keep them: 32 bits wide.
    std::set<int32_t> m_live;
    std::map<int64_t, InodeInfo> m_inodes;
    std::vector<DirectoryEntry> m_entries;
    std::map<int64_t, std::pair<int64_t, int64_t>> m_firstExtents; // stream id: (logical, block)
};

void VolumeParser::noteNode(uint64_t block, const apfs::Node &node) {
    m_volume.parsedNodes.insert(int64_t(block));
    m_run.log.debug("nodeType: %d, leafDistance: %d, entryCount: %d", node.flags, node.level,
                    int(node.entries.size()));
}

void VolumeParser::readFsRecord(const apfs::Entry &entry) {
    apfs::Inode inode;
    apfs::DirectoryRecord directory;
    apfs::FileExtent extent;
    if (apfs::parseInode(entry, inode)) {
        apfs::RecordHeader header;
        apfs::recordHeader(entry, header);
        m_inodes[int64_t(header.oid)] = {int64_t(inode.parent), int64_t(inode.stream),
                                         inode.created,         inode.modified,
                                         inode.accessed,        inode.size,
                                         inode.mode >> 12,      limitedName(m_run, inode.name)};
    } else if (apfs::parseDirectoryRecord(entry, directory)) {
        std::string name = limitedName(m_run, std::move(directory.name));
        if (name.empty())
            return;
        m_entries.push_back(
            {int64_t(directory.parent), int64_t(directory.id), directory.kind, std::move(name)});
    } else if (apfs::parseFileExtent(entry, extent)) {
        const int64_t id = int64_t(extent.stream);
        const int64_t block = int64_t(extent.block);
        m_run.log.debug("Extent -> id -> %d, size -> %lld -> blockNumber -> %lld", int(id),
                        (long long)extent.length, (long long)block);
        if (block <= 0 || block >= m_volume.blockCount)
            return;
        // Of equal extents the later one read wins: the newest orphan copy.
        auto it = m_firstExtents.find(id);
        if (it == m_firstExtents.end() || int64_t(extent.logical) <= it->second.first)
            m_firstExtents[id] = {int64_t(extent.logical), block};
        if (!m_orphans)
            m_volume.extents.insert(m_volume.start + block * m_volume.blockSize);
    }
}

void VolumeParser::parse(uint64_t block, uint64_t xid) {
    std::vector<uint8_t> bytes;
    apfs::VolumeSuperblock volume;
    if (!m_read(block, bytes) || !apfs::parseVolumeSuperblock(bytes.data(), bytes.size(), volume))
        return;
    apfs::ObjectMap omap;
    omap.load(m_read, volume.objectMap, xid,
              [this](uint64_t node) { m_volume.parsedNodes.insert(int64_t(node)); });
    const apfs::TreeVisitor visitor{
        [this](uint64_t node, const apfs::Node &parsed) { noteNode(node, parsed); },
        [this](const apfs::Entry &entry) { readFsRecord(entry); }};
    apfs::walkTree(m_read, volume.rootTree, apfs::SubtypeFileSystem, &omap, visitor);
    addRecords();
}

void VolumeParser::addRecords() {
    for (const DirectoryEntry &entry : m_entries) {
        if ((entry.type != DirectoryFolder && entry.type != DirectoryFile &&
             entry.type != DirectoryLink) ||
            entry.parent == RootParent || (m_orphans && m_live.count(int32_t(entry.id))))
            continue;
        FoundFile file;
        file.index = int32_t(entry.id);
        file.parent = int32_t(entry.parent);
        file.setName(entry.name);
        file.volumeStart = m_volume.start;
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
        m_volume.folders.emplace(file.index, std::move(file));
    }
}

// The file is recorded at its data, which the raw copy recovers.
void VolumeParser::addFile(FoundFile file, const InodeInfo *inode) {
    const auto extent = inode ? m_firstExtents.find(inode->streamId) : m_firstExtents.end();
    // A file whose data is not described (deleted, or compressed into its
    // attributes) cannot be recovered from a position: a copy from anywhere
    // else, the container's start included, would be some other bytes.
    if (file.size > 0 && extent == m_firstExtents.end())
        return;
    file.pointer = m_volume.start;
    if (extent != m_firstExtents.end()) {
        file.pointer += extent->second.second * m_volume.blockSize;
        if (m_orphans) {
            // The record supersedes a carved copy of the deleted file's data.
            m_volume.extents.insert(file.pointer);
            m_run.signatureFiles.erase(file.pointer);
        }
    }
    file.dataOffset = file.pointer;
    m_run.log.debug("File -> id -> %d, nameLen -> %d, name -> %s, sizeActual -> %ld, "
                    "sizeOnDisk -> %ld",
                    file.index, int(file.name.size()), file.name.c_str(), long(file.size),
                    long(file.size));
    m_volume.files.push_back(std::move(file));
}

// Several older copies may hold the same record; the newest (read last) wins.
// A file whose folder entry is lost with its node still has its own name.
void VolumeParser::chooseOrphanEntries() {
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

void VolumeParser::parseOrphans() {
    m_orphans = true;
    std::erase_if(m_volume.files, [](const FoundFile &file) { return file.deleted != 0; });
    std::erase_if(m_volume.folders, [](const auto &entry) { return entry.second.deleted != 0; });
    for (const auto &[id, folder] : m_volume.folders)
        m_live.insert(id);
    for (const FoundFile &file : m_volume.files)
        m_live.insert(file.index);
    // Oldest transaction first, so that newer copies of a record replace it.
    std::vector<std::pair<uint64_t, int64_t>> nodes;
    std::vector<uint8_t> bytes;
    for (int64_t block : m_volume.orphanNodes) {
        if (m_read(uint64_t(block), bytes))
            nodes.emplace_back(apfs::objectHeader(bytes.data()).xid, block);
    }
    std::sort(nodes.begin(), nodes.end());
    apfs::Node node;
    for (const auto &[transaction, block] : nodes) {
        if (!m_read(uint64_t(block), bytes) || !apfs::parseNode(bytes.data(), bytes.size(), node) ||
            node.level != 0)
            continue;
        for (const apfs::Entry &entry : node.entries)
            readFsRecord(entry);
    }
    chooseOrphanEntries();
    addRecords();
}

// The newest valid checkpoint of the descriptor area, else block 0's copy.
// Each volume of it becomes an entry of its own; a container without a
// readable volume keeps one entry, so that its blocks are still known.
// Returns the entries.
std::vector<ApfsContainer> parseContainer(RunState &run, const ApfsContainer &container,
                                          const apfs::ContainerSuperblock &first) {
    const apfs::BlockReader read = blockReader(run, container);
    const std::vector<apfs::Checkpoint> checkpoints = apfs::checkpoints(first, read);
    for (const apfs::Checkpoint &checkpoint : checkpoints) {
        run.log.debug("nextCSBVersion: %ld, in block: %ld", long(checkpoint.superblock.nextXid),
                      long(checkpoint.block));
    }
    const apfs::Checkpoint latest =
        checkpoints.empty() ? apfs::Checkpoint{0, first} : checkpoints.front();
    run.log.debug("latestCSBNumber: %ld", long(latest.block));
    ApfsContainer shared = container;
    shared.end = container.start + (std::max<int64_t>(int64_t(first.descriptorBase), 0) +
                                    first.descriptorBlocks + 1 + int64_t(checkpoints.size())) *
                                       container.blockSize;
    const uint64_t xid = latest.superblock.xid;
    apfs::ObjectMap omap;
    omap.load(read, latest.superblock.objectMap, xid,
              [&shared](uint64_t node) { shared.parsedNodes.insert(int64_t(node)); });
    std::vector<ApfsContainer> volumes;
    for (uint64_t oid : latest.superblock.volumes) {
        const uint64_t block = omap.lookup(oid);
        if (block == 0)
            continue;
        ApfsContainer volume = shared;
        VolumeParser(run, volume).parse(block, xid);
        volumes.push_back(std::move(volume));
    }
    if (volumes.empty())
        volumes.push_back(std::move(shared));
    return volumes;
}

void addContainer(RunState &run, DetectorSlot &slot, const Sector &sector) {
    for (const ApfsContainer &known : run.fs.apfs.containers) {
        if (sector.offset >= known.start && sector.offset < known.end)
            return;
    }
    const uint32_t blockSize = apfs::le32(sector.data + 36);
    if (blockSize < apfs::MinBlockSize || blockSize > apfs::MaxBlockSize)
        return;
    std::vector<uint8_t> block0(blockSize);
    apfs::ContainerSuperblock first;
    if (!run.device.seek(sector.offset) ||
        run.device.read(block0.data(), blockSize, run.log) != blockSize ||
        !apfs::parseContainerSuperblock(block0.data(), block0.size(), first) ||
        first.blockCount > uint64_t(run.device.size() / first.blockSize + 1))
        return;
    ApfsContainer container;
    container.start = sector.offset;
    container.blockSize = first.blockSize;
    container.blockCount = int64_t(first.blockCount);
    for (ApfsContainer &volume : parseContainer(run, container, first)) {
        slot.counters[0] += int32_t(volume.files.size());
        run.fs.apfs.containers.push_back(std::move(volume));
    }
}

// Whether a volume of the container starting at `start` reads `block` in its
// current tree.
bool isCurrentNode(const RunState &run, int64_t start, int64_t block) {
    return std::any_of(run.fs.apfs.containers.begin(), run.fs.apfs.containers.end(),
                       [&](const ApfsContainer &volume) {
                           return volume.start == start && volume.parsedNodes.count(block);
                       });
}

// A file-system tree leaf of a known container that its current trees do not
// use: an older copy left behind by copy-on-write, which may still hold
// deleted files. It is read again when the scan ends, with the container's
// first volume.
void noteOrphanNode(RunState &run, const Sector &sector) {
    for (ApfsContainer &container : run.fs.apfs.containers) {
        if (!container.holdsBlock(sector.offset))
            continue;
        const uint8_t *p = sector.data;
        const apfs::ObjectHeader header = apfs::objectHeader(p);
        if ((header.type != apfs::TypeBtreeRoot && header.type != apfs::TypeBtreeNode) ||
            header.subtype != apfs::SubtypeFileSystem)
            return;
        const int64_t block = (sector.offset - container.start) / container.blockSize;
        const uint16_t flags = apfs::le16(p + 32), level = apfs::le16(p + 34);
        run.log.debug("blockType: %d, contentType: %d", int(header.type), int(header.subtype));
        run.log.debug("nodeType: %d, leafDistance: %d, entryCount: %d", flags, level,
                      int(apfs::le32(p + 36)));
        if (level != 0 || !(flags & apfs::Node::FlagLeaf) ||
            isCurrentNode(run, container.start, block) || sector.available < container.blockSize ||
            header.checksum != apfs::checksum(p, container.blockSize))
            return;
        run.log.debug("leafNodeBlockNumber -> %ld", long(block));
        container.orphanNodes.insert(block);
        return;
    }
}

int detectApfsRecord(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (run.probing || sector.available < 512)
        return 0;
    if (apfs::hasContainerMagic(sector.data))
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
        VolumeParser(run, container).parseOrphans();
        slot.counters[0] += deletedFiles(container) - before;
    }
}

} // namespace

const Detector ApfsRecordDetector{"APFS Record", ApfsTypes, nullptr, detectApfsRecord,
                                  finishApfsRecord};

} // namespace qzr
