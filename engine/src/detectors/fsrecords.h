// What the file-system record detectors collect during a scan: located NTFS
// volumes with their MFT descriptors and record trees, MFT records outside any
// located volume, FAT directory entries, HFS+ volumes with their catalogue
// folders and files, and APFS containers with their records. The result
// writing builds the paths and writes them; qzr.stt keeps them over a Stop.
#pragma once

#include "foundfile.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qzr {

struct DataRun {
    int64_t start = 0; // absolute byte offset on the device
    int64_t length = 0;
    bool operator==(const DataRun &) const = default;
};

// Records of one file system keyed by record number. Equal numbers are kept
// (an old record next to a newer one after a format).
using RecordTree = std::multimap<int32_t, FoundFile>;

// One "$MFT" record: the extents of the MFT it describes.
struct MftDescriptor {
    int64_t pointer = 0;
    std::vector<DataRun> runs;
};

// A "$I" recycle-bin index record: the name after "$I" and the former path of
// the matching "$R" file.
struct RecycleEntry {
    std::string suffix;
    std::string formerPath;
};

struct NtfsVolume {
    int64_t start = 0;
    int64_t size = 0;
    int64_t mftOffset = 0;
    int64_t mirrorOffset = 0;
    int64_t clusterSize = 0;
    uint64_t serial = 0;
    std::vector<MftDescriptor> mfts;
    RecordTree records; // files and folders
    std::vector<RecycleEntry> recycleIndex;
    std::set<int64_t> dataOffsets; // data the volume's records describe

    bool contains(int64_t offset) const { return offset >= start && offset - start < size; }
};

// MFT records found outside any located volume.
struct DanglingMfts {
    std::vector<MftDescriptor> mfts;
    RecordTree folders;              // kept for path building only
    std::vector<FoundFile> files;    // "Dat File"
    std::vector<FoundFile> newFiles; // "Dat File New": data not claimed before
    std::set<int64_t> claimed;
};

struct HfsVolume {
    int64_t start = 0;
    int64_t size = 0;
    uint32_t blockSize = 0;
    bool hfsx = false;
    uint32_t createDate = 0;
    std::array<uint8_t, 32> finderInfo{}; // with the creation date, identifies the volume
    std::map<int32_t, FoundFile> folders; // by folder id
    std::vector<FoundFile> files;
};

// Folders and files of an APFS container: those of its volumes' current trees
// (deleted 0) and, rebuilt at the end of the scan from the older node copies
// the scan met, those found only in such copies (deleted 1).
struct ApfsContainer {
    int64_t start = 0;
    uint32_t blockSize = 0;
    int64_t blockCount = 0;
    int64_t end = 0;    // positions before this were parsed with it
    RecordTree folders; // by object id
    std::vector<FoundFile> files;
    std::set<int64_t> extents;     // absolute data offsets of its file extents
    std::set<int64_t> parsedNodes; // node blocks of the current trees
    std::set<int64_t> orphanNodes; // file-system leaf nodes outside them

    bool holdsBlock(int64_t offset) const {
        return offset >= start && (offset - start) % blockSize == 0 &&
               (offset - start) / blockSize < blockCount;
    }
};

struct FsRecords {
    std::vector<NtfsVolume> ntfsVolumes; // discovery order
    DanglingMfts dangling;
    std::vector<FoundFile> fatFiles;
    bool fatTried = false;
    std::vector<HfsVolume> hfsVolumes;
    std::vector<ApfsContainer> apfsContainers;
};

// UTF-16LE or UTF-16BE code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const uint8_t *units, std::size_t count, bool bigEndian);

} // namespace qzr
