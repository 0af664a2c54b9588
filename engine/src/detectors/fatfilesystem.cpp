// The FAT row of the file-system table: the directory entries of the volume
// at the start of the scan, kept with their full paths.
#include "detectors/fatrecord.h"
#include "filesystem.h"
#include "runstate.h"
#include "statefile.h"

#include <ctime>

namespace qzr {

namespace {

void save(const FsRecords &fs, std::string &out) {
    appendRecords(out, fs.fat.files);
}

bool load(StateReader &reader, FsRecords &fs) {
    return readRecords(reader, fs.fat.files);
}

void write(RunState &run) {
    for (const FoundFile &file : run.fs.fat.files)
        run.dat.write(file);
    run.log.info("Fat written %s", timeText(std::time(nullptr)).c_str());
}

constexpr StateSection State[] = {{StateList::FatFiles, save, load}};
constexpr DatSection Results[] = {{DatList::FatFiles, write}};

} // namespace

// The walk names each entry with its full path, and a FAT file is recovered
// by the raw copy from its first cluster.
const FileSystem FatFileSystem{
    .detector = &FatRecordDetector,
    .state = State,
    .results = Results,
};

} // namespace qzr
