// Recovery of files found by their file-system records: the engine reads
// them through the extents their records describe, on volumes of any
// cluster size, and the bytes equal what The Sleuth Kit's icat reads.
#include "fsimages.h"

#include "bytes.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace qzr::test {
namespace {

// Recovers every live file of qzr.dat with one batch run and compares each
// with icat's copy of the same inode.
void expectRecoveredLikeIcat(const std::string &image, const std::string &workDir) {
    const DatContents dat = deepScan(image, workDir);
    ASSERT_TRUE(dat.wellFormed);
    std::map<std::string, std::string> inodes;
    for (const OracleFile &file : flsFiles(image))
        inodes[file.path] = file.inode;
    std::string list;
    std::vector<std::pair<std::string, std::string>> outputs; // output, inode
    for (const FoundFile &file : dat.records) {
        if (file.deleted || file.size == 0 || !inodes.count(file.name))
            continue;
        const std::string output = workDir + "/out" + std::to_string(outputs.size());
        putLe(list, output.size(), 2);
        list += output;
        putLe(list, uint64_t(file.pointer), 8);
        putLe(list, uint64_t(file.size), 8);
        putLe(list, uint64_t(file.volumeStart), 8);
        outputs.emplace_back(output, inodes[file.name]);
    }
    ASSERT_GT(outputs.size(), 5u);
    writeFile(workDir + "/rec.scr", list);
    ASSERT_EQ(runEngine(QZR_ENGINE,
                        {"TDS", image, "-b", workDir + "/rec.scr", std::to_string(outputs.size())},
                        workDir),
              0);
    for (const auto &[output, inode] : outputs) {
        SCOPED_TRACE(inode);
        const std::string expected = shellOutput("icat '" + image + "' " + inode);
        EXPECT_EQ(readFile(output), expected);
    }
}

TEST(FsRecordsRecovery, NtfsFilesOnVolumesOfEachClusterSize) {
    if (!canMountNtfs())
        GTEST_SKIP() << "needs root and /dev/fuse";
    QZR_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "icat");
    for (int clusterSize : {1024, 8192}) {
        SCOPED_TRACE(clusterSize);
        TempDir dir;
        const std::string image = dir.file("ntfs.img");
        ASSERT_TRUE(makeNtfsImage(image, 48, clusterSize, sampleTree()));
        expectRecoveredLikeIcat(image, dir.path());
    }
}

// Files in hundreds of runs keep their name and later data extents in
// extension records: the deep scan lists them with fls's path and size, and
// their recovery follows the attribute list to icat's bytes.
TEST(FsRecordsRecovery, NtfsFilesWhoseAttributesLieInExtensionRecords) {
    if (!canMountNtfs())
        GTEST_SKIP() << "needs root and /dev/fuse";
    QZR_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "icat", "istat");
    TempDir dir;
    const std::string image = dir.file("ntfs.img");
    ASSERT_TRUE(makeNtfsImage(image, 32, 4096, sampleTree()));
    ASSERT_TRUE(addInterleavedFiles(image, {"Split/one.bin", "Split/two.bin", "Split/three.bin"},
                                    400, 4096));
    const DatContents dat = deepScan(image, dir.path());
    ASSERT_TRUE(dat.wellFormed);
    int split = 0;
    for (const OracleFile &file : flsFiles(image)) {
        if (file.path.rfind("Split\\", 0) != 0)
            continue;
        SCOPED_TRACE(file.path);
        ++split;
        ASSERT_NE(shellOutput("istat '" + image + "' " + file.inode).find("$ATTRIBUTE_LIST"),
                  std::string::npos);
        const auto found = std::find_if(dat.records.begin(), dat.records.end(),
                                        [&](const FoundFile &r) { return r.name == file.path; });
        ASSERT_NE(found, dat.records.end());
        EXPECT_EQ(found->size, file.size);
    }
    EXPECT_EQ(split, 3);
    expectRecoveredLikeIcat(image, dir.path());
}

TEST(FsRecordsRecovery, HfsPlusFilesFromTheirCatalogueRecords) {
    TempDir dir;
    const std::string image = copyFixture(dir, "hfsplus.raw");
    ASSERT_FALSE(image.empty());
    QZR_REQUIRE_TOOLS("icat");
    expectRecoveredLikeIcat(image, dir.path());
}

} // namespace
} // namespace qzr::test
