// The NTFS row of the file-system table: located volumes with their record
// trees, and MFT records found outside any located volume.
#include "bytes.h"
#include "detectors/ntfsrecord.h"
#include "detectors/paths.h"
#include "filesystem.h"
#include "recovery.h"
#include "runstate.h"
#include "statefile.h"

#include <algorithm>
#include <ctime>

namespace qzr {

namespace {

// The data offsets of the volume holding `offset` and of those located after
// it.
bool describes(const FsRecords &fs, int64_t offset) {
    // True only when the offset lies in a located volume and that volume, or a volume after it in
    // the list, holds the offset among its data offsets; the first volume that contains the offset
    // decides.
    const std::vector<NtfsVolume> &volumes = fs.ntfs.volumes;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (!volumes[i].contains(offset))
            continue;
        for (std::size_t j = i; j < volumes.size(); ++j) {
            if (volumes[j].dataOffsets.count(offset))
                return true;
        }
        break;
    }
    return false;
}

void appendMfts(std::string &out, const std::vector<MftDescriptor> &mfts) {
    // The layout is a 4-byte count, then for each descriptor an 8-byte pointer and a 4-byte run
    // count, then an 8-byte start and an 8-byte length per run, all little-endian; readMfts reads
    // them back in this order.
    putLe(out, mfts.size(), 4);
    for (const MftDescriptor &mft : mfts) {
        putLe(out, uint64_t(mft.pointer), 8);
        putLe(out, mft.runs.size(), 4);
        for (const DataRun &extent : mft.runs) {
            putLe(out, uint64_t(extent.start), 8);
            putLe(out, uint64_t(extent.length), 8);
        }
    }
}

bool readMfts(StateReader &reader, std::vector<MftDescriptor> &mfts) {
    uint32_t count = 0;
    if (!reader.count(count, 12))
        return false;
    // The list is resized to the stored count before reading, so a read that fails leaves default
    // entries behind and returns false.
    mfts.resize(count);
    for (MftDescriptor &mft : mfts) {
        uint32_t runs = 0;
        if (!reader.i64(mft.pointer) || !reader.count(runs, 16))
            return false;
        mft.runs.resize(runs);
        for (DataRun &extent : mft.runs) {
            reader.i64(extent.start);
            reader.i64(extent.length);
        }
    }
    return true;
}

// Per volume: its fixed fields, MFT descriptors with their runs, the record
// tree, the "$I" entries and the data offsets.
void saveVolumes(const FsRecords &fs, std::string &out) {
    putLe(out, fs.ntfs.volumes.size(), 4);
    for (const NtfsVolume &volume : fs.ntfs.volumes) {
        // These five fields and the serial must stay in the order loadVolumes reads them.
        for (int64_t value :
             {volume.start, volume.size, volume.mftOffset, volume.mirrorOffset, volume.clusterSize})
            putLe(out, uint64_t(value), 8);
        putLe(out, volume.serial, 8);
        appendMfts(out, volume.mfts);
        appendTree(out, volume.records);
        putLe(out, volume.recycleIndex.size(), 4);
        for (const RecycleEntry &entry : volume.recycleIndex) {
            appendText(out, entry.suffix);
            appendText(out, entry.formerPath);
        }
        appendOffsets(out, volume.dataOffsets);
    }
}

bool readRecycleIndex(StateReader &reader, std::vector<RecycleEntry> &index) {
    uint32_t entries = 0;
    if (!reader.count(entries, 4))
        return false;
    index.resize(entries);
    // all_of stops at the first entry whose texts fail to read.
    return std::all_of(index.begin(), index.end(), [&](RecycleEntry &entry) {
        return readText(reader, entry.suffix) && readText(reader, entry.formerPath);
    });
}

bool loadVolumes(StateReader &reader, FsRecords &fs) {
    uint32_t count = 0;
    if (!reader.count(count, 64))
        return false;
    fs.ntfs.volumes.resize(count);
    for (NtfsVolume &volume : fs.ntfs.volumes) {
        int64_t serial = 0;
        if (!reader.i64(volume.start) || !reader.i64(volume.size) ||
            !reader.i64(volume.mftOffset) || !reader.i64(volume.mirrorOffset) ||
            !reader.i64(volume.clusterSize) || !reader.i64(serial) ||
            !readMfts(reader, volume.mfts) || !readTree(reader, volume.records) ||
            !readRecycleIndex(reader, volume.recycleIndex))
            return false;
        volume.serial = uint64_t(serial);
        // A volume with a size or cluster size that is not positive makes the whole load fail.
        if (volume.size <= 0 || volume.clusterSize <= 0 || !readOffsets(reader, volume.dataOffsets))
            return false;
    }
    return true;
}

// The descriptors, the folders, the two file lists and the claimed offsets.
void saveOutsideVolumes(const FsRecords &fs, std::string &out) {
    const DanglingMfts &dangling = fs.ntfs.dangling;
    // The order must match loadOutsideVolumes exactly, because the reader takes no tags and relies
    // on position alone.
    appendMfts(out, dangling.mfts);
    appendTree(out, dangling.folders);
    appendRecords(out, dangling.files);
    appendRecords(out, dangling.newFiles);
    appendOffsets(out, dangling.claimed);
}

bool loadOutsideVolumes(StateReader &reader, FsRecords &fs) {
    DanglingMfts &dangling = fs.ntfs.dangling;
    return readMfts(reader, dangling.mfts) && readTree(reader, dangling.folders) &&
           readRecords(reader, dangling.files) && readRecords(reader, dangling.newFiles) &&
           readOffsets(reader, dangling.claimed);
}

int countFolders(const RecordTree &tree) {
    return int(std::count_if(tree.begin(), tree.end(),
                             [](const auto &entry) { return entry.second.isDirectory; }));
}

void logRuns(RunState &run, const std::vector<MftDescriptor> &mfts) {
    for (const MftDescriptor &mft : mfts) {
        run.log.info("  DataRun");
        for (const DataRun &extent : mft.runs)
            run.log.info("    start: %lld, size: %lld", (long long)extent.start,
                         (long long)extent.length);
    }
}

// The located volumes and the MFTs outside them.
void logInventory(RunState &run) {
    for (const NtfsVolume &volume : run.fs.ntfs.volumes) {
        run.log.info("Volume MFT");
        logRuns(run, volume.mfts);
        // As outside volumes, a file is new when it was the first record to
        // describe its data; the data-offset tree holds one offset per such file.
        const int folders = countFolders(volume.records);
        const int newFiles = int(volume.dataOffsets.size());
        run.log.info("  Folder count: %d", folders);
        // Files are the records that are neither folders nor new; e.g. 100 records, 20 folders and
        // 30 data offsets give 50.
        run.log.info("  File count: %d", int(volume.records.size()) - folders - newFiles);
        run.log.info("  File New count: %d", newFiles);
    }
    const DanglingMfts &dangling = run.fs.ntfs.dangling;
    if (!dangling.mfts.empty()) {
        run.log.info("MFT");
        logRuns(run, dangling.mfts);
        run.log.info("  Folder count: %d", int(dangling.folders.size()));
        run.log.info("  File count: %d", int(dangling.files.size()));
        run.log.info("  File New count: %d", int(dangling.newFiles.size()));
    }
    // These totals are logged even when no MFT outside a volume was found.
    run.log.info("Dat File count: %d", int(dangling.files.size()));
    run.log.info("Dat File New count: %d", int(dangling.newFiles.size()));
}

void folderPaths(RunState &run, PathWorkers &) {
    // Each tree gets its own folder paths, so a folder resolves only within its volume or within
    // the outside-volume set.
    for (NtfsVolume &volume : run.fs.ntfs.volumes)
        buildTreeFolderPaths(volume.records, run.log);
    buildTreeFolderPaths(run.fs.ntfs.dangling.folders, run.log);
}

// A "$R" file takes the former path kept by its "$I" record on any volume.
bool recyclePath(RunState &run, FoundFile &file) {
    // Only names that start with "$R" qualify; the rest of the name is matched against each "$I"
    // suffix, and the first match on any volume wins. E.g. "$RAB12.txt" matches the suffix
    // "AB12.txt".
    if (file.name.rfind("$R", 0) != 0)
        return false;
    const std::string suffix = file.name.substr(2);
    for (const NtfsVolume &volume : run.fs.ntfs.volumes) {
        for (const RecycleEntry &entry : volume.recycleIndex) {
            if (entry.suffix == suffix) {
                file.setName(entry.formerPath);
                // Marks the name as already a full path.
                file.pathDone = true;
                run.log.debug("callbackFilePath(DP) :: index: %d, parent: %d, [%s]", file.index,
                              file.parent, file.name.c_str());
                return true;
            }
        }
    }
    return false;
}

void buildPath(RunState &run, FoundFile &file, const FolderLookup &lookup) {
    // A file with no matching "$I" entry has its path built from its folder lookup.
    if (!recyclePath(run, file))
        buildFilePath(file, lookup, run.log);
}

void filePaths(RunState &run, PathWorkers &) {
    for (NtfsVolume &volume : run.fs.ntfs.volumes) {
        // Each volume resolves its files against its own record tree; files outside the volumes
        // use the outside folders.
        const FolderLookup lookup = treeLookup(volume.records);
        for (auto &[index, record] : volume.records) {
            if (!record.isDirectory)
                buildPath(run, record, lookup);
        }
    }
    DanglingMfts &dangling = run.fs.ntfs.dangling;
    const FolderLookup lookup = treeLookup(dangling.folders);
    for (auto *list : {&dangling.files, &dangling.newFiles}) {
        for (FoundFile &file : *list)
            buildPath(run, file, lookup);
    }
}

void writeVolumeFiles(RunState &run) {
    for (const NtfsVolume &volume : run.fs.ntfs.volumes) {
        for (const auto &[index, record] : volume.records) {
            // Directory records are skipped, so only files reach the results.
            if (!record.isDirectory)
                run.dat.write(record);
        }
    }
}

void writeList(RunState &run, const std::vector<FoundFile> &files) {
    for (const FoundFile &file : files)
        run.dat.write(file);
    run.log.info("fileDatWriteList :: count: %d", int(files.size()));
}

// First the list counted as "Dat File count", then the "Dat File New" one.
void writeOutsideVolumes(RunState &run) {
    // The write order matches the order of the counts in logInventory.
    writeList(run, run.fs.ntfs.dangling.files);
    writeList(run, run.fs.ntfs.dangling.newFiles);
    run.log.info("Mft written %s", timeText(std::time(nullptr)).c_str());
}

// An NTFS file record at the pointer, read with the volume at the request's
// hint: its resident bytes or its data runs.
bool extents(RunState &run, const CopyRequest &request, FileExtents &extents) {
    std::vector<uint8_t> bytes(MftRecordSize);
    MftRecord record;
    // The pointer must be sector-aligned, and a full record must be read and parsed; a directory
    // gives no extents.
    if (request.pointer % Device::SectorSize != 0 || !run.device.seek(request.pointer) ||
        run.device.read(bytes.data(), MftRecordSize, run.log) != MftRecordSize ||
        !parseMftRecord(bytes.data(), record) || record.isDirectory)
        return false;
    // A resident record returns its bytes, which are moved out of the record, and no runs.
    if (record.resident) {
        extents.isResident = true;
        extents.resident = std::move(record.residentData);
        return true;
    }
    int64_t clusterSize = 0;
    std::vector<DataRun> mft;
    if (!record.hasAttributeList() ||
        !readVolumeMft(run.device, run.log, request.volumeStart, clusterSize, mft))
        clusterSize = ntfsClusterSize(run.device, request.volumeStart, run.log);
    else if (!followAttributeList(run.device, run.log, mft, request.volumeStart, clusterSize,
                                  record))
        return false;
    // The record's runs are turned into device extents, using the volume start, the cluster size
    // and the device size; a record with no runs gives none.
    return !record.runs.empty() && deviceRuns(record.runs, request.volumeStart, clusterSize,
                                              run.device.size(), extents.runs);
}

// Each state list pairs a save function with the load function that reads the same layout.
constexpr StateSection State[] = {
    {StateList::NtfsVolumes, saveVolumes, loadVolumes},
    {StateList::MftsOutsideVolumes, saveOutsideVolumes, loadOutsideVolumes},
};

constexpr DatSection Results[] = {
    {DatList::NtfsVolumeFiles, writeVolumeFiles},
    {DatList::MftsOutsideVolumes, writeOutsideVolumes},
};

} // namespace

const FileSystem NtfsFileSystem{
    .detector = &MftRecordDetector,
    .describes = describes,
    .state = State,
    .logInventory = logInventory,
    .buildFolderPaths = folderPaths,
    .buildFilePaths = filePaths,
    .results = Results,
    .extents = extents,
};

} // namespace qzr
