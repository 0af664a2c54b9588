#pragma once

#include <cstdint>

namespace qzr {

enum RunMode : int32_t {
    ModeScan = 0,
    ModeRecover = 1,
    ModeBatch = 2,
    ModeExtract = 3,
    ModeSmartScan = 4,
    ModeSmartScanEmpty = 5,
    ModeSmartAnalyze = 6,
    ModeForensic = 7,
    ModeResume = 8,
};

// Modes that walk the device with the detectors and write qzr.dat.
inline bool isScanningMode(int32_t mode) {
    return mode == ModeScan || mode == ModeSmartScan || mode == ModeSmartScanEmpty ||
           mode == ModeForensic;
}

inline bool isSmartScan(int32_t mode) {
    return mode == ModeSmartScan || mode == ModeSmartScanEmpty;
}

} // namespace qzr
