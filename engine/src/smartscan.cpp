#include "smartscan.h"

#include "detector.h"
#include "runmode.h"
#include "runstate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qzr {

namespace {

constexpr int64_t GiB = int64_t(1) << 30;
constexpr int64_t ProbeBytes = 4 * 1024 * 1024;
constexpr int ProbePauseSleepMs = 2000;

struct LayoutRow {
    int64_t maxHigh; // upper bound of the high 32 bits of scanEnd (units of 4 GiB)
    int32_t spots;
    int64_t nominalBlock;
    int32_t minBlocks;
};

constexpr LayoutRow Layouts[] = {
    {124, 5, 1024LL << 20, 50},   {511, 7, 4096LL << 20, 500},         {1023, 7, 5632LL << 20, 750},
    {2047, 9, 8192LL << 20, 100}, {INT64_MAX, 11, 10240LL << 20, 100},
};

int64_t floor512(int64_t value) {
    return value / 512 * 512;
}

bool equalsPattern(const BlockAnalysis &analysis, const uint8_t *bytes, int64_t length) {
    return std::memcmp(bytes, analysis.pattern.data(), std::size_t(length)) == 0;
}

// Reads the spots of block `index` into its record; true when all are empty.
// A failed read leaves the unread spots marked as holding data, so that a
// smart scan never jumps over what it could not look at.
bool sampleBlock(RunState &run, int64_t index, uint8_t *buffer) {
    BlockAnalysis &analysis = run.analysis;
    BlockRecord &record = analysis.blocks[std::size_t(index)];
    bool empty = true;
    for (int32_t spot = 0; spot < analysis.spotCount; ++spot) {
        const int64_t at =
            index * analysis.blockSize + spot * analysis.spotSpacing - (spot >= 1 ? 512 : 0);
        const int64_t got = run.device.seek(at) ? run.device.read(buffer, SpotBytes, run.log) : -1;
        if (got < 0) {
            std::fill(record.begin() + spot, record.begin() + analysis.spotCount, 1);
            return false;
        }
        record[std::size_t(spot)] = equalsPattern(analysis, buffer, got) ? 0 : 1;
        empty = empty && record[std::size_t(spot)] == 0;
    }
    return empty;
}

// Empty-run probing counts positions whose next 4096 bytes equal the pattern.
// The run of pattern bytes ahead is remembered, so each byte is compared about
// once however many positions look at it.
bool patternAhead(RunState &run, const Sector &sector) {
    BlockAnalysis &analysis = run.analysis;
    analysis.patternRunEnd = std::max(analysis.patternRunEnd, sector.offset);
    const int64_t wanted = sector.offset + SpotBytes;
    while (analysis.patternRunEnd < wanted) {
        const int64_t at = analysis.patternRunEnd - sector.offset;
        if (at + 512 > sector.available || !equalsPattern(analysis, sector.data + at, 512))
            return false;
        analysis.patternRunEnd += 512;
    }
    return true;
}

// The block-jump hook: at the first position past the last checked block, an
// empty block and the empty blocks after it are skipped.
bool jumpEmptyBlocks(RunState &run) {
    BlockAnalysis &analysis = run.analysis;
    if (run.currentOffset <= analysis.nextCheck || analysis.blockSize <= 0)
        return false;
    // The block of the analysis geometry, so a jump always lands ahead.
    const int64_t block = run.currentOffset / analysis.blockSize;
    if (block >= analysis.blockCount)
        return false;
    analysis.nextCheck = (block + 1) * analysis.blockSize;
    if (!analysis.blockEmpty(block))
        return false;
    run.smartJumped = true;
    run.log.info("Smart scan found an empty block [%d] at %lld", int(block),
                 (long long)run.currentOffset);
    int64_t next = block + 1;
    for (; next < analysis.blockCount && analysis.blockEmpty(next); ++next)
        run.log.info("Smart scan found another empty block [%d]", int(next));
    run.currentOffset = analysis.nextCheck = next * analysis.blockSize;
    return true;
}

// What the detectors keep of a scan, saved around a probe so that a probe
// only looks. Their own multi-sector state is dropped after the probe instead.
struct DetectorSnapshot {
    std::vector<DetectorProgress> progress;
    int32_t hitCount;
};

// Offers each sector of a probe chunk to the detectors; true on a hit.
bool probeHits(RunState &run, int64_t probe, int64_t length) {
    const uint8_t *buffer = run.analysis.probeBuffer.data();
    for (int64_t at = 0; at < length; at += 512) {
        run.currentOffset = probe + at;
        if (offerSector(run, Sector{buffer + at, length - at, probe + at}))
            return true;
    }
    return false;
}

// Probes ahead every skipBytes after a long empty run, starting where the run
// was noticed so that no stretch is passed over before the first look. A
// probe that finds something sends the scan back to the probe before it (or
// to the start); probes that reach the end finish the scan there.
bool probeAhead(RunState &run) {
    BlockAnalysis &analysis = run.analysis;
    const int64_t start = run.currentOffset;
    run.log.info("Smart scan triggered at progress: %d",
                 int(static_cast<__int128>(start) * 980 / run.scanEnd));
    DetectorSnapshot snapshot{detectorProgress(run), run.hitCount};
    analysis.probeBuffer.resize(ProbeBytes);
    run.probing = true;
    int64_t last = start;
    int64_t resumeAt = run.scanEnd;
    for (int64_t probe = start; probe < run.scanEnd; last = probe, probe += run.smart.skipBytes) {
        if (!continueAfterPoll(run, ProbePauseSleepMs)) {
            resumeAt = last;
            stopScan(run);
            break;
        }
        const int64_t length = std::min(ProbeBytes, run.scanEnd - probe);
        const int64_t got = run.device.seek(probe)
                                ? run.device.read(analysis.probeBuffer.data(), length, run.log)
                                : -1;
        if (got < 0 || probeHits(run, probe, length)) {
            resumeAt = last;
            analysis.emptyRun = 0;
            break;
        }
    }
    run.probing = false;
    restoreDetectorProgress(run, std::move(snapshot.progress));
    run.hitCount = snapshot.hitCount;
    run.smartJumped = true; // detectors drop what they carried across sectors
    run.currentOffset = resumeAt;
    run.log.info("Smart scan finished at progress: %d",
                 int(static_cast<__int128>(run.currentOffset) * 980 / run.scanEnd));
    return true;
}

bool probeEmptyRuns(RunState &run, const Sector &sector, bool hit) {
    BlockAnalysis &analysis = run.analysis;
    const bool empty = run.smart.sMode == 0 ? patternAhead(run, sector) : !hit;
    analysis.emptyRun = empty ? analysis.emptyRun + 1 : 0;
    if (analysis.emptyRun < run.smart.waitSectors)
        return false;
    return probeAhead(run);
}

} // namespace

BlockLayout chooseBlockLayout(int64_t scanEnd, int32_t configuredBlocks, int32_t configuredSpots) {
    BlockLayout layout{configuredBlocks, configuredSpots};
    if (configuredBlocks <= 0) {
        const int64_t high = scanEnd >> 32;
        const LayoutRow &row =
            *std::find_if(std::begin(Layouts), std::end(Layouts),
                          [high](const LayoutRow &r) { return high <= r.maxHigh; });
        layout.spotCount = row.spots;
        layout.blockCount =
            static_cast<int32_t>(std::max<int64_t>(row.minBlocks, scanEnd / row.nominalBlock));
    }
    const int64_t mostBlocks = std::max<int64_t>(1, scanEnd / SpotBytes);
    layout.blockCount = static_cast<int32_t>(std::min<int64_t>(layout.blockCount, mostBlocks));
    return layout;
}

void analyzeBlocks(RunState &run, bool withProgress) {
    BlockAnalysis &analysis = run.analysis;
    const BlockLayout layout =
        chooseBlockLayout(run.scanEnd, run.smart.blockCount, run.smart.spotCount);
    analysis.blockCount = layout.blockCount;
    analysis.spotCount = layout.spotCount;
    analysis.blockSize = floor512(run.scanEnd / analysis.blockCount);
    analysis.spotSpacing = floor512(analysis.blockSize / (analysis.spotCount - 1));
    analysis.blocks.assign(std::size_t(analysis.blockCount), BlockRecord{});
    analysis.emptyBlocks = 0;
    analysis.pattern.fill(run.smart.sPattern);
    if (withProgress)
        reportProgress(run, 0);
    std::vector<uint8_t> buffer(SpotBytes);
    // A block smaller than a spot is not worth skipping: leave it as data.
    const bool sample = analysis.blockSize >= SpotBytes;
    for (int64_t block = 0; block < analysis.blockCount; ++block) {
        if (withProgress)
            reportProgress(run, int32_t(block * 1000 / analysis.blockCount));
        BlockRecord &record = analysis.blocks[std::size_t(block)];
        if (!sample) {
            std::fill(record.begin(), record.begin() + analysis.spotCount, 1);
            continue;
        }
        if (sampleBlock(run, block, buffer.data())) {
            record[32] = 1;
            ++analysis.emptyBlocks;
        }
    }
    const int64_t size = analysis.blockSize;
    run.smart.waitSectors = size <= 5120 ? 1 : size / 10 / 512;
    run.smart.skipBytes = size <= 10240 ? 512 : floor512(size / 20);
    run.device.seek(0);
    if (withProgress)
        reportProgress(run, 1000);
}

bool writeSmartAnalysis(RunState &run) {
    const BlockAnalysis &analysis = run.analysis;
    std::FILE *file = std::fopen(logsPath("SmartAnalysis.txt").c_str(), "w");
    if (!file) {
        run.log.error("writeSmartAnalysis :: cannot create %s (error: %d)",
                      logsPath("SmartAnalysis.txt").c_str(), errno);
        return false;
    }
    std::fprintf(file, "Smart Analysis Report\n");
    std::fprintf(file, "Device size: %lld\n", (long long)run.scanEnd);
    std::fprintf(file, "Number of blocks: %d\n", analysis.blockCount);
    std::fprintf(file, "Number of spots: %d\n", analysis.spotCount);
    for (int32_t block = 0; block < analysis.blockCount; ++block) {
        std::fprintf(file, "Block %d\n", block + 1);
        const BlockRecord &record = analysis.blocks[std::size_t(block)];
        for (int32_t spot = 0; spot < analysis.spotCount; ++spot) {
            const char *state = record[std::size_t(spot)] ? "non-empty" : "empty";
            if (spot == 0)
                std::fprintf(file, "  start: %s\n", state);
            else if (spot == analysis.spotCount - 1)
                std::fprintf(file, "  end: %s\n", state);
            else
                std::fprintf(file, "  mid%d: %s\n", spot, state);
        }
    }
    std::fprintf(file, "Empty blocks: %d\n", analysis.emptyBlocks);
    std::fprintf(file, "Computed GB to wait: %0.3f\n",
                 double(float(run.smart.waitSectors * 512) / float(GiB)));
    std::fprintf(file, "Computed GB to skip: %0.3f\n",
                 double(float(run.smart.skipBytes) / float(GiB)));
    if (int64_t(analysis.emptyBlocks) * 100 / analysis.blockCount < 10)
        std::fprintf(file, "Smart scan won't be useful on this device, please run Full scan\n");
    const bool ok = !std::ferror(file);
    return std::fclose(file) == 0 && ok;
}

bool smartHook(RunState &run, const Sector &sector, bool hit) {
    run.smartJumped = false; // it marks only the first position after a jump
    if (run.mode == ModeSmartScan)
        return jumpEmptyBlocks(run);
    return probeEmptyRuns(run, sector, hit);
}

} // namespace qzr
