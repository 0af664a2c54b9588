/*
 * Scan-loop tests over images with planted marker sectors and the test detectors. Each table row
 * builds a fresh image, writes one marker per placement, and scans up to the given percentage. The
 * (pointer, size) of every reported file, and hitCount, must match the row exactly. Further tests
 * check that two detectors keep separate skips and name counters, and that an empty image scans
 * nothing.
 */
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qzr::test {
namespace {

using Placement = std::pair<int64_t, int64_t>; // offset, size

// Each marker sector records its placement's size, and that size is what the scan reports for the
// file.
struct ScanRow {
    const char *name;
    int64_t imageSize;
    int32_t upto;
    std::vector<Placement> markers;
    std::vector<Placement> expected; // MARK finds
};

// Marker layouts over the window: one step (< 128 MiB), several shifts, the
// first and the last sector, a file that crosses a 64 MiB step, and markers
// inside a file of their own detector.
const ScanRow Rows[] = {
    {"small device, first and last sector",
     5 * MiB + 512,
     100,
     {{0, 1000}, {2 * MiB, 4096}, {5 * MiB, 512}},
     {{0, 1000}, {2 * MiB, 4096}, {5 * MiB, 512}}},
    {"300 MiB, across window shifts",
     300 * MiB,
     100,
     {{64 * MiB - 512, 512}, {128 * MiB, 2048}, {192 * MiB + 512, 700}, {300 * MiB - 512, 512}},
     {{64 * MiB - 512, 512}, {128 * MiB, 2048}, {192 * MiB + 512, 700}, {300 * MiB - 512, 512}}},
    {"a file across a step hides its own inner marker",
     200 * MiB,
     100,
     {{63 * MiB, 2 * MiB}, {64 * MiB + 4096, 512}, {65 * MiB, 512}},
     {{63 * MiB, 2 * MiB}, {65 * MiB, 512}}},
    {"upto 50 stops at the half",
     100 * MiB,
     50,
     {{10 * MiB, 512}, {50 * MiB - 512, 512}, {50 * MiB, 512}, {90 * MiB, 512}},
     {{10 * MiB, 512}, {50 * MiB - 512, 512}}},
    {"upto 0 scans the first 128 MiB",
     200 * MiB,
     0,
     {{128 * MiB - 512, 512}, {128 * MiB, 512}},
     {{128 * MiB - 512, 512}}},
    {"size not a multiple of 512", 1536 + 100, 100, {{1536, 77}}, {{1536, 77}}},
};

TEST(ScanLoop, MarkersAcrossTheWindow) {
    for (const ScanRow &row : Rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string image = dir.file("image.bin");
        makeImage(image, row.imageSize);
        for (const auto &[offset, size] : row.markers) {
            std::string sector = markerSector(size);
            // A marker is cut to the bytes left in the image. In the 1636-byte row, only 100 bytes
            // are written at 1536, yet the file is still found with size 77.
            sector.resize(std::min<int64_t>(512, row.imageSize - offset));
            writeAt(image, offset, sector);
        }
        // The found list is compared with all reported files, so TailDetector must report nothing
        // on these images.
        const ScanOutcome outcome = scanImage(image, {&MarkerDetector, &TailDetector}, row.upto);
        std::vector<Placement> found;
        for (const FoundFile &file : outcome.files)
            found.emplace_back(file.pointer, file.size);
        EXPECT_EQ(found, row.expected);
        // hitCount must equal the number of reported files.
        EXPECT_EQ(outcome.hitCount, int32_t(row.expected.size()));
    }
}

// MARK's 8192-byte file at 0 covers offset 4096, so MARK skips that marker, while ECHO still
// reports it. Names are numbered per detector in order of discovery. At equal offsets, MARK's find
// comes first, as it does in the detector list. Every find is marked deleted, with volumeStart 0.
TEST(ScanLoop, DetectorsKeepTheirOwnSkipAndNames) {
    TempDir dir;
    const std::string image = dir.file("image.bin");
    makeImage(image, 8 * MiB, true);
    writeAt(image, 0, markerSector(8192));
    writeAt(image, 4096, markerSector(512)); // inside MARK's file, not inside ECHO's
    writeAt(image, 1 * MiB, markerSector(512));

    const ScanOutcome outcome = scanImage(image, {&MarkerDetector, &EchoDetector});
    std::vector<std::pair<int64_t, std::string>> found;
    for (const FoundFile &file : outcome.files)
        found.emplace_back(file.pointer, file.name);
    const std::vector<std::pair<int64_t, std::string>> expected = {
        {0, "FileMARK-0000.mrk"},        {0, "FileECHO-0000.echo"},
        {4096, "FileECHO-0001.echo"},    {1 * MiB, "FileMARK-0001.mrk"},
        {1 * MiB, "FileECHO-0002.echo"},
    };
    EXPECT_EQ(found, expected);
    for (const FoundFile &file : outcome.files) {
        EXPECT_EQ(file.deleted, 1);
        EXPECT_EQ(file.volumeStart, 0);
    }
}

// A zero-length image gives a scanEnd of 0 and no files.
TEST(ScanLoop, EmptyDeviceScansNothing) {
    TempDir dir;
    const std::string image = dir.file("empty.bin");
    makeImage(image, 0);
    const ScanOutcome outcome = scanImage(image, {&MarkerDetector});
    EXPECT_EQ(outcome.scanEnd, 0);
    EXPECT_TRUE(outcome.files.empty());
}

} // namespace
} // namespace qzr::test
