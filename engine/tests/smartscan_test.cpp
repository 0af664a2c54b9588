// Block analysis and the two smart scans.
#include "smartscan.h"
#include "support/process.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qzr::test {
namespace {

// The engine build that these tests run, with its path fixed at build time through
// QZR_MARKER_ENGINE.
const std::string MarkerEngine = QZR_MARKER_ENGINE;

// With blocks nonzero, the given layout is kept as it is: 40 and 4. With blocks 0, the layout
// follows the size, and the spot argument of 3 is not used: spots come out as 5, 7 or 11. Block
// counts run from at least 50 on 10 GiB to 819 on 8 TiB. On tiny devices, the count drops so that
// blocks stay at least a spot in size: 64 KiB gives 16 blocks of 4 KiB, and 1000 bytes gives 1.
TEST(BlockLayout, ByDeviceSize) {
    constexpr int64_t GiB = 1024 * MiB;
    struct Row {
        const char *name;
        int64_t scanEnd;
        int32_t blocks, spots;
        BlockLayout expected;
    } rows[] = {
        {"100 GiB", 100 * GiB, 0, 3, {100, 5}},
        {"300 GiB", 300 * GiB, 0, 3, {300, 5}},
        {"1 TB", 1'000'000'000'000, 0, 3, {500, 7}},
        {"small device keeps the minimum", 10 * GiB, 0, 3, {50, 5}},
        {"3 TiB", 3 * 1024 * GiB, 0, 3, {750, 7}},
        {"8 TiB", 8 * 1024 * GiB, 0, 3, {819, 11}},
        {"configured layout", 10 * GiB, 40, 4, {40, 4}},
        {"never a block smaller than a spot", 64 * 1024, 0, 3, {16, 5}},
        {"a device under one spot", 1000, 0, 3, {1, 5}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const BlockLayout layout = chooseBlockLayout(row.scanEnd, row.blocks, row.spots);
        EXPECT_EQ(layout.blockCount, row.expected.blockCount);
        EXPECT_EQ(layout.spotCount, row.expected.spotCount);
    }
}

// The configuration uses CRLF line ends. Only Mode, SBlocks and SSpots vary between callers.
std::string configText(const std::string &mode, int blocks, int spots) {
    return "Log: Enabled\r\nMode: " + mode + "\r\nUpto: 100\r\nSMode: 0\r\nSPtrn: 0\r\n" +
           "SWait: 0\r\nSSkip: 0\r\nSBlocks: " + std::to_string(blocks) +
           "\r\nSMinBlocks: 50\r\nSSpots: " + std::to_string(spots) + "\r\n";
}

// 100 blocks of 64 KiB; the first `dataBlocks` hold random bytes.
std::string analysisOf(const TempDir &dir, int dataBlocks) {
    // The image is 100 blocks of 65,536 bytes, which is the 6,553,600 in the report. The random
    // data is copied over its first dataBlocks blocks, and the engine is run in SmartAnalyze mode
    // with 100 blocks and 3 spots.
    const std::string image = dir.file("image.bin");
    makeImage(image, 100 * 64 * 1024);
    const std::string data = dir.file("data.bin");
    makeImage(data, dataBlocks * 64 * 1024, true);
    writeAt(image, 0, readFile(data));
    mkdir(dir.file("Logs").c_str(), 0755);
    writeFile(dir.file("Logs/qzr.cfg"), configText("SmartAnalyze", 100, 3));
    // EXPECT rather than ASSERT, so the function still reaches its return value.
    EXPECT_EQ(runEngine(MarkerEngine, {"T", image, "-c", "qzr.cfg"}, dir.path()), 0);
    return readFile(dir.file("Logs/SmartAnalysis.txt"));
}

TEST(SmartAnalysis, ReportOfKnownEmptyRegions) {
    TempDir dir;
    // With 91 data blocks, blocks 92 to 100 are empty, which makes 9. That is below the 10 needed,
    // so the report advises a full scan.
    const std::string report = analysisOf(dir, 91);
    const std::string head = "Smart Analysis Report\n"
                             "Device size: 6553600\n"
                             "Number of blocks: 100\n"
                             "Number of spots: 3\n"
                             "Block 1\n"
                             "  start: non-empty\n"
                             "  mid1: non-empty\n"
                             "  end: non-empty\n";
    EXPECT_EQ(report.substr(0, head.size()), head);
    EXPECT_NE(report.find("Block 92\n  start: empty\n  mid1: empty\n  end: empty\n"),
              std::string::npos);
    // Block 91's last spot reaches 3584 bytes into block 92: data. Block 92's
    // last spot reaches into block 93: empty.
    EXPECT_NE(report.find("Block 91\n  start: non-empty\n  mid1: non-empty\n  end: non-empty\n"),
              std::string::npos);
    const std::string tail = "Empty blocks: 9\n"
                             "Computed GB to wait: 0.000\n"
                             "Computed GB to skip: 0.000\n"
                             "Smart scan won't be useful on this device, please run Full scan\n";
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
}

TEST(SmartAnalysis, TenPercentEmptyIsWorthASmartScan) {
    TempDir dir;
    const std::string report = analysisOf(dir, 90);
    // 90 data blocks leave 10 empty blocks, enough for the advice line to be left out.
    EXPECT_NE(report.find("Empty blocks: 10\n"), std::string::npos);
    EXPECT_EQ(report.find("won't be useful"), std::string::npos);
}

// 64 blocks of 4 MiB; files sit in blocks of random data between long runs
// of zeros, with markers at the start and inside each region.
struct SmartImage {
    std::string path;
    static constexpr int64_t Block = 4 * MiB;
};

// The image is 64 blocks of 4 MiB, with 8 MiB of random data copied at blocks 3, 10, 40 and 62.
// Each copy then gets a 4096-byte marker over its start, and a 512-byte marker 1234 sectors into
// its second block. The markers are written after the data so the data does not overwrite them.
SmartImage makeSmartImage(const TempDir &dir) {
    SmartImage image{dir.file("image.bin")};
    makeImage(image.path, 64 * SmartImage::Block);
    const std::string data = dir.file("data.bin");
    makeImage(data, 2 * SmartImage::Block, true, 7);
    const std::string bytes = readFile(data);
    for (int64_t block : {3, 10, 40, 62}) {
        const int64_t at = block * SmartImage::Block;
        writeAt(image.path, at, bytes);
        writeAt(image.path, at, markerSector(4096));
        writeAt(image.path, at + SmartImage::Block + 1234 * 512, markerSector(512));
    }
    return image;
}

// Returns pointer, size and name for each record the engine wrote to Logs/qzr.dat in workDir, in
// file order, so a comparison checks order as well.
std::vector<std::tuple<int64_t, int64_t, std::string>> foundBy(const std::string &workDir) {
    std::vector<std::tuple<int64_t, int64_t, std::string>> found;
    for (const FoundFile &file : readDat(workDir + "/Logs/qzr.dat").records)
        found.emplace_back(file.pointer, file.size, file.name);
    return found;
}

// A full scan with -s 100 gives the reference list of 16 files. Each smart-scan variant runs in
// its own directory and must produce exactly that list, so skipping empty blocks must lose nothing
// from the data blocks. Each variant must also log the line that shows its own mode ran.
TEST(SmartScan, FindsWhatTheFullScanFinds) {
    TempDir full;
    const SmartImage image = makeSmartImage(full);
    ASSERT_EQ(runEngine(MarkerEngine, {"T", image.path, "-s", "100"}, full.path()), 0);
    const auto expected = foundBy(full.path());
    ASSERT_EQ(expected.size(), 16u);

    struct Row {
        const char *name;
        std::vector<std::string> args;
        std::string config;
        const char *logLine;
    } rows[] = {
        {"block jumps from the command line",
         {"T", image.path, "-ml", "100", "0", "0", "1", "2", "64"},
         "",
         "INFO :: Smart scan found another empty block [6]"},
        {"block jumps from the configuration",
         {"T", image.path, "-c", "qzr.cfg"},
         configText("SmartScan", 64, 5),
         "INFO :: Smart scan found an empty block [0] at 512"},
        {"empty-run probing",
         {"T", image.path, "-c", "qzr.cfg"},
         configText("SmartScanEmpty", 64, 5),
         "INFO :: Smart scan triggered at progress: "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // Only the rows that pass -c need a configuration file.
        if (!row.config.empty()) {
            mkdir(dir.file("Logs").c_str(), 0755);
            writeFile(dir.file("Logs/qzr.cfg"), row.config);
        }
        ASSERT_EQ(runEngine(MarkerEngine, row.args, dir.path()), 0);
        EXPECT_EQ(foundBy(dir.path()), expected);
        const std::string log = readFile(dir.file("Logs/qzr.log"));
        // On failure, the first 3000 characters of the log are printed to show which path the scan
        // took.
        EXPECT_NE(log.find(row.logLine), std::string::npos) << log.substr(0, 3000);
    }
}

} // namespace
} // namespace qzr::test
