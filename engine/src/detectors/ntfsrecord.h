// NTFS: the "MFT Record" detector of boot sectors and MFT file records, the
// records it keeps, and the record parser that the recovery of an NTFS file
// uses again. Its row of the file-system table is in ntfsfilesystem.cpp.
#pragma once

#include "detector.h"
#include "detectors/fsrecords.h"

#include <ntfsformat/ntfsformat.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qzr {

class Device;
class EngineLog;
struct FileSystem;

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

struct NtfsRecords {
    std::vector<NtfsVolume> volumes; // discovery order
    DanglingMfts dangling;
};

constexpr int64_t MftRecordSize = 1024;

// What one MFT file record says about its file, with its name in UTF-8.
struct MftRecord : ntfs::FileRecord {
    std::string name;
};
using ClusterRun = ntfs::Run;

// Parses the 1024-byte record at `bytes` (fixups applied to a copy). False
// when any length or offset in it does not fit the record.
bool parseMftRecord(const uint8_t *bytes, MftRecord &record);

// The boot-sector fields a volume needs; false when `sector` is no NTFS boot
// sector or its fields are out of range, with why in `reason` when given.
struct NtfsBoot {
    int64_t bytesPerSector = 0;
    int64_t clusterSize = 0;
    int64_t size = 0;
    int64_t mftOffset = 0; // relative to the volume start
    int64_t mirrorOffset = 0;
    uint64_t serial = 0;
};
bool parseNtfsBoot(const uint8_t *sector, NtfsBoot &boot, std::string *reason = nullptr);

// Cluster runs as device extents of a volume at `volumeStart` with
// `clusterSize`; sparse runs have start -1. False when a run leaves the device.
bool deviceRuns(const std::vector<ClusterRun> &clusters, int64_t volumeStart, int64_t clusterSize,
                int64_t deviceSize, std::vector<DataRun> &runs);

// Reads the extension records that the attribute list of `record` names
// through `mft`, the device extents of its volume's MFT, and adds the name
// and data runs they hold. False when the list or a record cannot be read
// from the device or is malformed.
bool followAttributeList(Device &device, EngineLog &log, const std::vector<DataRun> &mft,
                         int64_t volumeStart, int64_t clusterSize, MftRecord &record);

// The device extents of the MFT of the NTFS volume at `volumeStart`, read
// from its boot sector and its "$MFT" record, and the volume's cluster size.
// False when no NTFS volume with a readable "$MFT" record is there.
bool readVolumeMft(Device &device, EngineLog &log, int64_t volumeStart, int64_t &clusterSize,
                   std::vector<DataRun> &mft);

// The cluster size of the NTFS volume at `volumeStart`, or 4096 when no NTFS
// boot sector is there.
int64_t ntfsClusterSize(Device &device, int64_t volumeStart, EngineLog &log);

extern const Detector MftRecordDetector;
extern const FileSystem NtfsFileSystem;

} // namespace qzr
