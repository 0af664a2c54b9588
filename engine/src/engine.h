// The engine program: start-up, the job of this run, and its exit code.
#pragma once

#include "detector.h"

#include <cstdint>

namespace qzr {

constexpr const char *EngineVersion = "7.7";

// Process exit codes (the 8-bit status: -1 is 255, -2 is 254, -4 is 252).
enum ExitCode {
    ExitOk = 0,
    ExitBadArguments = -1,
    ExitInitFailed = -2,
    ExitCleanupFailed = -4,
};

// The end of the scanned range for `upto` percent of `deviceSize` bytes; Upto 0
// means the first 128 MiB.
int64_t computeScanEnd(int64_t deviceSize, int32_t upto);

// Runs one engine job as the command line asks. `registerDetectors` builds the
// detector list (the standard one, or a test's own).
int engineMain(int argc, const char *const *argv, RegisterFn registerDetectors);

} // namespace qzr
