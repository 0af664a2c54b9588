// Smart scans: the block analysis that samples the device for empty regions
// (SmartAnalysis.txt), and the scan-loop hook that skips them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qzr {

struct RunState;
struct Sector;

constexpr int64_t SpotBytes = 4096;

// A block of the analysis: one flag per sampled spot (1 = holds data) and,
// at byte 32, 1 when every spot is empty.
using BlockRecord = std::array<uint8_t, 33>;

struct BlockAnalysis {
    int32_t blockCount = 0;
    int32_t spotCount = 0;
    int64_t blockSize = 0;
    int64_t spotSpacing = 0;
    std::vector<BlockRecord> blocks;
    int32_t emptyBlocks = 0;
    std::array<uint8_t, SpotBytes> pattern{};
    // Scan-time state of the two smart scans.
    int64_t nextCheck = 0;     // end of the block last checked (block jumps)
    int64_t emptyRun = 0;      // consecutive empty positions (empty-run probing)
    int64_t patternRunEnd = 0; // bytes up to here are known to equal the pattern
    std::vector<uint8_t> probeBuffer;

    bool blockEmpty(int64_t block) const { return blocks[std::size_t(block)][32] != 0; }
};

struct BlockLayout {
    int32_t blockCount;
    int32_t spotCount;
};

// The block layout for `scanEnd` bytes: the configured one, or by device size
// when `configuredBlocks` <= 0. Never so many blocks that one holds less than
// a spot.
BlockLayout chooseBlockLayout(int64_t scanEnd, int32_t configuredBlocks, int32_t configuredSpots);

// Samples every block, sets waitSectors and skipBytes, and puts the device
// back at 0. Reports progress 0..1000 when asked.
void analyzeBlocks(RunState &run, bool withProgress);

// Writes Logs/SmartAnalysis.txt; false when it cannot be written.
bool writeSmartAnalysis(RunState &run);

// Called by the scan loop after the detectors at every position of a smart
// scan. True when it moved currentOffset: the window must be reloaded there.
bool smartHook(RunState &run, const Sector &sector, bool hit);

} // namespace qzr
