// Mutated real metadata must never crash a record parser: every length and
// offset read from a record is checked before it is used (run under
// AddressSanitizer).
#include "fsimages.h"

#include "bytes.h"
#include "detectors/apfsrecord.h"
#include "detectors/fatrecord.h"
#include "detectors/hfsrecord.h"
#include "detectors/ntfsrecord.h"
#include "log.h"

#include <apfsformat/apfsformat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

namespace qzr::test {
namespace {

const DetectorList RecordDetectors = {&MftRecordDetector, &FatRecordDetector, &HfsRecordDetector,
                                      &ApfsRecordDetector};

// Sets 1..16 random bytes of `bytes` in [from, to) to random values.
void mutate(std::string &bytes, std::size_t from, std::size_t to, std::mt19937 &random) {
    const int changes = 1 + int(random() % 16);
    for (int i = 0; i < changes; ++i)
        bytes[from + random() % (to - from)] = char(random());
}

// Scans `rounds` mutated copies of `original` with the record detectors.
void scanMutated(const TempDir &dir, const std::string &original, std::size_t from, std::size_t to,
                 int rounds) {
    std::mt19937 random(7);
    const std::string image = dir.file("mutated.img");
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = original;
        mutate(bytes, from, std::min(to, bytes.size()), random);
        writeFile(image, bytes);
        scanImage(image, RecordDetectors);
    }
}

TEST(FsRecordFuzz, MftRecords) {
    QZR_REQUIRE_TOOLS("mkntfs", "ntfscp");
    TempDir dir;
    const std::string image = dir.file("ntfs.img"), source = dir.file("file.bin");
    writeFile(source, std::string(20000, 'f'));
    ASSERT_EQ(shell("truncate -s 8M '" + image + "' && mkntfs -F -f -q '" + image +
                    "' >/dev/null 2>&1 && ntfscp '" + image + "' '" + source +
                    "' file.bin >/dev/null 2>&1 && ntfscp '" + image + "' '" + source +
                    "' other.bin >/dev/null 2>&1"),
              0);
    const std::string original = readFile(image);
    // Every record of the MFT's start, mutated many times over.
    std::mt19937 random(1);
    int parsed = 0;
    for (std::size_t at = 16384; at < 16384 + 72 * 1024; at += 1024) {
        for (int round = 0; round < 300; ++round) {
            std::string bytes = original.substr(at, 1024);
            mutate(bytes, 0, bytes.size(), random);
            MftRecord record;
            parsed += parseMftRecord(reinterpret_cast<const uint8_t *>(bytes.data()), record);
        }
    }
    EXPECT_GT(parsed, 0);
    scanMutated(dir, original, 0, 16384 + 72 * 1024, 12);
}

// Files whose name and later data extents lie in extension records: their
// base records, the extension records and the attribute lists are mutated.
TEST(FsRecordFuzz, MftExtensionRecords) {
    if (!canMountNtfs())
        GTEST_SKIP() << "needs root and /dev/fuse";
    QZR_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "icat");
    TempDir dir;
    const std::string image = dir.file("ntfs.img");
    const std::vector<std::string> paths = {"Split/one.bin", "Split/two.bin", "Split/three.bin"};
    ASSERT_TRUE(makeNtfsImage(image, 10, 4096, {}));
    ASSERT_TRUE(addInterleavedFiles(image, paths, 300, 4096));
    const std::string original = readFile(image);
    NtfsBoot boot;
    ASSERT_TRUE(parseNtfsBoot(reinterpret_cast<const uint8_t *>(original.data()), boot));
    int64_t first = INT64_MAX;
    for (const OracleFile &file : flsFiles(image)) {
        if (file.path.rfind("Split\\", 0) != 0)
            continue;
        const int64_t record = std::stoll(file.inode); // "64-128-2": record 64
        first = std::min(first, record);
        // The attribute list, found on the image by its bytes.
        const std::string list =
            shellOutput("icat '" + image + "' " + std::to_string(record) + "-32");
        const std::size_t at = list.empty() ? std::string::npos : original.find(list);
        ASSERT_NE(at, std::string::npos);
        scanMutated(dir, original, at, at + list.size(), 15);
    }
    ASSERT_NE(first, INT64_MAX);
    // The base records and the extension records that follow them.
    const std::size_t records = std::size_t(boot.mftOffset + first * MftRecordSize);
    scanMutated(dir, original, records, records + 16 * MftRecordSize, 60);
}

TEST(FsRecordFuzz, FatDirectories) {
    QZR_REQUIRE_TOOLS("mkfs.vfat", "mcopy");
    TempDir dir;
    const std::string image = dir.file("fat.img");
    ASSERT_TRUE(makeFatImage(image, 16, sampleTree()));
    // The boot sector, the FATs, the root directory and the first folders.
    scanMutated(dir, readFile(image), 0, 160 * 1024, 25);
}

TEST(FsRecordFuzz, HfsPlusCatalogue) {
    TempDir dir;
    const std::string image = copyFixture(dir, "hfsplus.raw");
    ASSERT_FALSE(image.empty());
    // The volume header and the catalogue file (blocks 186 to 193).
    scanMutated(dir, readFile(image), 1024, 1536, 10);
    scanMutated(dir, readFile(image), 186 * 4096, 194 * 4096, 30);
}

TEST(FsRecordFuzz, ApfsTrees) {
    TempDir dir;
    const std::string image = copyFixture(dir, "apfs.raw");
    ASSERT_FALSE(image.empty());
    // The superblocks, object maps and file-system trees lie in the first
    // 100 blocks.
    scanMutated(dir, readFile(image), 0, 100 * 4096, 30);
}

// The former leaf of an APFS tree is read only when its checksum holds: each
// mutated copy gets a fresh one, so that its records are parsed. Half the
// rounds change the node header and table of contents only.
TEST(FsRecordFuzz, ApfsFormerNodes) {
    TempDir dir;
    const std::string image = copyApfsWithDeletedFiles(dir);
    ASSERT_FALSE(image.empty());
    constexpr std::size_t BlockSize = 4096, FormerLeaf = 200 * BlockSize;
    const std::string original = readFile(image);
    std::mt19937 random(3);
    for (int round = 0; round < 40; ++round) {
        std::string bytes = original;
        // Bytes 24..31 keep the node a file-system tree node.
        mutate(bytes, FormerLeaf + 32, FormerLeaf + (round % 2 ? 512 : BlockSize), random);
        std::string checksum;
        putLe(checksum,
              apfs::checksum(reinterpret_cast<const uint8_t *>(&bytes[FormerLeaf]), BlockSize), 8);
        bytes.replace(FormerLeaf, 8, checksum);
        writeFile(image, bytes);
        scanImage(image, RecordDetectors);
    }
}

} // namespace
} // namespace qzr::test
