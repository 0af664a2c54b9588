/*
 * Walks one FAT volume per scan and records each non-empty file entry, live or deleted, with its
 * path, times and first-cluster offset in the run's FAT file list. detectFatRecord sets the tried
 * flag before parsing, so only the first sector offered outside probing is ever tried.
 * FatWalk::run loads the table, seeds the root and pops folders depth first: readFolder gathers a
 * folder's bytes, and walkEntries decodes them, adds files and queues subfolders. m_seen keeps any
 * cluster from being queued twice, which ends loops. The detector reports no hit through
 * reportFound; it only raises its counter.
 */
#include "detectors/fatrecord.h"

#include "detectors/paths.h"
#include "runstate.h"

#include <fatformat/fatformat.h>

#include <cstring>
#include <set>

namespace qzr {

namespace {

constexpr FileType FatTypes[] = {{"FAT Record", "fat"}};
// Caps the bytes gathered for one folder. With 4 KiB clusters that is 4096 clusters.
constexpr int64_t MaxDirectoryBytes = 16 * 1024 * 1024;
// A folder at this depth still has its files listed, but its subfolders are not queued.
constexpr int MaxDepth = 128;

// Walks the directory tree of the volume whose boot sector is at `start`,
// reading through the run's device; the format itself is fatformat's.
class FatWalk {
public:
    FatWalk(RunState &run, const fat::BootSector &boot, int64_t start)
        : m_run(run)
        , m_boot(boot)
        , m_start(start) {}

    bool run();

private:
    struct Folder {
        std::string path;
        uint32_t cluster; // 0: the FAT16 root
        // Set to false for a deleted folder, whose chain readFolder limits to a single cluster.
        bool followChain;
        int depth;
    };

    bool readAt(int64_t offset, int64_t length, uint8_t *into);
    bool readFolder(const Folder &folder, std::vector<uint8_t> &bytes);
    uint32_t entryCluster(const fat::DirEntry &entry, uint32_t previous);
    bool holdsFolder(uint32_t cluster);
    void walkEntries(const Folder &folder, const std::vector<uint8_t> &bytes);
    void addFile(const Folder &folder, const fat::DirEntry &entry, uint32_t cluster,
                 const std::string &name);

    RunState &m_run;
    const fat::BootSector &m_boot;
    int64_t m_start; // the volume's offset on the device
    std::vector<uint8_t> m_table;
    std::vector<Folder> m_pending;
    std::set<uint32_t> m_seen; // folders already walked: a loop ends here
};

// Reads `length` bytes at `offset` from the volume's start into `into`. The
// device reads whole sectors: the last part sector goes through a buffer.
bool FatWalk::readAt(int64_t offset, int64_t length, uint8_t *into) {
    offset += m_start;
    // The range is checked against the device size before seeking. Writing length > size - offset
    // avoids computing a sum that could overflow.
    const int64_t size = m_run.device.size();
    if (offset < 0 || length <= 0 || offset >= size || length > size - offset ||
        !m_run.device.seek(offset))
        return false;
    // For 1000 bytes, 512 are read straight into `into` and the other 488 go through tail.
    const int64_t whole = length / Device::SectorSize * Device::SectorSize;
    if (whole > 0 && m_run.device.read(into, whole, m_run.log) < 0)
        return false;
    if (whole == length)
        return true;
    uint8_t tail[Device::SectorSize];
    if (m_run.device.read(tail, length - whole, m_run.log) < 0)
        return false;
    std::memcpy(into + whole, tail, std::size_t(length - whole));
    return true;
}

bool FatWalk::readFolder(const Folder &folder, std::vector<uint8_t> &bytes) {
    if (folder.cluster == 0) {
        // Cluster 0 stands for the fixed root area of a non-FAT32 volume, which is read whole at
        // rootOffset.
        bytes.resize(std::size_t(m_boot.rootSize));
        return readAt(m_boot.rootOffset, m_boot.rootSize, bytes.data());
    }
    // The caller reuses this buffer across folders, so it is emptied before each folder.
    bytes.clear();
    const fat::Table table(m_boot, m_table.data(), m_table.size());
    fat::Chain chain(table, m_boot, folder.cluster, folder.followChain ? m_boot.clusterCount : 1);
    const std::size_t clusterSize = std::size_t(m_boot.clusterSize);
    for (uint32_t cluster = 0; chain.next(cluster);) {
        const int64_t offset = m_boot.clusterOffset(cluster);
        const std::size_t read = bytes.size();
        // Stops at the scan's end or at the size cap, keeping the clusters already read.
        if (m_start + offset >= m_run.scanEnd || int64_t(read + clusterSize) > MaxDirectoryBytes)
            break;
        bytes.resize(read + clusterSize);
        if (!readAt(offset, m_boot.clusterSize, bytes.data() + read)) {
            // A failed read drops only that cluster's bytes; the earlier clusters stay.
            bytes.resize(read);
            break;
        }
    }
    // Any bytes count as success, even a partial folder. Nothing read means failure, and run
    // treats that as fatal only for the root.
    return !bytes.empty();
}

// The entry's first cluster. FAT16 keeps other things in the high word. A
// deleted entry on a volume of more than 65,535 clusters may have lost its
// high word: a folder takes the first candidate whose "." names it, a file
// the smallest that keeps it after the entry before, as files are mostly
// written in order. 0 when no candidate fits.
uint32_t FatWalk::entryCluster(const fat::DirEntry &entry, uint32_t previous) {
    if (!m_boot.fat32)
        return entry.lowCluster;
    if (!entry.deleted || !fat::mayHaveLostHighWord(m_boot, entry))
        return entry.cluster();
    for (uint32_t cluster : fat::highWordCandidates(m_boot, entry.lowCluster, 0)) {
        if (entry.isDirectory ? holdsFolder(cluster) : cluster >= previous)
            return cluster;
    }
    return 0;
}

bool FatWalk::holdsFolder(uint32_t cluster) {
    uint8_t dot[fat::EntrySize];
    // Reads only the cluster's first directory entry, which dotNames checks against this cluster.
    return readAt(m_boot.clusterOffset(cluster), sizeof dot, dot) &&
           fat::dotNames(dot, sizeof dot, cluster);
}

std::string filePath(RunState &run, const std::string &folder, const std::string &name) {
    if (folder.empty())
        return name;
    const std::string path = folder + "\\" + name;
    // A path at or over FilePathLimit is logged and replaced by the bare name, so the file is
    // still recorded.
    if (path.size() < FilePathLimit)
        return path;
    run.log.error("getFilesPath :: Error path length[%s]: %d", folder.c_str(), int(path.size()));
    return name;
}

std::string folderPath(RunState &run, const std::string &parent, const std::string &name) {
    const std::string path = parent.empty() ? name : parent + "\\" + name;
    // The limit is inclusive here. An overlong folder path falls back to the parent's path, so the
    // entries below it are named as if they sat in the parent.
    if (path.size() <= MaxFolderPath)
        return path;
    run.log.error("getDirectoriesPath :: Error path length[%s]", parent.c_str());
    return parent;
}

void FatWalk::walkEntries(const Folder &folder, const std::vector<uint8_t> &bytes) {
    // Long-name pieces gather until the next non-piece entry. Only a File entry takes them, and
    // the clear below drops pieces left before any other kind.
    fat::LongName longName;
    uint32_t previous = 0; // the data cluster of the entry before, for the high-word guess
    for (std::size_t at = 0; at + fat::EntrySize <= bytes.size(); at += fat::EntrySize) {
        const uint8_t *raw = &bytes[at];
        const fat::DirEntry entry = fat::decodeEntry(raw);
        if (entry.kind == fat::DirEntry::EndOfFolder)
            break;
        if (entry.kind == fat::DirEntry::Piece) {
            longName.add(raw);
            continue;
        }
        std::string name = entry.kind == fat::DirEntry::File ? longName.take(raw) : std::string();
        longName.clear();
        if (entry.kind != fat::DirEntry::File && entry.kind != fat::DirEntry::Dot)
            continue; // the volume label, or no entry at all
        // previous is the cluster of the last entry that had a data cluster, Dot entries included.
        // A deleted file's guessed cluster may not fall before it.
        const uint32_t cluster = entryCluster(entry, previous);
        if (!m_boot.isDataCluster(cluster))
            continue;
        previous = cluster;
        if (entry.kind == fat::DirEntry::Dot)
            continue; // "." and ".." point back up the tree
        // Without a long name the short name is used, and an entry with neither is skipped.
        if (name.empty())
            name = fat::shortName(raw);
        if (name.empty())
            continue;
        if (!entry.isDirectory) {
            addFile(folder, entry, cluster, name);
        } else if (folder.depth < MaxDepth && m_seen.insert(cluster).second) {
            m_pending.push_back(
                {folderPath(m_run, folder.path, name), cluster, !entry.deleted, folder.depth + 1});
        }
    }
}

void FatWalk::addFile(const Folder &folder, const fat::DirEntry &entry, uint32_t cluster,
                      const std::string &name) {
    if (entry.size == 0)
        return;
    FoundFile file;
    file.pointer = m_start + m_boot.clusterOffset(cluster);
    file.size = entry.size;
    // Date and time pack into one value with the date in the high 16 bits: date 0x5A21 and time
    // 0x6000 give 0x5A216000. The access field has a date only, so its low 16 bits stay 0.
    file.created = int64_t(entry.createdDate) << 16 | entry.createdTime;
    file.modified = int64_t(entry.modifiedDate) << 16 | entry.modifiedTime;
    file.accessed = int64_t(entry.accessedDate) << 16;
    file.index = int32_t(cluster);
    file.volumeStart = m_start;
    file.setName(filePath(m_run, folder.path, name));
    file.pathDone = true;
    file.deleted = entry.deleted ? 1 : 0;
    m_run.log.info("Fat :: %s found (%s, Pointer: %lld, Size: %lld)", "FAT Record",
                   file.name.c_str(), (long long)file.pointer, (long long)file.size);
    m_run.fs.fat.files.push_back(std::move(file));
}

bool FatWalk::run() {
    // fatformat reads through this callback, so the table load gets the same bounds checks and
    // volume offset as every other read.
    const fat::ReadAt read = [this](int64_t offset, int64_t length, uint8_t *into) {
        return readAt(offset, length, into);
    };
    // Without the table no chain can be followed, so the walk fails at once.
    if (!fat::loadTable(m_boot, read, m_table))
        return false;
    // The root is cluster 0 on non-FAT32 volumes. It is marked seen so that no entry leads the
    // walk back into it.
    m_pending.push_back({"", m_boot.fat32 ? m_boot.rootCluster : 0, true, 0});
    m_seen.insert(m_pending.back().cluster);
    std::vector<uint8_t> bytes;
    while (!m_pending.empty()) {
        // Taking folders from the back makes the walk depth first. bytes is reused from one folder
        // to the next.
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
    // Probing runs, and every sector after the first tried one, return at once. tried is set
    // before parsing, so a first sector that is no boot sector also ends all attempts.
    if (run.probing || run.fs.fat.tried)
        return 0;
    run.fs.fat.tried = true;
    fat::BootSector boot;
    if (sector.available < 512 || !fat::parseBootSector(sector.data, boot))
        return 0;
    run.log.debug("FAT detected");
    const std::size_t before = run.fs.fat.files.size();
    // Files added before a failure stay in the list.
    if (!FatWalk(run, boot, sector.offset).run())
        run.log.error("Error parsing FAT");
    // Counts the files this walk added, even after a failure. The detector returns 0 because these
    // files go to the FAT list rather than to reportFound.
    slot.counters[0] += int32_t(run.fs.fat.files.size() - before);
    return 0;
}

} // namespace

const Detector FatRecordDetector{"FAT Record", FatTypes, nullptr, detectFatRecord};

} // namespace qzr
