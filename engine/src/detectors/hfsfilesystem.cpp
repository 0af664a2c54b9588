// The HFS+ row of the file-system table: volumes with their catalogue folders
// and files. Their paths are built by one worker per volume for the folders
// and one per slice of at most 50,000 files.
#include "bytes.h"
#include "detectors/hfsrecord.h"
#include "detectors/paths.h"
#include "filesystem.h"
#include "recovery.h"
#include "runstate.h"
#include "statefile.h"

#include <algorithm>

namespace qzr {

namespace {

// A volume with 120,000 files gets three file workers, covering files 0–49,999, 50,000–99,999 and
// 100,000–119,999.
constexpr std::size_t FilesPerWorker = 50000;

// Per volume: its fixed fields, its folders and its files.
void save(const FsRecords &fs, std::string &out) {
    // The layout written here must match loadVolume field for field: start, size, block size, the
    // HFSX flag, creation date, the raw Finder info, then the folders and the files.
    putLe(out, fs.hfs.volumes.size(), 4);
    for (const HfsVolume &volume : fs.hfs.volumes) {
        putLe(out, uint64_t(volume.start), 8);
        putLe(out, uint64_t(volume.size), 8);
        putLe(out, volume.blockSize, 4);
        putLe(out, volume.hfsx ? 1 : 0, 4);
        putLe(out, volume.createDate, 4);
        out.append(reinterpret_cast<const char *>(volume.finderInfo.data()),
                   volume.finderInfo.size());
        putLe(out, volume.folders.size(), 4);
        for (const auto &[id, folder] : volume.folders)
            appendStateRecord(out, folder);
        appendRecords(out, volume.files);
    }
}

// Reads one volume in the order save wrote it; false as soon as any field is missing.
bool loadVolume(StateReader &reader, HfsVolume &volume) {
    uint32_t hfsx = 0;
    const uint8_t *info = nullptr;
    if (!reader.i64(volume.start) || !reader.i64(volume.size) || !reader.u32(volume.blockSize) ||
        !reader.u32(hfsx) || !reader.u32(volume.createDate) ||
        !reader.take(volume.finderInfo.size(), info))
        return false;
    volume.hfsx = hfsx != 0;
    std::copy(info, info + volume.finderInfo.size(), volume.finderInfo.begin());
    // Folder keys are not stored, so each folder is filed again under its own index, the same key
    // the detector gives it.
    return readEachRecord(reader,
                          [&](FoundFile file) {
                              const int32_t id = file.index;
                              volume.folders.emplace(id, std::move(file));
                          }) &&
           readRecords(reader, volume.files);
}

bool load(StateReader &reader, FsRecords &fs) {
    uint32_t count = 0;
    // Reads the volume count that save wrote, with 64 passed as its limit, then loads every volume
    // in turn, stopping at the first failure.
    if (!reader.count(count, 64))
        return false;
    fs.hfs.volumes.resize(count);
    return std::all_of(fs.hfs.volumes.begin(), fs.hfs.volumes.end(),
                       [&](HfsVolume &volume) { return loadVolume(reader, volume); });
}

// Each worker touches only its own volume.
void folderPaths(RunState &run, PathWorkers &workers) {
    for (HfsVolume &volume : run.fs.hfs.volumes) {
        // The lambdas hold references into the volume list, so it must not grow or move while the
        // workers run.
        workers.emplace_back([&run, &volume] {
            const FolderLookup lookup = mapLookup(volume.folders);
            for (auto &[id, folder] : volume.folders)
                buildFolderPath(folder, lookup, run.log);
        });
    }
}

void filePaths(RunState &run, PathWorkers &workers) {
    for (HfsVolume &volume : run.fs.hfs.volumes) {
        // Each slice builds its own lookup from the volume's folders and fills the paths of only
        // its own files.
        for (std::size_t first = 0; first < volume.files.size(); first += FilesPerWorker) {
            workers.emplace_back([&run, &volume, first] {
                const FolderLookup lookup = mapLookup(volume.folders);
                const std::size_t last = std::min(volume.files.size(), first + FilesPerWorker);
                for (std::size_t i = first; i < last; ++i)
                    buildFilePath(volume.files[i], lookup, run.log);
            });
        }
    }
}

void write(RunState &run) {
    for (const HfsVolume &volume : run.fs.hfs.volumes) {
        for (const FoundFile &file : volume.files)
            run.dat.write(file);
        // The count is logged per volume, after that volume's files are written.
        run.log.info("fileDatWriteList :: count: %d", int(volume.files.size()));
    }
}

bool extents(RunState &run, const CopyRequest &request, FileExtents &extents) {
    int64_t size = 0;
    // The request's pointer is the offset of the file's catalogue record; the fork's logical size
    // it yields is not kept.
    return hfsFileExtents(run, request.pointer, request.volumeStart, size, extents.runs);
}

// State is saved and loaded as the HFS volume list; results are written as the HFS file list.
constexpr StateSection State[] = {{StateList::HfsVolumes, save, load}};
constexpr DatSection Results[] = {{DatList::HfsFiles, write}};

} // namespace

const FileSystem HfsFileSystem{
    .detector = &HfsRecordDetector,
    .state = State,
    .buildFolderPaths = folderPaths,
    .buildFilePaths = filePaths,
    .results = Results,
    .extents = extents,
};

} // namespace qzr
