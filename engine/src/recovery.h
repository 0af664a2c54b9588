// Recovery jobs: copy found files from the device into files, one at a time
// ("-r"), one chunk appended at a time ("-e"), or a whole recovery list ("-b").
#pragma once

#include "detectors/fsrecords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qzr {

struct RunState;

// One record of a recovery list (Logs/rec.scr): int16 path length L (1..259),
// L path bytes, then int64 pointer, size and volumeStart, little-endian.
struct RecoveryEntry {
    std::string path;
    int64_t pointer = 0;
    int64_t size = 0;
    int64_t volumeStart = 0; // the file-system hint; negative values become 0
};

enum BatchResult {
    BatchOk = 0,
    BatchListUnreadable = -1,
    BatchBadPathLength = -2, // a malformed or cut record: the rest cannot be read
    BatchOutOfRange = -3,    // some records pointed outside the device
};

struct RecoveryList {
    std::vector<RecoveryEntry> entries;
    int result = BatchOk;
    std::string error;
};

// Reads up to `count` records from the list's bytes.
RecoveryList parseRecoveryList(std::string_view data, int64_t count);

enum class CopyResult { Copied, OutputFailed, DeviceLost };

struct CopyRequest {
    std::string outputPath;
    int64_t pointer = 0;
    int64_t size = 0;
    int64_t offsetInFile = 0;
    bool append = false;     // "-e": successive chunks are added to the output
    int64_t volumeStart = 0; // the file-system hint
};

// A file's bytes in order: device extents (start -1: zeros) or resident bytes.
struct FileExtents {
    std::vector<DataRun> runs;
    std::string resident;
    bool isResident = false;
};

// Copies a file's bytes from the device into its output, through `buffer`:
// through its extents when `pointer` is a file record of a file system of the
// file-system table (on the volume at `volumeStart`), else the bytes at
// `pointer`.
CopyResult copyFile(RunState &run, const CopyRequest &request, std::vector<uint8_t> &buffer);

// Modes 1 and 3: one file or one chunk, with progress 0 and 1000.
CopyResult recoverFile(RunState &run, const CopyRequest &request);

struct BatchOutcome {
    int result = BatchOk;
    bool outputFailed = false; // some entry could not be written
    bool deviceLost = false;   // the device went away: the batch ended there
};

// Mode 2: every entry of the list at `listPath`, at most `count` of them. A bad
// entry is logged and skipped; only a lost device ends the batch early.
BatchOutcome recoveryBatch(RunState &run, const std::string &listPath, int64_t count);

} // namespace qzr
