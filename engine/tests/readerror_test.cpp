// Unreadable sectors: the scan skips the range of the failed read, keeps the
// good data around it and reports every later file at its true offset.
#include "support/faultymount.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace qzr::test {
namespace {

struct ReadErrorRow {
    const char *name;
    int64_t badStart, badEnd;
    std::vector<int64_t> found; // marker offsets still reported
};

TEST(ReadError, ScanSkipsOnlyTheFailedRange) {
    if (!FaultyMount::possible())
        GTEST_SKIP() << "needs root and /dev/fuse";
    const std::vector<int64_t> markers = {10 * MiB,  100 * MiB,       128 * MiB - 512,
                                          130 * MiB, 192 * MiB + 512, 300 * MiB - 512};
    const ReadErrorRow rows[] = {
        // The first 128 MiB read fails: all of it is skipped, the rest is scanned.
        {"first read fails",
         50 * MiB,
         50 * MiB + 512,
         {130 * MiB, 192 * MiB + 512, 300 * MiB - 512}},
        // The read of [128, 192) MiB behind the window fails: the good half
        // before it is still scanned and later offsets are not shifted.
        {"read behind the window fails",
         150 * MiB,
         150 * MiB + 4096,
         {10 * MiB, 100 * MiB, 128 * MiB - 512, 192 * MiB + 512, 300 * MiB - 512}},
        {"last read fails",
         299 * MiB,
         300 * MiB,
         {10 * MiB, 100 * MiB, 128 * MiB - 512, 130 * MiB, 192 * MiB + 512}},
    };
    TempDir dir;
    const std::string backing = dir.file("backing.bin");
    makeImage(backing, 300 * MiB);
    for (int64_t offset : markers)
        writeAt(backing, offset, markerSector(512));
    for (const ReadErrorRow &row : rows) {
        SCOPED_TRACE(row.name);
        FaultyMount mount(dir, backing, row.badStart, row.badEnd);
        ASSERT_TRUE(mount.ready()) << "the FUSE helper did not mount (python3-fusepy missing?)";
        const ScanOutcome outcome = scanImage(mount.image(), {&MarkerDetector, &TailDetector});
        std::vector<int64_t> found;
        for (const FoundFile &file : outcome.files)
            found.push_back(file.pointer);
        EXPECT_EQ(found, row.found);
    }
}

} // namespace
} // namespace qzr::test
