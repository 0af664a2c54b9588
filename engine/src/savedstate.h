// qzr.stt: what a stopped scan needs to go on. Written on Stop, read by "-g".
#pragma once

#include "filesystem.h"
#include "foundfile.h"
#include "smartscanparams.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzr {

struct RunState;

struct SavedState {
    std::string device; // the full device argument
    int64_t deviceSize = 0;
    int32_t mode = 0;
    int64_t currentOffset = 0;
    int32_t progressBase = 0;
    std::string searchText; // forensic searches go on with their text
    SmartParams smart;      // smart scans sample the device again with these
    std::vector<FoundFile> signatureFiles;
    FsRecords fs; // the file-system record detectors' lists
    int32_t hitCount = 0;
    int32_t totalFound = 0;
    std::vector<DetectorProgress> detectors;
};

// Writes the state of `run` atomically (a temporary file renamed over `path`).
bool writeSavedState(const RunState &run, const std::string &path, std::string &error);

// Reads and checks the whole file; anything short, inconsistent or from
// another device than `device` (argument and size) is refused.
std::optional<SavedState> readSavedState(const std::string &path, const std::string &device,
                                         int64_t deviceSize, std::string &error);

// True when the state was saved with the detectors `run` has registered.
bool savedStateFits(const SavedState &state, const RunState &run);

// Puts a saved state into a freshly initialised run.
void restoreSavedState(RunState &run, SavedState state);

} // namespace qzr
