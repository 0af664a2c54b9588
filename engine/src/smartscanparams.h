#pragma once

#include <cstdint>

namespace qzr {

// Parameters of the smart scans and the block analysis, from the command
// line ("-m") or qzr.cfg.
struct SmartParams {
    int8_t sMode = 0;        // 0: empty runs by pattern, 1: by detector silence
    uint8_t sPattern = 0;    // the byte an empty sector consists of
    int64_t waitSectors = 0; // SWait MiB x 2048
    int64_t skipBytes = 0;   // SSkip MiB x 1 MiB
    int32_t blockCount = 0;  // <= 0: chosen from the device size
    int32_t spotCount = 3;   // spots sampled per block, 2..32
};

// Checks the raw values and converts them. Returns an empty string on
// success, else what is wrong.
const char *setSmartParams(SmartParams &params, int64_t sMode, int64_t sPattern, int64_t waitMiB,
                           int64_t skipMiB, int64_t blocks, int64_t spots);

} // namespace qzr
