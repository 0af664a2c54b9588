#include "smartscanparams.h"

namespace qzr {

namespace {
// Keeps the MiB-to-bytes products far from overflow: 2^40 MiB is 1 EiB.
constexpr int64_t MaxMiB = int64_t(1) << 40;
constexpr int32_t MaxSpots = 32;       // one flag byte per spot in a 33-byte block record
constexpr int64_t MaxBlocks = 1000000; // a 33 MB block table
} // namespace

const char *setSmartParams(SmartParams &params, int64_t sMode, int64_t sPattern, int64_t waitMiB,
                           int64_t skipMiB, int64_t blocks, int64_t spots) {
    // Only the low 8 bits of SMode count; 0 and 1 are the two defined modes.
    const auto mode = static_cast<int8_t>(sMode & 0xFF);
    if (mode < 0 || mode > 1)
        return "SMode must be 0 or 1";
    if (waitMiB < 0 || waitMiB > MaxMiB)
        return "SWait out of range";
    if (skipMiB < 0 || skipMiB > MaxMiB)
        return "SSkip out of range";
    if (blocks > MaxBlocks)
        return "SBlocks over 1000000";
    // An explicit block layout divides each block by (spots - 1).
    if (blocks > 0 && (spots < 2 || spots > MaxSpots))
        return "SSpots must be 2..32";
    params.sMode = mode;
    params.sPattern = static_cast<uint8_t>(sPattern & 0xFF);
    params.waitSectors = waitMiB * 2048;
    params.skipBytes = skipMiB * 1048576;
    params.blockCount = blocks <= 0 ? 0 : static_cast<int32_t>(blocks);
    params.spotCount = spots < 2 || spots > MaxSpots ? 2 : static_cast<int32_t>(spots);
    return "";
}

} // namespace qzr
