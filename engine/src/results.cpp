#include "results.h"

#include "detectors/paths.h"
#include "runstate.h"
#include "savedstate.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <thread>

namespace qzr {

namespace {

constexpr std::size_t FilesPerWorker = 50000;

std::string now() {
    return timeText(std::time(nullptr));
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

// Step 1: the located NTFS volumes and the MFTs outside them.
void logInventory(RunState &run) {
    for (const NtfsVolume &volume : run.fs.ntfsVolumes) {
        run.log.info("Volume MFT");
        logRuns(run, volume.mfts);
        // As outside volumes, a file is new when it was the first record to
        // describe its data; the data-offset tree holds one offset per such file.
        const int folders = countFolders(volume.records);
        const int newFiles = int(volume.dataOffsets.size());
        run.log.info("  Folder count: %d", folders);
        run.log.info("  File count: %d", int(volume.records.size()) - folders - newFiles);
        run.log.info("  File New count: %d", newFiles);
    }
    const DanglingMfts &dangling = run.fs.dangling;
    if (!dangling.mfts.empty()) {
        run.log.info("MFT");
        logRuns(run, dangling.mfts);
        run.log.info("  Folder count: %d", int(dangling.folders.size()));
        run.log.info("  File count: %d", int(dangling.files.size()));
        run.log.info("  File New count: %d", int(dangling.newFiles.size()));
    }
    run.log.info("Dat File count: %d", int(dangling.files.size()));
    run.log.info("Dat File New count: %d", int(dangling.newFiles.size()));
}

FolderLookup treeLookup(RecordTree &tree) {
    return [&tree](int32_t id) -> FoundFile * {
        const auto [first, last] = tree.equal_range(id);
        for (auto it = first; it != last; ++it) {
            if (it->second.isDirectory)
                return &it->second;
        }
        return nullptr;
    };
}

FolderLookup mapLookup(std::map<int32_t, FoundFile> &folders) {
    return [&folders](int32_t id) -> FoundFile * {
        const auto it = folders.find(id);
        return it == folders.end() ? nullptr : &it->second;
    };
}

void buildTreeFolders(RunState &run, RecordTree &tree) {
    const FolderLookup lookup = treeLookup(tree);
    for (auto &[index, record] : tree) {
        if (record.isDirectory)
            buildFolderPath(record, lookup, run.log);
    }
}

// A "$R" file takes the former path kept by its "$I" record on any volume.
bool recyclePath(RunState &run, FoundFile &file) {
    if (file.name.rfind("$R", 0) != 0)
        return false;
    const std::string suffix = file.name.substr(2);
    for (const NtfsVolume &volume : run.fs.ntfsVolumes) {
        for (const RecycleEntry &entry : volume.recycleIndex) {
            if (entry.suffix == suffix) {
                file.setName(entry.formerPath);
                file.pathDone = true;
                run.log.debug("callbackFilePath(DP) :: index: %d, parent: %d, [%s]", file.index,
                              file.parent, file.name.c_str());
                return true;
            }
        }
    }
    return false;
}

void writeFilePath(RunState &run, FoundFile &file, const FolderLookup &lookup) {
    if (!recyclePath(run, file))
        buildFilePath(file, lookup, run.log);
    run.dat.write(file);
}

void writeTreeFiles(RunState &run, RecordTree &tree) {
    const FolderLookup lookup = treeLookup(tree);
    for (auto &[index, record] : tree) {
        if (!record.isDirectory)
            writeFilePath(run, record, lookup);
    }
}

void writeList(RunState &run, const std::vector<FoundFile> &files) {
    for (const FoundFile &file : files)
        run.dat.write(file);
    run.log.info("fileDatWriteList :: count: %d", int(files.size()));
}

// Steps 3 and 5: the HFS+ workers run beside the main thread's own path
// building; each touches only its own volume.
void buildPathsAndWrite(RunState &run) {
    std::vector<std::thread> workers;
    for (HfsVolume &volume : run.fs.hfsVolumes) {
        workers.emplace_back([&run, &volume] {
            const FolderLookup lookup = mapLookup(volume.folders);
            for (auto &[id, folder] : volume.folders)
                buildFolderPath(folder, lookup, run.log);
        });
    }
    for (ApfsContainer &container : run.fs.apfsContainers)
        buildTreeFolders(run, container.folders);
    for (NtfsVolume &volume : run.fs.ntfsVolumes)
        buildTreeFolders(run, volume.records);
    buildTreeFolders(run, run.fs.dangling.folders);
    for (std::thread &worker : workers)
        worker.join();
    workers.clear();
    reportProgress(run, 985);

    for (HfsVolume &volume : run.fs.hfsVolumes) {
        for (std::size_t first = 0; first < volume.files.size(); first += FilesPerWorker) {
            workers.emplace_back([&run, &volume, first] {
                const FolderLookup lookup = mapLookup(volume.folders);
                const std::size_t last = std::min(volume.files.size(), first + FilesPerWorker);
                for (std::size_t i = first; i < last; ++i)
                    buildFilePath(volume.files[i], lookup, run.log);
            });
        }
    }
    for (ApfsContainer &container : run.fs.apfsContainers) {
        const FolderLookup lookup = treeLookup(container.folders);
        for (FoundFile &file : container.files)
            writeFilePath(run, file, lookup);
    }
    for (NtfsVolume &volume : run.fs.ntfsVolumes)
        writeTreeFiles(run, volume.records);
    const FolderLookup danglingLookup = treeLookup(run.fs.dangling.folders);
    for (auto *list : {&run.fs.dangling.files, &run.fs.dangling.newFiles}) {
        for (FoundFile &file : *list) {
            if (!recyclePath(run, file))
                buildFilePath(file, danglingLookup, run.log);
        }
    }
    for (std::thread &worker : workers)
        worker.join();
}

// Step 6: the lists in their fixed order.
void writeLists(RunState &run) {
    for (const HfsVolume &volume : run.fs.hfsVolumes)
        writeList(run, volume.files);
    writeList(run, run.fs.dangling.files);
    writeList(run, run.fs.dangling.newFiles);
    run.log.info("Mft written %s", now().c_str());
    for (const FoundFile &file : run.fs.fatFiles)
        run.dat.write(file);
    run.log.info("Fat written %s", now().c_str());
    for (const auto &[pointer, file] : run.signatureFiles) {
        if (!file.isDirectory)
            run.dat.write(file);
    }
    run.log.info("All written %s", now().c_str());
}

} // namespace

bool writeResults(RunState &run) {
    run.log.info("Analysis start %s", now().c_str());
    logInventory(run);
    run.log.info("Info written %s", now().c_str());
    bool ok = true;
    if (run.stopped) {
        std::string error;
        ok = writeSavedState(run, logsPath("qzr.stt"), error);
        if (!ok)
            run.log.error("writeResults :: %s", error.c_str());
    }
    buildPathsAndWrite(run);
    writeLists(run);
    run.fs = FsRecords();
    run.signatureFiles.clear();
    return ok;
}

} // namespace qzr
