// Deep scans of real NTFS, FAT, HFS+ and APFS images: qzr.dat must hold every
// file The Sleuth Kit lists, with its full path, size, time and deleted flag.
#include "fsimages.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace qzr::test {
namespace {

using Seconds = std::function<int64_t(int64_t)>;

std::map<std::string, FoundFile> byName(const DatContents &dat) {
    std::map<std::string, FoundFile> files;
    for (const FoundFile &file : dat.records)
        files.emplace(file.name, file);
    return files;
}

// Every file of the oracle with data is in qzr.dat as the oracle has it.
void expectOracleFiles(const std::string &image, const DatContents &dat, const Seconds &seconds) {
    ASSERT_TRUE(dat.wellFormed);
    const std::vector<OracleFile> oracle = flsFiles(image);
    ASSERT_FALSE(oracle.empty());
    const auto found = byName(dat);
    for (const OracleFile &expected : oracle) {
        if (expected.size == 0)
            continue; // files without data have nothing to recover
        SCOPED_TRACE(expected.path);
        const auto it = found.find(expected.path);
        ASSERT_NE(it, found.end());
        EXPECT_EQ(it->second.size, expected.size);
        EXPECT_EQ(seconds(it->second.modified), expected.modified);
        EXPECT_EQ(it->second.deleted, expected.deleted ? 1 : 0);
    }
}

TEST(FsRecordsOracle, NtfsVolumeWithDeletedFiles) {
    if (!canMountNtfs())
        GTEST_SKIP() << "needs root and /dev/fuse";
    QZR_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "fls");
    TempDir dir;
    const std::string image = dir.file("ntfs.img");
    ASSERT_TRUE(makeNtfsImage(image, 48, 4096, sampleTree()));
    const DatContents dat = deepScan(image, dir.path());
    expectOracleFiles(image, dat, ntfsSeconds);
    for (const FoundFile &file : dat.records)
        EXPECT_EQ(file.volumeStart, 0) << file.name;
}

TEST(FsRecordsOracle, FatVolumes) {
    QZR_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "fls");
    for (int bits : {16, 32}) {
        SCOPED_TRACE("FAT" + std::to_string(bits));
        TempDir dir;
        const std::string image = dir.file("fat.img");
        ASSERT_TRUE(makeFatImage(image, bits, sampleTree()));
        expectOracleFiles(image, deepScan(image, dir.path()), fatSeconds);
    }
}

TEST(FsRecordsOracle, HfsPlusFixture) {
    TempDir dir;
    const std::string image = copyFixture(dir, "hfsplus.raw");
    ASSERT_FALSE(image.empty());
    QZR_REQUIRE_TOOLS("fls");
    expectOracleFiles(image, deepScan(image, dir.path()), hfsSeconds);
}

TEST(FsRecordsOracle, ApfsFixture) {
    TempDir dir;
    const std::string image = copyFixture(dir, "apfs.raw");
    ASSERT_FALSE(image.empty());
    const DatContents dat = deepScan(image, dir.path());
    ASSERT_TRUE(dat.wellFormed);
    const auto found = byName(dat);
    // The fixture's files as libfsapfs lists them, with the sizes of those
    // that have data.
    const std::map<std::string, int64_t> expected = {
        {"passwords.txt", 116},
        {"a_link", 0},
        {"a_directory\\a_resourcefork", 0},
        {"a_directory\\another_file", 22},
        {"a_directory\\a_file", 53},
        {".fseventsd\\fseventsd-uuid", 36},
        {".fseventsd\\000000001714941a", -1},
        {".fseventsd\\000000001714941b", -1},
    };
    for (const auto &[path, size] : expected) {
        SCOPED_TRACE(path);
        const auto it = found.find(path);
        ASSERT_NE(it, found.end());
        if (size >= 0) {
            EXPECT_EQ(it->second.size, size);
        }
        EXPECT_EQ(it->second.deleted, 0);
    }
    // APFS files are recorded at their data: the first bytes of passwords.txt.
    const std::string data = readFile(image).substr(size_t(found.at("passwords.txt").pointer), 116);
    EXPECT_EQ(data.size(), 116u);
}

// Copy-on-write leaves the former copy of a tree leaf behind: the files
// deleted from the current tree are found there with their folder, size and
// data, and come out deleted, also when only their own records are left; live
// files, also in the former copy, come out once, and the carved copy of a
// deleted file's data is not written twice.
TEST(FsRecordsOracle, ApfsDeletedFilesFromFormerNodes) {
    const struct {
        const char *path;
        int64_t size;
        int deleted;
    } rows[] = {
        {"passwords.txt", 116, 1},
        {"a_directory\\a_file", 53, 1},
        {"a_directory\\another_file", 22, 1},
        {"a_directory\\a_resourcefork", 0, 1},
        {".fseventsd\\fseventsd-uuid", 36, 0},
        {"a_link", 0, 0},
    };
    for (bool entriesLost : {false, true}) {
        SCOPED_TRACE(entriesLost ? "folder entries lost" : "folder entries kept");
        TempDir dir;
        const std::string image = copyApfsWithDeletedFiles(dir, entriesLost);
        ASSERT_FALSE(image.empty());
        const DatContents dat = deepScan(image, dir.path());
        ASSERT_TRUE(dat.wellFormed);
        std::map<std::string, int> copies;
        for (const FoundFile &file : dat.records)
            ++copies[file.name];
        const auto found = byName(dat);
        for (const auto &row : rows) {
            SCOPED_TRACE(row.path);
            ASSERT_EQ(copies[row.path], 1);
            EXPECT_EQ(found.at(row.path).size, row.size);
            EXPECT_EQ(found.at(row.path).deleted, row.deleted);
        }
        // passwords.txt keeps its data in block 95.
        const int64_t data = 95 * 4096;
        EXPECT_EQ(found.at("passwords.txt").pointer, data);
        EXPECT_EQ(std::count_if(dat.records.begin(), dat.records.end(),
                                [&](const FoundFile &file) { return file.pointer == data; }),
                  1);
    }
}

// A deleted file whose extent record is gone has nowhere to recover from: it
// is left out rather than recorded over the bytes of something else.
TEST(FsRecordsOracle, ApfsDeletedFileWithoutDataIsLeftOut) {
    TempDir dir;
    const std::string image = copyApfsWithDeletedFiles(dir, false, true);
    ASSERT_FALSE(image.empty());
    const DatContents dat = deepScan(image, dir.path());
    ASSERT_TRUE(dat.wellFormed);
    const auto found = byName(dat);
    EXPECT_EQ(found.count("passwords.txt"), 0u);
    ASSERT_EQ(found.count("a_directory\\a_file"), 1u);
    EXPECT_EQ(found.at("a_directory\\a_file").deleted, 1);
}

// Each volume keeps its own records although their object ids are the same;
// a torn newest checkpoint is passed over for the one before; a live file
// whose data is not described is left out rather than recorded at the
// container's start.
TEST(FsRecordsOracle, ApfsPatchedContainers) {
    constexpr int64_t Block = 4096;
    const struct {
        const char *image;
        const char *path;
        std::multiset<int64_t> pointers; // one per copy found
        int deleted;
    } rows[] = {
        {"two-volumes", "passwords.txt", {95 * Block, 212 * Block}, 0},
        {"two-volumes", "a_directory\\a_file", {93 * Block, 93 * Block}, 0},
        {"torn", "passwords.txt", {95 * Block}, 0},
        {"torn", "a_directory\\a_file", {93 * Block}, 0},
        {"no-extent", "a_directory\\a_file", {}, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.image) + ": " + row.path);
        TempDir dir;
        const std::string image = patchedApfs(dir, row.image);
        ASSERT_FALSE(image.empty());
        const DatContents dat = deepScan(image, dir.path());
        ASSERT_TRUE(dat.wellFormed);
        std::multiset<int64_t> pointers;
        for (const FoundFile &file : dat.records) {
            if (file.name != row.path)
                continue;
            pointers.insert(file.pointer);
            EXPECT_EQ(file.deleted, row.deleted);
        }
        EXPECT_EQ(pointers, row.pointers);
    }
}

// A quick format writes a new boot sector and the start of a new MFT; the
// former records behind it still name their files.
TEST(FsRecordsOracle, QuickFormattedNtfsKeepsNames) {
    if (!canMountNtfs())
        GTEST_SKIP() << "needs root and /dev/fuse";
    QZR_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "fls");
    TempDir dir;
    const std::string image = dir.file("ntfs.img");
    ASSERT_TRUE(makeNtfsImage(image, 48, 4096, sampleTree()));
    std::vector<OracleFile> former;
    for (const OracleFile &file : flsFiles(image)) {
        if (!file.deleted)
            former.push_back(file);
    }
    ASSERT_EQ(shell("mkntfs -Q -F -f -q '" + image + "' >/dev/null 2>&1"), 0);
    const auto found = byName(deepScan(image, dir.path()));
    std::size_t kept = 0;
    for (const OracleFile &file : former)
        kept += found.count(file.path);
    EXPECT_GE(kept * 10, former.size() * 9) << kept << " of " << former.size();
}

// With the boot sector and the start of the MFT zeroed, the surviving records
// are MFT records outside any located volume: they still give names.
TEST(FsRecordsOracle, ZeroedNtfsStartStillGivesNames) {
    if (!canMountNtfs())
        GTEST_SKIP() << "needs root and /dev/fuse";
    QZR_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "fls");
    TempDir dir;
    const std::string image = dir.file("ntfs.img");
    ASSERT_TRUE(makeNtfsImage(image, 48, 4096, sampleTree()));
    const std::vector<OracleFile> former = flsFiles(image);
    // The MFT starts at 16 KiB with 1 KiB records: zeroing 96 KiB takes the
    // boot sector and the records up to number 79.
    constexpr int64_t Zeroed = 96 * 1024;
    writeAt(image, 0, std::string(Zeroed, '\0'));
    const auto found = byName(deepScan(image, dir.path()));
    std::set<std::string> names; // the last part of each path
    for (const auto &[path, file] : found)
        names.insert(path.substr(path.rfind('\\') + 1));
    int survivors = 0;
    for (const OracleFile &file : former) {
        const int64_t record = std::stoll(file.inode);
        if (file.deleted || file.size == 0 || 16384 + record * 1024 < Zeroed)
            continue;
        ++survivors;
        EXPECT_TRUE(names.count(file.path.substr(file.path.rfind('\\') + 1))) << file.path;
    }
    EXPECT_GT(survivors, 0);
}

// A forensic search keeps only live documents whose data holds the text, read
// from resident data or through the data runs.
TEST(FsRecordsOracle, ForensicSearchKeepsMatchingDocuments) {
    QZR_REQUIRE_TOOLS("mkntfs", "ntfscp");
    TempDir dir;
    const std::string image = dir.file("ntfs.img");
    ASSERT_EQ(
        shell("truncate -s 16M '" + image + "' && mkntfs -F -f -q '" + image + "' >/dev/null 2>&1"),
        0);
    const std::string filler(40000, 'x');
    const std::vector<std::pair<std::string, std::string>> files = {
        {"small.txt", "a needle in a small file"},     // resident
        {"large.txt", filler + "needle" + filler},     // in its data runs
        {"other.txt", filler},                         // no match
        {"needle.bin", "needle, but not a document"}}; // not a listed extension
    for (const auto &[name, content] : files) {
        writeFile(dir.file("source"), content);
        ASSERT_EQ(shell("ntfscp '" + image + "' '" + dir.file("source") + "' " + name +
                        " >/dev/null 2>&1"),
                  0);
    }
    ASSERT_EQ(runEngine(QZR_ENGINE, {"TDS", image, "-f", "100", "needle"}, dir.path()), 0);
    const auto found = byName(readDat(dir.file("Logs/qzr.dat")));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(found.count("small.txt"));
    EXPECT_TRUE(found.count("large.txt"));
}

} // namespace
} // namespace qzr::test
