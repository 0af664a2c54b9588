// The result writing of file-system records (paths, recycle-bin names, length
// limits), duplicate suppression of signature finds, and qzr.stt keeping the
// records over a Stop.
#include "fsimages.h"

#include "detectors/apfsrecord.h"
#include "detectors/ntfsrecord.h"
#include "results.h"
#include "runstate.h"
#include "savedstate.h"
#include "scanloop.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qzr::test {
namespace {

FoundFile record(int32_t index, int32_t parent, const std::string &name, bool folder) {
    FoundFile file;
    file.pointer = 4096 + index * 1024;
    file.size = folder ? 0 : 100;
    file.index = index;
    file.parent = parent;
    file.setName(name);
    file.isDirectory = folder;
    file.deleted = 0;
    return file;
}

// A run that writes its results into `dir`, with one NTFS volume whose root
// folder is record 5.
struct ResultRun {
    explicit ResultRun(const TempDir &dir) {
        run.dat.create(dir.file("qzr.dat"), "image");
        NtfsVolume volume;
        volume.size = 1 << 30;
        volume.clusterSize = 4096;
        volume.records.emplace(5, record(5, 5, ".", true));
        run.fs.ntfs.volumes.push_back(volume);
    }
    void add(const FoundFile &file) { run.fs.ntfs.volumes[0].records.emplace(file.index, file); }
    std::map<int32_t, std::string> write(const TempDir &dir) {
        EXPECT_TRUE(writeResults(run));
        run.dat.close();
        std::map<int32_t, std::string> names; // by pointer's record number
        for (const FoundFile &file : readDat(dir.file("qzr.dat")).records)
            names[int32_t((file.pointer - 4096) / 1024)] = file.name;
        return names;
    }
    RunState run;
};

TEST(FsRecordPaths, FoldersAndFilesJoinWithBackslashes) {
    TempDir dir;
    ResultRun results(dir);
    results.add(record(30, 5, "Documents", true));
    results.add(record(31, 30, "Reports", true));
    results.add(record(40, 31, "q1.xlsx", false));
    results.add(record(41, 5, "top.txt", false));
    results.add(record(42, 99, "orphan.txt", false)); // its folder was not found
    const auto names = results.write(dir);
    EXPECT_EQ(names.at(40), "Documents\\Reports\\q1.xlsx");
    EXPECT_EQ(names.at(41), "top.txt");
    EXPECT_EQ(names.at(42), "orphan.txt");
    EXPECT_EQ(names.size(), 3u); // folders are never written
}

TEST(FsRecordPaths, LengthLimitsCutPathsWithoutOverflow) {
    TempDir dir;
    ResultRun results(dir);
    // 20 nested folders of 24 characters: the folder path stops growing
    // before 260 characters.
    for (int i = 0; i < 20; ++i)
        results.add(
            record(100 + i, i == 0 ? 5 : 99 + i, "folder-" + std::string(17, 'a' + i), true));
    results.add(record(200, 119, "deep.txt", false));
    results.add(record(201, 100, std::string(230, 'n'), false)); // 24 + 1 + 230 = 255
    results.add(record(202, 100, std::string(231, 'n'), false)); // would be 256
    const auto names = results.write(dir);
    for (const auto &[index, name] : names)
        EXPECT_LT(name.size(), 256u) << index;
    const std::string &deep = names.at(200);
    EXPECT_TRUE(deep == "deep.txt" || deep.ends_with("\\deep.txt")) << deep;
    EXPECT_EQ(names.at(201), "folder-" + std::string(17, 'a') + "\\" + std::string(230, 'n'));
    EXPECT_EQ(names.at(202), std::string(231, 'n'));
}

TEST(FsRecordPaths, ParentLoopsEndTheWalk) {
    TempDir dir;
    ResultRun results(dir);
    results.add(record(50, 51, "A", true));
    results.add(record(51, 50, "B", true));
    results.add(record(52, 52, "self", true));
    results.add(record(60, 50, "in-loop.txt", false));
    results.add(record(61, 52, "in-self.txt", false));
    const auto names = results.write(dir);
    EXPECT_TRUE(names.at(60).ends_with("A\\in-loop.txt")) << names.at(60);
    EXPECT_EQ(names.at(61), "self\\in-self.txt");
}

TEST(FsRecordPaths, RecycledFileTakesItsFormerPath) {
    TempDir dir;
    ResultRun results(dir);
    results.run.fs.ntfs.volumes[0].recycleIndex.push_back(
        {"X1Y2Z3.docx", "C:\\Users\\ann\\report.docx"});
    results.add(record(70, 5, "$RX1Y2Z3.docx", false));
    results.add(record(71, 5, "$RNOINDEX.txt", false));
    const auto names = results.write(dir);
    EXPECT_EQ(names.at(70), "C:\\Users\\ann\\report.docx");
    EXPECT_EQ(names.at(71), "$RNOINDEX.txt");
}

// The recycle bin is NTFS's: a file of another file system named like a "$R"
// file keeps its own path.
TEST(FsRecordPaths, OnlyNtfsFilesTakeRecycleBinPaths) {
    TempDir dir;
    ResultRun results(dir);
    results.run.fs.ntfs.volumes[0].recycleIndex.push_back(
        {"X1Y2Z3.docx", "C:\\Users\\ann\\report.docx"});
    ApfsContainer container;
    container.folders.emplace(80, record(80, 2, "Desktop", true));
    container.files.push_back(record(81, 80, "$RX1Y2Z3.docx", false));
    results.run.fs.apfs.containers.push_back(container);
    const auto names = results.write(dir);
    EXPECT_EQ(names.at(81), "Desktop\\$RX1Y2Z3.docx");
}

TEST(FsRecordSuppression, SignatureFindsAtKnownDataAreDropped) {
    RunState run;
    addDetectors(run, {&MarkerDetector});
    initDetectors(run);
    NtfsVolume volume;
    volume.size = 1 << 30;
    volume.dataOffsets.insert(8192);
    run.fs.ntfs.volumes.push_back(volume);
    ApfsContainer container;
    container.extents.insert(1 << 30 | 4096);
    run.fs.apfs.containers.push_back(container);
    for (int64_t pointer : {int64_t(8192), int64_t(1 << 30 | 4096), int64_t(12288)}) {
        FoundFile file;
        file.pointer = pointer;
        file.size = 512;
        reportFound(run, run.detectors[0], file, 0, true);
    }
    ASSERT_EQ(run.signatureFiles.size(), 1u);
    EXPECT_EQ(run.signatureFiles.begin()->first, 12288);
}

// A file copied onto a real volume starts with a marker: the marker detector
// finds it unless the MFT record detector has described its data.
TEST(FsRecordSuppression, NtfsRecordDescribesACarvedFile) {
    QZR_REQUIRE_TOOLS("mkntfs", "ntfscp");
    TempDir dir;
    const std::string image = dir.file("ntfs.img"), source = dir.file("marked.bin");
    writeFile(source, markerSector(4096) + std::string(3584, 'x'));
    ASSERT_EQ(shell("truncate -s 16M '" + image + "' && mkntfs -F -f -q '" + image +
                    "' >/dev/null 2>&1 && ntfscp '" + image + "' '" + source +
                    "' marked.bin >/dev/null 2>&1"),
              0);
    EXPECT_EQ(scanImage(image, {&MarkerDetector}).files.size(), 1u);
    EXPECT_EQ(scanImage(image, {&MftRecordDetector, &MarkerDetector}).files.size(), 0u);
}

// Scans `image` with the MFT record detector and writes its results, with
// INFO lines logged into `dir`; returns the log.
std::string scanForRecords(const TempDir &dir, const std::string &image, RunState &run) {
    EXPECT_TRUE(run.device.open(image, run.log));
    run.log.open(dir.file("qzr.log"), true, LogInfo);
    run.scanEnd = run.device.size();
    EXPECT_TRUE(run.dat.create(dir.file("qzr.dat"), image));
    addDetectors(run, {&MftRecordDetector});
    initDetectors(run);
    EXPECT_TRUE(recoveryProcess(run));
    finishDetectors(run);
    EXPECT_TRUE(writeResults(run));
    run.log.close();
    return readFile(dir.file("qzr.log"));
}

// The inventory of a located volume counts as "File New" the files that were
// the first record to describe their data, and as "File" the others: one with
// resident data and a stray later copy of a record whose data is claimed.
TEST(FsRecordInventory, VolumeCountsNewFiles) {
    QZR_REQUIRE_TOOLS("mkntfs", "ntfscp");
    TempDir dir;
    const std::string image = dir.file("ntfs.img");
    writeFile(dir.file("large.bin"), std::string(20000, 'l'));
    writeFile(dir.file("other.bin"), std::string(9000, 'o'));
    writeFile(dir.file("small.txt"), std::string(100, 's'));
    std::string command =
        "truncate -s 16M '" + image + "' && mkntfs -F -f -q '" + image + "' >/dev/null 2>&1";
    for (const char *name : {"large.bin", "other.bin", "small.txt"})
        command +=
            " && ntfscp '" + image + "' '" + dir.file(name) + "' " + name + " >/dev/null 2>&1";
    ASSERT_EQ(shell(command), 0);

    std::string bytes = readFile(image);
    const std::string name = {'l', 0, 'a', 0, 'r', 0, 'g', 0, 'e', 0, '.', 0, 'b', 0};
    std::size_t record = 0;
    while ((record = bytes.find("FILE", record + 1)) != std::string::npos &&
           bytes.substr(record, 1024).find(name) == std::string::npos)
        ;
    ASSERT_NE(record, std::string::npos);
    const std::size_t stray = 14 * MiB;
    ASSERT_EQ(bytes.substr(stray, 1024), std::string(1024, '\0'));
    bytes.replace(stray, 1024, bytes.substr(record, 1024));
    writeFile(image, bytes);

    RunState run;
    const std::string log = scanForRecords(dir, image, run);
    EXPECT_NE(log.find("  File count: 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  File New count: 2\n"), std::string::npos) << log;
}

// A sector with the NTFS boot signature but a field out of range starts no
// volume, and the log says which field.
TEST(FsRecordInventory, RejectedBootSectorIsLoggedByField) {
    TempDir dir;
    std::string bytes(MiB, '\0');
    bytes.replace(3, 8, "NTFS    ");
    bytes[11] = 0x00, bytes[12] = 0x02; // 512 bytes per sector
    bytes[13] = 3;                      // sectors per cluster
    bytes[510] = char(0x55), bytes[511] = char(0xAA);
    const std::string image = dir.file("boot.img");
    writeFile(image, bytes);

    RunState run;
    const std::string log = scanForRecords(dir, image, run);
    EXPECT_TRUE(run.fs.ntfs.volumes.empty());
    EXPECT_NE(log.find("NTFS boot sector at byte 0 passed over: sectors per cluster 3: not a "
                       "power of two"),
              std::string::npos)
        << log;
}

// Writes the qzr.stt of `run` into `dir` and restores it into `resumed`, a
// fresh run on the same device with `detectors`; returns the file's path.
std::string saveAndResume(const TempDir &dir, RunState &run, RunState &resumed,
                          const DetectorList &detectors) {
    std::string error;
    const std::string path = dir.file("qzr.stt");
    EXPECT_TRUE(writeSavedState(run, path, error)) << error;
    std::optional<SavedState> saved =
        readSavedState(path, run.devicePath, run.device.size(), error);
    if (!saved) {
        ADD_FAILURE() << error;
        return path;
    }
    resumed.devicePath = run.devicePath;
    EXPECT_TRUE(resumed.device.open(run.devicePath, resumed.log));
    addDetectors(resumed, detectors);
    initDetectors(resumed);
    restoreSavedState(resumed, std::move(*saved));
    return path;
}

// Every list of the file-system detectors survives a write and a read of
// qzr.stt unchanged.
TEST(FsRecordSavedState, ListsRoundTrip) {
    TempDir dir;
    const std::string image = dir.file("image.bin");
    makeImage(image, 4 * MiB);
    RunState run;
    run.devicePath = image;
    ASSERT_TRUE(run.device.open(image, run.log));
    FsRecords &fs = run.fs;
    NtfsVolume volume;
    volume.start = 1024 * 1024;
    volume.size = 3 * MiB;
    volume.clusterSize = 4096;
    volume.serial = 0x1122334455667788;
    volume.mfts.push_back({volume.start + 16384, {{volume.start + 16384, 65536}, {-1, 4096}}});
    volume.records.emplace(64, record(64, 5, "Dokumente", true));
    volume.records.emplace(65, record(65, 64, "bericht ü.txt", false));
    volume.recycleIndex.push_back({"ABC.txt", "C:\\old\\abc.txt"});
    volume.dataOffsets = {2 * MiB, 2 * MiB + 4096};
    fs.ntfs.volumes.push_back(volume);
    fs.ntfs.dangling.mfts.push_back({512, {{8192, 4096}}});
    fs.ntfs.dangling.folders.emplace(7, record(7, 5, "lost folder", true));
    fs.ntfs.dangling.files.push_back(record(8, 7, "lost.txt", false));
    fs.ntfs.dangling.newFiles.push_back(record(9, 7, "new.txt", false));
    fs.ntfs.dangling.claimed = {123 * 512};
    fs.fat.files.push_back(record(3, 0, "DIR\\FILE.TXT", false));
    HfsVolume hfs;
    hfs.start = 0;
    hfs.size = 2 * MiB;
    hfs.blockSize = 4096;
    hfs.createDate = 77;
    hfs.finderInfo[31] = 9;
    hfs.folders.emplace(18, record(18, 2, "a_directory", true));
    hfs.files.push_back(record(19, 18, "a_file", false));
    fs.hfs.volumes.push_back(hfs);
    ApfsContainer apfs;
    apfs.start = 8192;
    apfs.blockSize = 4096;
    apfs.blockCount = 900;
    apfs.end = 8192 + 5 * 4096;
    apfs.parsedNodes = {101, 106};
    apfs.orphanNodes = {89, 200};
    apfs.folders.emplace(20, record(20, 2, "d", true));
    apfs.files.push_back(record(21, 20, "f", false));
    apfs.extents = {389120};
    fs.apfs.containers.push_back(apfs);

    RunState resumed;
    const std::string path = saveAndResume(dir, run, resumed, {});
    ASSERT_FALSE(HasFailure());
    std::string error;
    const std::string again = dir.file("again.stt");
    ASSERT_TRUE(writeSavedState(resumed, again, error)) << error;
    EXPECT_EQ(readFile(again), readFile(path));
    EXPECT_EQ(resumed.fs.ntfs.volumes.at(0).records.size(), 2u);
    EXPECT_EQ(resumed.fs.hfs.volumes.at(0).files.at(0).name, "a_file");

    // A count that runs past the end of the file is refused.
    std::string cut = readFile(path);
    cut.resize(cut.size() - 200);
    writeFile(path, cut);
    EXPECT_FALSE(readSavedState(path, image, run.device.size(), error));
}

// The deleted APFS records are rebuilt from every orphan node each time a run
// finishes, so a resumed run neither loses nor doubles those of the stopped one.
TEST(FsRecordSavedState, ApfsDeletedRecordsSurviveAResume) {
    TempDir dir;
    const std::string image = copyApfsWithDeletedFiles(dir);
    ASSERT_FALSE(image.empty());
    const auto deletedNames = [](const RunState &run) {
        std::multiset<std::string> names;
        for (const FoundFile &file : run.fs.apfs.containers.at(0).files) {
            if (file.deleted)
                names.insert(file.name);
        }
        return names;
    };
    RunState run;
    run.devicePath = image;
    ASSERT_TRUE(run.device.open(image, run.log));
    run.scanEnd = run.device.size();
    addDetectors(run, {&ApfsRecordDetector});
    initDetectors(run);
    ASSERT_TRUE(recoveryProcess(run));
    finishDetectors(run);
    const std::multiset<std::string> deleted = {"a_file", "a_resourcefork", "another_file",
                                                "passwords.txt"};
    EXPECT_EQ(deletedNames(run), deleted);
    const int32_t counted = run.detectors[0].counters[0];

    RunState resumed;
    saveAndResume(dir, run, resumed, {&ApfsRecordDetector});
    ASSERT_FALSE(HasFailure());
    finishDetectors(resumed);
    EXPECT_EQ(deletedNames(resumed), deleted);
    EXPECT_EQ(resumed.detectors[0].counters[0], counted);
}

} // namespace
} // namespace qzr::test
