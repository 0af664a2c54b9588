/*
 * Finds HFS+ and HFSX volume headers 1024 bytes into a volume, reads the volume's whole catalogue
 * file into memory through its fork extents, and walks the B-tree leaf nodes into folder and file
 * records. Leaves on the chain from the first leaf are read first as live; every other leaf node
 * is then read as left over, so its files are marked deleted unless a live file already had their
 * id. Each volume is kept, even one whose catalogue fails to load, and a later header matching it
 * is ignored. hfsFileExtents reads a file's extents again from its catalogue record alone.
 */
#include "detectors/hfsrecord.h"

#include "bytes.h"
#include "runstate.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace qzr {

namespace {

constexpr FileType HfsTypes[] = {{"HFS+ Record", "hfs"}};
// Catalogues whose logical size is larger are not loaded at all.
constexpr int64_t MaxCatalogueBytes = 256 * 1024 * 1024;
// The limit applies to the name after conversion to UTF-8.
constexpr std::size_t MaxNameBytes = 260;
constexpr uint32_t RootParent = 1; // the parent of the root folder
// The least data a folder or file record must hold for its fields to be read.
constexpr std::size_t FolderRecordSize = 88;
constexpr std::size_t FileRecordSize = 248;
constexpr std::size_t DataForkOffset = 88;

// The volume header fields the detector uses, checked.
struct VolumeHeader {
    bool hfsx = false;
    uint32_t blockSize = 0;
    uint32_t totalBlocks = 0;
    uint32_t createDate = 0;
    const uint8_t *catalogueFork = nullptr; // 80 bytes
    const uint8_t *finderInfo = nullptr;    // 32 bytes
};

bool parseVolumeHeader(const uint8_t *p, VolumeHeader &header) {
    const uint16_t signature = be16(p);
    const uint16_t version = be16(p + 2);
    // Only the HFS+ signature with version 4 or the HFSX one with version 5 passes.
    if (!((signature == 0x482B && version == 4) || (signature == 0x4858 && version == 5)))
        return false;
    header.hfsx = signature == 0x4858;
    header.blockSize = be32(p + 40);
    header.totalBlocks = be32(p + 44);
    const uint32_t freeBlocks = be32(p + 48);
    // The block size must be a multiple of 512 between 512 and 65536, free blocks may not exceed
    // the total, and the catalogue fork's logical size must be nonzero.
    if (header.blockSize < 512 || header.blockSize > 65536 || header.blockSize % 512 != 0 ||
        header.totalBlocks == 0 || freeBlocks > header.totalBlocks || be64(p + 272) == 0)
        return false;
    header.createDate = be32(p + 16);
    header.catalogueFork = p + 272;
    header.finderInfo = p + 80;
    return true;
}

// A fork's extents as device extents, cut to its logical size; false when an
// extent leaves the volume or the device.
bool forkExtents(const uint8_t *fork, int64_t volumeStart, int64_t volumeSize, uint32_t blockSize,
                 int64_t deviceSize, int64_t &size, std::vector<DataRun> &runs) {
    size = int64_t(be64(fork));
    if (size < 0)
        return false;
    runs.clear();
    int64_t left = size;
    // A fork holds at most eight extents of a start block and a block count each; a zero count
    // ends the list. Example: block size 4096, size 10,000, extent at block 10 of 3 blocks gives
    // start volumeStart + 40,960 and length 10,000.
    for (int i = 0; i < 8 && left > 0; ++i) {
        const int64_t block = be32(fork + 16 + 8 * i);
        const int64_t count = be32(fork + 20 + 8 * i);
        if (count == 0)
            break;
        const int64_t start = volumeStart + block * blockSize;
        const int64_t length = std::min(count * blockSize, left);
        // Both the whole extent on the volume and the cut run on the device are checked.
        if ((block + count) * blockSize > volumeSize || start + length > deviceSize)
            return false;
        runs.push_back({start, length});
        left -= length;
    }
    return true;
}

class Catalogue {
public:
    Catalogue(RunState &run, HfsVolume &volume)
        : m_run(run)
        , m_volume(volume) {}

    bool load(const uint8_t *fork);
    void walk();

private:
    // The number must be below m_nodeCount, which load keeps within the bytes read.
    const uint8_t *node(uint32_t number) const {
        return &m_bytes[std::size_t(number) * m_nodeSize];
    }
    int64_t deviceOffset(int64_t logical) const;
    std::set<uint32_t> liveLeaves() const;
    void readNode(uint32_t number, bool live);
    void readRecord(const uint8_t *record, std::size_t length, int64_t logical, bool live);

    RunState &m_run;
    HfsVolume &m_volume;
    std::vector<DataRun> m_extents;
    std::vector<uint8_t> m_bytes;
    uint32_t m_nodeSize = 0;
    uint32_t m_nodeCount = 0;
    uint32_t m_firstLeaf = 0;
    // File ids already taken, so a left-over record never adds a file the live tree has.
    std::set<int32_t> m_fileIds;
};

bool Catalogue::load(const uint8_t *fork) {
    int64_t size = 0;
    if (!forkExtents(fork, m_volume.start, m_volume.size, m_volume.blockSize, m_run.device.size(),
                     size, m_extents) ||
        size == 0 || size > MaxCatalogueBytes)
        return false;
    for (const DataRun &extent : m_extents) {
        const std::size_t at = m_bytes.size();
        // The buffer is enlarged to the device's rounded length for the read, then cut back to the
        // extent's length, so the extents lie end to end in logical order.
        m_bytes.resize(at + std::size_t(Device::roundUp(extent.length)));
        if (!m_run.device.seek(extent.start) ||
            m_run.device.read(&m_bytes[at], extent.length, m_run.log) < 0)
            return false;
        m_bytes.resize(at + std::size_t(extent.length));
    }
    if (m_bytes.size() < 512 || int8_t(m_bytes[8]) != 1)
        return false; // node 0 is the header node
    const uint8_t *header = &m_bytes[14];
    // The header record follows the 14-byte node descriptor; node size, first leaf and total node
    // count are read from it.
    m_nodeSize = be16(header + 18);
    m_firstLeaf = be32(header + 10);
    if (m_nodeSize < 512 || m_nodeSize > 32768 || m_nodeSize % 512 != 0 ||
        m_bytes.size() < m_nodeSize)
        return false;
    // The node count is cut to the whole nodes actually read.
    m_nodeCount = uint32_t(std::min<uint64_t>(be32(header + 22), m_bytes.size() / m_nodeSize));
    m_run.log.debug("btCat :: Type: %d, numRecords: %d, nodeSize: %d", int8_t(m_bytes[8]),
                    be16(&m_bytes[10]), m_nodeSize);
    return true;
}

// Maps a catalogue offset to the device by walking the extents: with lengths 8192 and 4096, offset
// 9000 lands 808 bytes into the second. Past the end it gives 0.
int64_t Catalogue::deviceOffset(int64_t logical) const {
    for (const DataRun &extent : m_extents) {
        if (logical < extent.length)
            return extent.start + logical;
        logical -= extent.length;
    }
    return 0;
}

// The leaf nodes linked from the first one: records elsewhere are left over.
std::set<uint32_t> Catalogue::liveLeaves() const {
    std::set<uint32_t> live;
    // Follows the forward link at each node's start while the node is in range and a leaf; a node
    // seen twice stops the walk, so a looped chain ends.
    for (uint32_t number = m_firstLeaf; number != 0 && number < m_nodeCount &&
                                        int8_t(node(number)[8]) == -1 &&
                                        live.insert(number).second;)
        number = be32(node(number));
    return live;
}

void Catalogue::walk() {
    const std::set<uint32_t> live = liveLeaves();
    for (uint32_t number : live)
        readNode(number, true);
    for (uint32_t number = 1; number < m_nodeCount; ++number) {
        // Live leaves go first, so their folders and file ids win over left-over copies.
        if (!live.count(number) && int8_t(node(number)[8]) == -1)
            readNode(number, false);
    }
}

void Catalogue::readNode(uint32_t number, bool live) {
    const uint8_t *p = node(number);
    const uint16_t records = be16(p + 10);
    m_run.log.debug("btRecord :: Type: %d, numRecords: %d", int8_t(p[8]), records);
    // The offset table holds one entry per record plus the free-space offset, two bytes each, at
    // the node's end; it must fit after the descriptor.
    if (records == 0 || 14u + 2u * (records + 1u) > m_nodeSize)
        return;
    const std::size_t tableStart = m_nodeSize - 2u * (records + 1u);
    for (uint16_t i = 0; i < records; ++i) {
        const uint16_t start = be16(p + m_nodeSize - 2 * (i + 1));
        // A record ends where the next table entry begins; the last ends at the free-space offset.
        const uint16_t end = be16(p + m_nodeSize - 2 * (i + 2));
        // Records overlapping the descriptor or the offset table, or empty ones, are skipped.
        if (start < 14 || end <= start || end > tableStart)
            continue;
        readRecord(p + start, end - start, int64_t(number) * m_nodeSize + start, live);
    }
}

void Catalogue::readRecord(const uint8_t *record, std::size_t length, int64_t logical, bool live) {
    if (length < 8)
        return;
    // The key holds its length, the parent id, the name length in UTF-16 units and the name.
    const std::size_t keyLength = be16(record);
    const uint32_t parent = be32(record + 2);
    const std::size_t units = be16(record + 6);
    std::size_t dataAt = 2 + keyLength;
    // Data starts on an even offset: a key length of 13 gives 15, rounded to 16.
    dataAt += dataAt % 2;
    // The name must fit inside the key, and the record type after the key must be present.
    if (keyLength < 6 || 8 + 2 * units > 2 + keyLength || dataAt + 2 > length)
        return;
    const uint8_t *data = record + dataAt;
    const std::size_t dataLength = length - dataAt;
    const uint16_t type = be16(data);
    const bool folder = type == 1 && dataLength >= FolderRecordSize;
    const bool file = type == 2 && dataLength >= FileRecordSize;
    if (!folder && !file)
        return;
    std::string name = utf16ToUtf8(record + 8, units, true);
    if (name.size() > MaxNameBytes || name.empty() || name.find('\0') != std::string::npos)
        return;
    FoundFile found;
    found.pointer = deviceOffset(logical);
    found.volumeStart = m_volume.start;
    found.index = int32_t(be32(data + 8));
    found.parent = int32_t(parent);
    found.created = be32(data + 12);
    found.modified = be32(data + 16);
    found.accessed = be32(data + 24);
    found.setName(std::move(name));
    found.isDirectory = folder;
    if (folder) {
        // A record whose parent is 1 is the root folder itself, which is not kept; emplace keeps
        // the first record of an id.
        if (parent != RootParent)
            m_volume.folders.emplace(found.index, std::move(found));
        return;
    }
    std::vector<DataRun> runs;
    if (!m_fileIds.insert(found.index).second ||
        !forkExtents(data + DataForkOffset, m_volume.start, m_volume.size, m_volume.blockSize,
                     m_run.device.size(), found.size, runs))
        return;
    // An empty fork has no runs, so its data offset is 0.
    found.dataOffset = runs.empty() ? 0 : runs.front().start;
    found.deleted = live ? 0 : 1;
    m_run.log.debug("HFS+ :: %s found (%s, Pointer: %lld, Size: %lld)", "HFS+ Record",
                    found.name.c_str(), (long long)found.pointer, (long long)found.size);
    m_volume.files.push_back(std::move(found));
}

bool knownVolume(const RunState &run, const HfsVolume &volume) {
    return std::any_of(
        run.fs.hfs.volumes.begin(), run.fs.hfs.volumes.end(), [&](const HfsVolume &known) {
            return known.finderInfo == volume.finderInfo && known.size == volume.size &&
                   known.createDate == volume.createDate;
        });
}

int detectHfsRecord(RunState &run, DetectorSlot &slot, const Sector &sector) {
    VolumeHeader header;
    if (run.probing || sector.available < 512 || sector.offset < 1024 ||
        !parseVolumeHeader(sector.data, header))
        return 0;
    HfsVolume volume;
    // The header lies 1024 bytes into the volume, so offsets below 1024 cannot hold one.
    volume.start = sector.offset - 1024;
    volume.size = int64_t(header.blockSize) * header.totalBlocks;
    volume.blockSize = header.blockSize;
    volume.hfsx = header.hfsx;
    volume.createDate = header.createDate;
    std::memcpy(volume.finderInfo.data(), header.finderInfo, volume.finderInfo.size());
    // Volumes match on Finder info, size and creation date.
    if (knownVolume(run, volume))
        return 0; // the alternate header at the end of a known volume
    run.log.debug("HFS detected");
    run.log.debug("HFS%s VH: %lld, size: %lld, vh: %lld, mirror: %lld", header.hfsx ? "X" : "P",
                  (long long)volume.start, (long long)volume.size, (long long)sector.offset,
                  (long long)(volume.start + volume.size - 1024));
    Catalogue catalogue(run, volume);
    if (catalogue.load(header.catalogueFork))
        catalogue.walk();
    // The volume is kept even when its catalogue does not load, so its alternate header is still
    // recognised later; the detector always returns 0.
    slot.counters[0] += int32_t(volume.files.size());
    run.fs.hfs.volumes.push_back(std::move(volume));
    return 0;
}

} // namespace

bool hfsFileExtents(RunState &run, int64_t pointer, int64_t volumeStart, int64_t &size,
                    std::vector<DataRun> &runs) {
    uint8_t header[512];
    VolumeHeader volume;
    // The volume header is read again to get the block size and volume size the record's extents
    // are checked against.
    if (pointer < 0 || volumeStart < 0 || !run.device.seek(volumeStart + 1024) ||
        run.device.read(header, 512, run.log) != 512 || !parseVolumeHeader(header, volume))
        return false;
    // Reads 2048 bytes from the record's 512-byte boundary: pointer 5000 gives 4608, with the
    // record at byte 392.
    const int64_t aligned = pointer / 512 * 512;
    std::vector<uint8_t> bytes(2048);
    if (!run.device.seek(aligned) || run.device.read(bytes.data(), 2048, run.log) < 1024)
        return false;
    const uint8_t *record = &bytes[std::size_t(pointer - aligned)];
    const std::size_t keyLength = be16(record);
    std::size_t dataAt = 2 + keyLength;
    dataAt += dataAt % 2;
    // The key may be at most 516 bytes, and the key plus a full file record must fit in the
    // buffer.
    if (keyLength < 6 || keyLength > 516 || 8 + 2 * std::size_t(be16(record + 6)) > 2 + keyLength ||
        std::size_t(pointer - aligned) + dataAt + FileRecordSize > bytes.size())
        return false;
    const uint8_t *data = record + dataAt;
    // Only a file record has a data fork to read.
    if (be16(data) != 2)
        return false;
    return forkExtents(data + DataForkOffset, volumeStart,
                       int64_t(volume.blockSize) * volume.totalBlocks, volume.blockSize,
                       run.device.size(), size, runs);
}

const Detector HfsRecordDetector{"HFS+ Record", HfsTypes, nullptr, detectHfsRecord};

} // namespace qzr
