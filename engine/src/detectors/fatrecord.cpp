#include "detectors/fatrecord.h"

#include "bytes.h"
#include "detectors/fsrecords.h"
#include "detectors/paths.h"
#include "runstate.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace qzr {

namespace {

constexpr FileType FatTypes[] = {{"FAT Record", "fat"}};
constexpr uint32_t MinClusters = 4085;
constexpr uint32_t MaxClusters = 0xFFFFFF4;
constexpr uint32_t Fat16Limit = 65524;
constexpr int64_t MaxDirectoryBytes = 16 * 1024 * 1024;
constexpr int MaxDepth = 128;

struct FatVolume {
    int64_t start = 0;
    int64_t bytesPerSector = 0;
    int64_t clusterSize = 0;
    int64_t fatOffset = 0;
    int64_t fatBytes = 0;
    int64_t rootOffset = 0; // FAT16: the fixed root directory
    int64_t rootBytes = 0;
    int64_t dataStart = 0;
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0; // FAT32
    bool fat32 = false;
    std::vector<uint8_t> fat;
};

bool powerOfTwo(int64_t value) {
    return value > 0 && (value & (value - 1)) == 0;
}

bool parseFatBoot(const uint8_t *s, FatVolume &volume) {
    if (s[510] != 0x55 || s[511] != 0xAA)
        return false;
    const int64_t bytesPerSector = le16(s + 11);
    const int64_t sectorsPerCluster = s[13];
    const int64_t reserved = le16(s + 14);
    const int64_t fatCount = s[16];
    const int64_t rootEntries = le16(s + 17);
    const uint8_t media = s[21];
    int64_t sectorsPerFat = le16(s + 22);
    if (sectorsPerFat == 0)
        sectorsPerFat = le32(s + 36);
    int64_t totalSectors = le16(s + 19);
    if (totalSectors == 0)
        totalSectors = le32(s + 32);
    if ((fatCount != 1 && fatCount != 2) || (media != 0xF0 && media < 0xF8) ||
        !powerOfTwo(sectorsPerCluster) || sectorsPerFat == 0 || !powerOfTwo(bytesPerSector) ||
        bytesPerSector < 512 || bytesPerSector > 4096 || reserved == 0)
        return false;
    const int64_t rootSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
    const int64_t firstDataSector = reserved + fatCount * sectorsPerFat + rootSectors;
    if (totalSectors <= firstDataSector)
        return false;
    const int64_t clusters = (totalSectors - firstDataSector) / sectorsPerCluster;
    if (clusters < MinClusters || clusters > MaxClusters)
        return false;
    volume.bytesPerSector = bytesPerSector;
    volume.clusterSize = bytesPerSector * sectorsPerCluster;
    volume.clusterCount = uint32_t(clusters);
    volume.fat32 = clusters > Fat16Limit;
    volume.fatOffset = reserved * bytesPerSector;
    volume.fatBytes = sectorsPerFat * bytesPerSector;
    volume.rootOffset = (reserved + fatCount * sectorsPerFat) * bytesPerSector;
    volume.rootBytes = rootSectors * bytesPerSector;
    volume.dataStart = firstDataSector * bytesPerSector;
    volume.rootCluster = volume.fat32 ? le32(s + 44) : 0;
    const int64_t needed = (int64_t(volume.clusterCount) + 2) * (volume.fat32 ? 4 : 2);
    return needed <= volume.fatBytes && (!volume.fat32 || volume.rootCluster >= 2);
}

class FatWalk {
public:
    FatWalk(RunState &run, FatVolume &volume)
        : m_run(run)
        , m_volume(volume) {}

    bool run();

private:
    struct Folder {
        std::string path;
        uint32_t cluster; // 0: the FAT16 root
        bool followChain;
        int depth;
    };

    bool readAt(int64_t offset, int64_t length, std::vector<uint8_t> &out);
    bool validCluster(uint32_t cluster) const {
        return cluster >= 2 && cluster - 2 < m_volume.clusterCount;
    }
    int64_t clusterOffset(uint32_t cluster) const {
        return m_volume.dataStart + int64_t(cluster - 2) * m_volume.clusterSize;
    }
    uint32_t nextCluster(uint32_t cluster) const;
    bool readFolder(const Folder &folder, std::vector<uint8_t> &bytes);
    void walkEntries(const Folder &folder, const std::vector<uint8_t> &bytes);

    RunState &m_run;
    FatVolume &m_volume;
    std::vector<Folder> m_pending;
    std::set<uint32_t> m_seen; // folders already walked: a loop ends here
};

bool FatWalk::readAt(int64_t offset, int64_t length, std::vector<uint8_t> &out) {
    if (offset < 0 || length <= 0 || offset >= m_run.device.size() ||
        length > m_run.device.size() - offset)
        return false;
    out.resize(std::size_t(Device::roundUp(length)));
    return m_run.device.seek(offset) && m_run.device.read(out.data(), length, m_run.log) >= 0;
}

uint32_t FatWalk::nextCluster(uint32_t cluster) const {
    if (m_volume.fat32) {
        const uint32_t next = le32(&m_volume.fat[std::size_t(cluster) * 4]) & 0x0FFFFFFF;
        return next >= 0x0FFFFFF8 ? 0 : next;
    }
    const uint32_t next = le16(&m_volume.fat[std::size_t(cluster) * 2]);
    return next >= 0xFFF8 ? 0 : next;
}

bool FatWalk::readFolder(const Folder &folder, std::vector<uint8_t> &bytes) {
    if (folder.cluster == 0)
        return readAt(m_volume.rootOffset, m_volume.rootBytes, bytes);
    bytes.clear();
    std::vector<uint8_t> piece;
    uint32_t cluster = folder.cluster;
    for (uint32_t steps = 0; validCluster(cluster) && steps < m_volume.clusterCount; ++steps) {
        const int64_t offset = clusterOffset(cluster);
        if (offset >= m_run.scanEnd ||
            int64_t(bytes.size()) + m_volume.clusterSize > MaxDirectoryBytes ||
            !readAt(offset, m_volume.clusterSize, piece))
            break;
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + m_volume.clusterSize);
        if (!folder.followChain)
            break;
        cluster = nextCluster(cluster);
    }
    return !bytes.empty();
}

uint8_t shortNameChecksum(const uint8_t *name) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// Whether the long-name pieces belong to this entry. A deleted entry has lost
// its first byte, so any first byte that gives the checksum will do.
bool longNameFits(const uint8_t *entry, uint8_t checksum, bool deleted) {
    uint8_t name[11];
    std::memcpy(name, entry, 11);
    if (!deleted)
        return shortNameChecksum(name) == checksum;
    for (int first = 0; first < 256; ++first) {
        name[0] = uint8_t(first);
        if (shortNameChecksum(name) == checksum)
            return true;
    }
    return false;
}

std::string longName(const std::vector<const uint8_t *> &pieces) {
    static constexpr int Offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<uint8_t> units;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        for (int offset : Offsets) {
            const uint8_t *unit = *it + offset;
            if ((unit[0] == 0 && unit[1] == 0) || (unit[0] == 0xFF && unit[1] == 0xFF))
                return utf16ToUtf8(units.data(), units.size() / 2, false);
            units.insert(units.end(), unit, unit + 2);
        }
    }
    return utf16ToUtf8(units.data(), units.size() / 2, false);
}

std::string trimmed(const uint8_t *p, int length) {
    std::string text(reinterpret_cast<const char *>(p), std::size_t(length));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Byte 12 asks for a lower-case base name (bit 3) or extension (bit 4).
std::string lowered(std::string text, bool lower) {
    if (lower) {
        for (char &c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string shortName(const uint8_t *entry, bool deleted) {
    std::string base = lowered(trimmed(entry, 8), entry[12] & 0x08);
    if (!base.empty() && entry[0] == 0x05)
        base[0] = char(0xE5);
    if (deleted && !base.empty())
        base[0] = '_';
    const std::string extension = lowered(trimmed(entry + 8, 3), entry[12] & 0x10);
    return extension.empty() ? base : base + "." + extension;
}

std::string filePath(RunState &run, const std::string &folder, const std::string &name) {
    if (folder.empty())
        return name;
    const std::string path = folder + "\\" + name;
    if (path.size() < FilePathLimit)
        return path;
    run.log.error("getFilesPath :: Error path length[%s]: %d", folder.c_str(), int(path.size()));
    return name;
}

std::string folderPath(RunState &run, const std::string &parent, const std::string &name) {
    const std::string path = parent.empty() ? name : parent + "\\" + name;
    if (path.size() <= MaxFolderPath)
        return path;
    run.log.error("getDirectoriesPath :: Error path length[%s]", parent.c_str());
    return parent;
}

void FatWalk::walkEntries(const Folder &folder, const std::vector<uint8_t> &bytes) {
    std::vector<const uint8_t *> pieces;
    uint32_t previousCluster = 0;
    for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
        const uint8_t *entry = &bytes[at];
        if (entry[0] == 0)
            break;
        const uint8_t attributes = entry[11];
        if (attributes == 0x0F) {
            pieces.push_back(entry);
            continue;
        }
        std::vector<const uint8_t *> ownPieces;
        ownPieces.swap(pieces);
        if (attributes & 0x08)
            continue; // the volume label
        const bool deleted = entry[0] == 0xE5;
        uint32_t cluster = le16(entry + 26);
        if (m_volume.fat32) {
            const uint32_t high = le16(entry + 20);
            cluster |= high << 16;
            // A deleted entry may have lost its high word: take the smallest
            // that keeps it after the entry before.
            if (deleted && high == 0 && m_volume.clusterCount > 0xFFFF) {
                while (cluster < previousCluster && cluster <= 0x0FFFFFFF - 0x10000)
                    cluster += 0x10000;
            }
        }
        previousCluster = cluster;
        if (entry[0] == '.' && (entry[1] == ' ' || (entry[1] == '.' && entry[2] == ' ')))
            continue; // "." and ".." point back up the tree
        const bool hasLongName =
            !ownPieces.empty() && longNameFits(entry, ownPieces[0][13], deleted);
        const std::string name = hasLongName ? longName(ownPieces) : shortName(entry, deleted);
        if (name.empty() || !validCluster(cluster))
            continue;
        if (attributes & 0x10) {
            if (folder.depth < MaxDepth && m_seen.insert(cluster).second)
                m_pending.push_back(
                    {folderPath(m_run, folder.path, name), cluster, !deleted, folder.depth + 1});
            continue;
        }
        const uint32_t size = le32(entry + 28);
        if (size == 0)
            continue;
        FoundFile file;
        file.pointer = clusterOffset(cluster);
        file.size = size;
        file.created = int64_t(le16(entry + 16)) << 16 | le16(entry + 14);
        file.modified = int64_t(le16(entry + 24)) << 16 | le16(entry + 22);
        file.accessed = int64_t(le16(entry + 18)) << 16;
        file.index = int32_t(cluster);
        file.volumeStart = m_volume.start;
        file.setName(filePath(m_run, folder.path, name));
        file.pathDone = true;
        file.deleted = deleted ? 1 : 0;
        m_run.log.info("Fat :: %s found (%s, Pointer: %lld, Size: %lld)", "FAT Record",
                       file.name.c_str(), (long long)file.pointer, (long long)file.size);
        m_run.fs.fat.files.push_back(std::move(file));
    }
}

bool FatWalk::run() {
    if (!readAt(m_volume.fatOffset, (int64_t(m_volume.clusterCount) + 2) * (m_volume.fat32 ? 4 : 2),
                m_volume.fat))
        return false;
    m_pending.push_back({"", m_volume.fat32 ? m_volume.rootCluster : 0, true, 0});
    m_seen.insert(m_pending.back().cluster);
    std::vector<uint8_t> bytes;
    while (!m_pending.empty()) {
        const Folder folder = std::move(m_pending.back());
        m_pending.pop_back();
        if (readFolder(folder, bytes))
            walkEntries(folder, bytes);
        else if (folder.depth == 0)
            return false;
    }
    return true;
}

int detectFatRecord(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (run.probing || run.fs.fat.tried)
        return 0;
    run.fs.fat.tried = true;
    FatVolume volume;
    if (sector.available < 512 || !parseFatBoot(sector.data, volume))
        return 0;
    // The boot sector's offsets count from the volume start.
    volume.start = sector.offset;
    volume.fatOffset += sector.offset;
    volume.rootOffset += sector.offset;
    volume.dataStart += sector.offset;
    run.log.debug("FAT detected");
    const std::size_t before = run.fs.fat.files.size();
    if (!FatWalk(run, volume).run())
        run.log.error("Error parsing FAT");
    slot.counters[0] += int32_t(run.fs.fat.files.size() - before);
    return 0;
}

} // namespace

const Detector FatRecordDetector{"FAT Record", FatTypes, nullptr, detectFatRecord};

} // namespace qzr
