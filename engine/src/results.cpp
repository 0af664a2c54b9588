#include "results.h"

#include "filesystem.h"
#include "runstate.h"
#include "savedstate.h"

#include <ctime>
#include <string>

namespace qzr {

namespace {

std::string now() {
    return timeText(std::time(nullptr));
}

void joinAll(PathWorkers &workers) {
    for (std::thread &worker : workers)
        worker.join();
    workers.clear();
}

// The folder paths of every file system, then the file paths. Workers that a
// file system starts run beside the main thread's own path building.
void buildPaths(RunState &run) {
    PathWorkers workers;
    for (const FileSystem *fs : fileSystems()) {
        if (fs->buildFolderPaths)
            fs->buildFolderPaths(run, workers);
    }
    joinAll(workers);
    reportProgress(run, 985);
    for (const FileSystem *fs : fileSystems()) {
        if (fs->buildFilePaths)
            fs->buildFilePaths(run, workers);
    }
    joinAll(workers);
}

void writeSignatureFiles(RunState &run) {
    for (const auto &[pointer, file] : run.signatureFiles) {
        if (!file.isDirectory)
            run.dat.write(file);
    }
    run.log.info("All written %s", now().c_str());
}

// The lists in the order of DatList; directory records are never written.
void writeLists(RunState &run) {
    for (int list = 0; list < int(DatList::End); ++list) {
        if (DatList(list) == DatList::SignatureFiles)
            writeSignatureFiles(run);
        else if (const DatSection *section = datSection(DatList(list)))
            section->write(run);
    }
}

} // namespace

bool writeResults(RunState &run) {
    run.log.info("Analysis start %s", now().c_str());
    for (const FileSystem *fs : fileSystems()) {
        if (fs->logInventory)
            fs->logInventory(run);
    }
    run.log.info("Info written %s", now().c_str());
    bool ok = true;
    if (run.stopped) {
        std::string error;
        ok = writeSavedState(run, logsPath("qzr.stt"), error);
        if (!ok)
            run.log.error("writeResults :: %s", error.c_str());
    }
    buildPaths(run);
    writeLists(run);
    run.fs = FsRecords();
    run.signatureFiles.clear();
    return ok;
}

} // namespace qzr
