// The engine's file-system table. Each file system whose records the engine
// reads while it scans is one module under detectors/ that owns its records
// (its member of FsRecords) and fills one row here. The duplicate check of
// carved files, qzr.stt, the result writing and the recovery loop over the
// rows and never learn which file system they hold.
#pragma once

#include "detectors/apfsrecord.h"
#include "detectors/fatrecord.h"
#include "detectors/hfsrecord.h"
#include "detectors/ntfsrecord.h"

#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace qzr {

struct RunState;
struct CopyRequest;
struct FileExtents;
class StateReader;

// What the file-system record detectors found, one member per file system.
struct FsRecords {
    NtfsRecords ntfs;
    FatRecords fat;
    HfsRecords hfs;
    ApfsRecords apfs;
};

// Where a list sits in qzr.stt and in qzr.dat: each enum is its file's order.
// The signature-found files belong to no file system.
enum class StateList {
    HfsVolumes,
    NtfsVolumes,
    SignatureFiles,
    MftsOutsideVolumes,
    FatFiles,
    ApfsContainers,
    End
};
enum class DatList {
    ApfsFiles,
    NtfsVolumeFiles,
    HfsFiles,
    MftsOutsideVolumes,
    FatFiles,
    SignatureFiles,
    End
};

// One list of qzr.stt: an int32 count and its entries.
struct StateSection {
    StateList list;
    void (*save)(const FsRecords &fs, std::string &out);
    bool (*load)(StateReader &reader, FsRecords &fs); // false: cut short or out of range
};

// One list of qzr.dat, written once every path is built.
struct DatSection {
    DatList list;
    void (*write)(RunState &run);
};

// Path-building threads; the result writing joins them.
using PathWorkers = std::vector<std::thread>;

struct FileSystem {
    const Detector *detector;
    // Whether its records describe the data of a file that starts at
    // `offset`, so that a carved copy is not reported. May be null.
    bool (*describes)(const FsRecords &fs, int64_t offset);
    std::span<const StateSection> state;
    // Logs what it holds before the results are written. May be null.
    void (*logInventory)(RunState &run);
    // Builds the full paths of its folders, then of its files; work handed to
    // `workers` may touch only this file system's records.
    void (*buildFolderPaths)(RunState &run, PathWorkers &workers);
    void (*buildFilePaths)(RunState &run, PathWorkers &workers);
    std::span<const DatSection> results;
    // The extents of the file whose record is at the request's pointer;
    // false when no record of this file system is there. May be null.
    bool (*extents)(RunState &run, const CopyRequest &request, FileExtents &extents);
};

// The rows in the order their detectors are registered.
std::span<const FileSystem *const> fileSystems();

// The section of the file system that keeps `list`; null for the
// signature-found files, which the engine keeps itself.
const StateSection *stateSection(StateList list);
const DatSection *datSection(DatList list);

} // namespace qzr
