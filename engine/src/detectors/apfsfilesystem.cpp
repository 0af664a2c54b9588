// The APFS row of the file-system table: containers with the folders and
// files of their volumes. Files are recorded at their data, so the raw copy
// recovers them.
#include "bytes.h"
#include "detectors/apfsrecord.h"
#include "detectors/paths.h"
#include "filesystem.h"
#include "runstate.h"
#include "statefile.h"

#include <algorithm>

namespace qzr {

namespace {

// A match needs the exact start of a recorded extent, held as container start plus block times
// block size: with a container at 1,048,576 and 4096-byte blocks, block 10 gives 1,089,536, while
// 1,093,632 inside the same extent does not match. reportFound uses this to drop a carved copy of
// a file the records already cover.
bool describes(const FsRecords &fs, int64_t offset) {
    return std::any_of(
        fs.apfs.containers.begin(), fs.apfs.containers.end(),
        [offset](const ApfsContainer &container) { return container.extents.count(offset) > 0; });
}

// Per container: its fixed fields, folders, files, extents, and the current
// and orphan tree nodes.
void save(const FsRecords &fs, std::string &out) {
    // The 4-byte count is read back by load; every field after it must be written in the order
    // loadContainer reads it.
    putLe(out, fs.apfs.containers.size(), 4);
    for (const ApfsContainer &container : fs.apfs.containers) {
        // Signed offsets are written as their 64-bit two's-complement pattern and read back
        // through reader.i64.
        putLe(out, uint64_t(container.start), 8);
        putLe(out, container.blockSize, 4);
        putLe(out, uint64_t(container.blockCount), 8);
        putLe(out, uint64_t(container.end), 8);
        appendTree(out, container.folders);
        appendRecords(out, container.files);
        appendOffsets(out, container.extents);
        appendOffsets(out, container.parsedNodes);
        appendOffsets(out, container.orphanNodes);
    }
}

bool loadContainer(StateReader &reader, ApfsContainer &container) {
    // The checks on blockSize and blockCount come after all fields are read, so a record that
    // parses but has a zero block size or no blocks still fails the load; block reads divide by
    // the block size.
    return reader.i64(container.start) && reader.u32(container.blockSize) &&
           reader.i64(container.blockCount) && reader.i64(container.end) &&
           readTree(reader, container.folders) && readRecords(reader, container.files) &&
           readOffsets(reader, container.extents) && readOffsets(reader, container.parsedNodes) &&
           readOffsets(reader, container.orphanNodes) && container.blockSize != 0 &&
           container.blockCount > 0;
}

bool load(StateReader &reader, FsRecords &fs) {
    uint32_t count = 0;
    if (!reader.count(count, 48))
        return false;
    // The containers are created before reading; all_of stops at the first one that fails, and
    // those already read stay in place.
    fs.apfs.containers.resize(count);
    return std::all_of(fs.apfs.containers.begin(), fs.apfs.containers.end(),
                       [&](ApfsContainer &container) { return loadContainer(reader, container); });
}

void folderPaths(RunState &run, PathWorkers &) {
    // Each volume is its own entry, so folder ids of different volumes never mix in one tree.
    for (ApfsContainer &container : run.fs.apfs.containers)
        buildTreeFolderPaths(container.folders, run.log);
}

void filePaths(RunState &run, PathWorkers &) {
    for (ApfsContainer &container : run.fs.apfs.containers)
        buildFilePaths(container.files, container.folders, run.log);
}

void write(RunState &run) {
    for (const ApfsContainer &container : run.fs.apfs.containers) {
        // Only files are written, live and deleted alike; folders serve just to build paths.
        for (const FoundFile &file : container.files)
            run.dat.write(file);
    }
}

constexpr StateSection State[] = {{StateList::ApfsContainers, save, load}};
constexpr DatSection Results[] = {{DatList::ApfsFiles, write}};

} // namespace

// The detector fills the containers during the scan and adds deleted records in its finish step;
// the other members let the state file and result file carry them.
const FileSystem ApfsFileSystem{
    .detector = &ApfsRecordDetector,
    .describes = describes,
    .state = State,
    .buildFolderPaths = folderPaths,
    .buildFilePaths = filePaths,
    .results = Results,
};

} // namespace qzr
