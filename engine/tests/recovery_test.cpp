// Recovery jobs: one file, chunks appended, and recovery lists.
#include "bytes.h"
#include "recovery.h"
#include "support/faultymount.h"
#include "support/process.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

namespace qzr::test {
namespace {

// The engine binary under test, whose path is fixed at build time through QZR_ENGINE.
const std::string Engine = QZR_ENGINE;

// Builds one recovery-list entry as parseRecoveryList reads it. It holds a 2-byte path length, the
// path bytes with no terminator, and then pointer, size and volumeStart as 8-byte values, all
// written through putLe.
std::string listRecord(const std::string &path, int64_t pointer, int64_t size,
                       int64_t volumeStart = 0) {
    std::string out;
    putLe(out, path.size(), 2);
    out += path;
    putLe(out, uint64_t(pointer), 8);
    putLe(out, uint64_t(size), 8);
    putLe(out, uint64_t(volumeStart), 8);
    return out;
}

// parseRecoveryList reads at most count records. A smaller count stops early with BatchOk. A count
// beyond the data, a cut record, or a path length of 0 or of 260 and above ends parsing with
// BatchBadPathLength, keeping the entries already read. 0xFFFF is rejected too. A 259-byte path is
// the longest one accepted.
TEST(RecoveryList, Parsing) {
    const std::string two = listRecord("out/a.jpg", 512, 100) + listRecord("b", 0, 7, -9);
    struct Row {
        const char *name;
        std::string data;
        int64_t count;
        int result;
        std::size_t entries;
    } rows[] = {
        {"two records", two, 2, BatchOk, 2},
        {"count below the records", two, 1, BatchOk, 1},
        {"count above the records", two, 5, BatchBadPathLength, 2},
        {"path length 0", std::string("\0\0", 2) + two, 3, BatchBadPathLength, 0},
        {"path length 260", listRecord(std::string(260, 'p'), 0, 1), 1, BatchBadPathLength, 0},
        {"negative path length", std::string("\xff\xff", 2) + two, 1, BatchBadPathLength, 0},
        {"cut record", two.substr(0, two.size() - 3), 2, BatchBadPathLength, 1},
        {"path of 259 bytes", listRecord(std::string(259, 'p'), 0, 1), 1, BatchOk, 1},
        {"empty list", "", 0, BatchOk, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RecoveryList list = parseRecoveryList(row.data, row.count);
        EXPECT_EQ(list.result, row.result);
        EXPECT_EQ(list.entries.size(), row.entries);
        // The error text is empty exactly when the result is BatchOk.
        EXPECT_EQ(list.error.empty(), row.result == BatchOk);
    }
    const RecoveryList list = parseRecoveryList(two, 2);
    EXPECT_EQ(list.entries[0].path, "out/a.jpg");
    EXPECT_EQ(list.entries[0].pointer, 512);
    EXPECT_EQ(list.entries[0].size, 100);
    // The second record carried volumeStart -9.
    EXPECT_EQ(list.entries[1].volumeStart, 0); // negative hints become 0
}

// Each test gets a fresh temporary directory holding a 20 MiB image. The image bytes are kept in
// memory so that every output can be compared to a slice of them.
class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        image = dir.file("image.bin");
        makeImage(image, 20 * MiB, true, 3);
        bytes = readFile(image);
    }
    std::string slice(int64_t at, int64_t size) const { return bytes.substr(at, size); }

    TempDir dir;
    std::string image;
    std::string bytes;
};

// The expected slice shows the -r argument order: output path, pointer, size, then a volume start
// of 0.
TEST_F(Recovery, SingleFileAndChunks) {
    ASSERT_EQ(
        runEngine(Engine, {"T", image, "-r", "out/one.bin", "1536", "5000000", "0"}, dir.path()),
        0);
    EXPECT_EQ(readFile(dir.file("out/one.bin")), slice(1536, 5000000));

    // A preview fetches a file in 4 MiB chunks appended in order.
    const int64_t pointer = 1024, size = 10 * MiB + 777;
    // 10 MiB + 777 bytes take three -e runs of 4 MiB, 4 MiB and 2 MiB + 777. Each run passes its
    // offset within the file last, and the file must equal the whole slice, so each run has to
    // append in order.
    for (int64_t offset = 0; offset < size; offset += 4 * MiB) {
        const int64_t chunk = std::min<int64_t>(4 * MiB, size - offset);
        ASSERT_EQ(runEngine(Engine,
                            {"T", image, "-e", "chunks.bin", std::to_string(pointer),
                             std::to_string(chunk), "0", std::to_string(offset)},
                            dir.path()),
                  0);
    }
    EXPECT_EQ(readFile(dir.file("chunks.bin")), slice(pointer, size));

    // Recover creates afresh: a second run does not append.
    ASSERT_EQ(runEngine(Engine, {"T", image, "-r", "out/one.bin", "0", "10", "0"}, dir.path()), 0);
    // Only the new 10 bytes remain, so the earlier 5,000,000-byte output was replaced rather than
    // appended to.
    EXPECT_EQ(readFile(dir.file("out/one.bin")), slice(0, 10));
    // A size of 0 still creates the file, empty.
    ASSERT_EQ(runEngine(Engine, {"T", image, "-r", "empty.bin", "0", "0", "0"}, dir.path()), 0);
    EXPECT_EQ(readFile(dir.file("empty.bin")), "");
}

// Only 1000 bytes lie between the pointer and the image end. Asking for 5000 copies those 1000,
// exits 0 and logs the shortfall.
TEST_F(Recovery, SingleFileBeyondTheDeviceCopiesWhatExists) {
    const int64_t pointer = 20 * MiB - 1000;
    ASSERT_EQ(runEngine(Engine,
                        {"T", image, "-r", "tail.bin", std::to_string(pointer), "5000", "0"},
                        dir.path()),
              0);
    EXPECT_EQ(readFile(dir.file("tail.bin")), slice(pointer, 1000));
    EXPECT_NE(readFile(dir.file("Logs/qzr.log")).find("only 1000 of 5000 bytes exist"),
              std::string::npos);
}

// link.bin is a symlink to victim.txt. The engine must refuse to write through it, exiting with
// 252, and the target keeps its contents.
TEST_F(Recovery, OutputIsNeverALinkTarget) {
    writeFile(dir.file("victim.txt"), "keep me");
    ASSERT_EQ(symlink(dir.file("victim.txt").c_str(), dir.file("link.bin").c_str()), 0);
    EXPECT_EQ(runEngine(Engine, {"T", image, "-r", "link.bin", "0", "100", "0"}, dir.path()), 252);
    EXPECT_EQ(readFile(dir.file("victim.txt")), "keep me");
}

// Seed 11 makes the 300 random entries the same on every run. Three bad entries and one good one
// follow them. The declared count of 310 exceeds the 304 records, so the end of the list is
// logged. Exit code 252 reflects the output that could not be written, yet every good file is
// still recovered.
TEST_F(Recovery, BatchOfManyFiles) {
    std::mt19937_64 random(11);
    std::string list;
    std::vector<std::tuple<std::string, int64_t, int64_t>> files;
    for (int k = 0; k < 300; ++k) {
        // Sizes range from 1 to 204,800 bytes.
        const int64_t size = int64_t(random() % (200 * 1024)) + 1;
        // The pointer is below 20 MiB minus the size, so each file ends inside the image.
        const int64_t pointer = int64_t(random() % uint64_t(20 * MiB - size));
        const std::string path =
            dir.file("rec/d" + std::to_string(k % 7) + "/f" + std::to_string(k));
        files.emplace_back(path, pointer, size);
        list += listRecord(path, pointer, size);
    }
    // Bad entries among good ones: each is logged and skipped.
    writeFile(dir.file("plain-file"), "");
    // A pointer of exactly 20 MiB is the image end, so the entry is logged as outside the device
    // and no file is made.
    list += listRecord(dir.file("rec/past-end"), 20 * MiB, 10);
    // Unlike a single -r with size 0, a zero-size batch entry is rejected as outside the device.
    list += listRecord(dir.file("rec/zero-size"), 0, 0);
    // plain-file is a regular file, so the path under it cannot be created.
    list += listRecord(dir.file("plain-file/cannot-be-a-folder"), 0, 10);
    // A good entry after the bad ones shows the batch continues past them.
    list += listRecord(dir.file("rec/after-the-bad-ones"), 4096, 4096);
    files.emplace_back(dir.file("rec/after-the-bad-ones"), 4096, 4096);
    mkdir(dir.file("Logs").c_str(), 0755);
    writeFile(dir.file("Logs/rec.scr"), list);

    std::string output;
    EXPECT_EQ(runEngine(Engine, {"T", image, "-b", "Logs/rec.scr", "310"}, dir.path(), &output),
              252); // one output could not be written
    for (const auto &[path, pointer, size] : files)
        ASSERT_EQ(readFile(path), slice(pointer, size)) << path;
    struct stat info;
    EXPECT_NE(stat(dir.file("rec/past-end").c_str(), &info), 0);
    const std::string log = readFile(dir.file("Logs/qzr.log"));
    for (const char *line :
         {"past-end: pointer 20971520, size 10 outside the device",
          "zero-size: pointer 0, size 0 outside the device", "cannot-be-a-folder",
          "the list ends after 304 of 310 records", "Benchmark :: Batch recovery started at "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The last progress line must read 1000 once the batch is done.
    EXPECT_EQ(output.substr(output.rfind("Progress: ")), "Progress: 1000\n");
}

// A zero path length sits between two good records. Under -bl the engine exits 0, but it logs a
// return value of 1. The entry before the bad record is recovered, and nothing after it is.
TEST_F(Recovery, BatchWithAMalformedListStopsThere) {
    mkdir(dir.file("Logs").c_str(), 0755);
    writeFile(dir.file("Logs/rec.scr"), listRecord(dir.file("first"), 0, 100) +
                                            std::string("\0\0", 2) +
                                            listRecord(dir.file("never"), 0, 100));
    EXPECT_EQ(runEngine(Engine, {"T", image, "-bl", "Logs/rec.scr", "3"}, dir.path()), 0);
    EXPECT_EQ(readFile(dir.file("first")), slice(0, 100));
    struct stat info;
    EXPECT_NE(stat(dir.file("never").c_str(), &info), 0);
    EXPECT_NE(readFile(dir.file("Logs/qzr.log")).find("INFO :: recoveryBatch returned: 1"),
              std::string::npos);
}

// Reads from 8 MiB to the image end fail with ENODEV. Entry a lies below that range and is
// recovered. Entry b crosses 8 MiB, fails and leaves no partial file. Entry c is readable, but it
// is never attempted once the device is gone, and the exit code is 254.
TEST_F(Recovery, DeviceThatGoesAwayEndsTheBatch) {
    if (!FaultyMount::possible())
        GTEST_SKIP() << "needs root and /dev/fuse";
    FaultyMount mount(dir, image, 8 * MiB, 20 * MiB, "ENODEV");
    ASSERT_TRUE(mount.ready()) << "the FUSE helper did not mount (python3-fusepy missing?)";
    mkdir(dir.file("Logs").c_str(), 0755);
    writeFile(dir.file("Logs/rec.scr"), listRecord(dir.file("a"), 0, MiB) +
                                            listRecord(dir.file("b"), 7 * MiB, 2 * MiB) +
                                            listRecord(dir.file("c"), 0, MiB));
    EXPECT_EQ(runEngine(Engine, {"T", mount.image(), "-b", "Logs/rec.scr", "3"}, dir.path()), 254);
    EXPECT_EQ(readFile(dir.file("a")), slice(0, MiB));
    struct stat info;
    EXPECT_NE(stat(dir.file("b").c_str(), &info), 0) << "an incomplete file was left";
    EXPECT_NE(stat(dir.file("c").c_str(), &info), 0) << "the batch went on without the device";
}

// On a 2 MiB tmpfs the 1 MiB file fits and the 3 MiB file fails with errno 28. That failed output
// must be removed, and the 100 KiB file after it must still be written.
TEST_F(Recovery, FullTargetSkipsWhatDoesNotFit) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string target = dir.file("small");
    mkdir(target.c_str(), 0755);
    ASSERT_EQ(mount("tmpfs", target.c_str(), "tmpfs", 0, "size=2m"), 0);
    mkdir(dir.file("Logs").c_str(), 0755);
    writeFile(dir.file("Logs/rec.scr"), listRecord(target + "/a", 0, MiB) +
                                            listRecord(target + "/too-big", MiB, 3 * MiB) +
                                            listRecord(target + "/b", 5 * MiB, 100 * 1024));
    const int status = runEngine(Engine, {"T", image, "-b", "Logs/rec.scr", "3"}, dir.path());
    // The outputs are read before the unmount below, because unmounting a tmpfs discards what is
    // on it.
    const std::string a = readFile(target + "/a"), b = readFile(target + "/b");
    struct stat info;
    const bool leftover = stat((target + "/too-big").c_str(), &info) == 0;
    umount2(target.c_str(), MNT_DETACH);
    EXPECT_EQ(status, 252);
    EXPECT_EQ(a, slice(0, MiB));
    EXPECT_EQ(b, slice(5 * MiB, 100 * 1024));
    EXPECT_FALSE(leftover) << "a partial file was left";
    EXPECT_NE(readFile(dir.file("Logs/qzr.log")).find("too-big (error: 28)"), std::string::npos);
}

// The 512 unreadable bytes at 2 MiB come out as zeros, the rest of the 4 MiB matches the image,
// and the recovery still exits 0.
TEST_F(Recovery, UnreadableSectorsCostOnlyThemselves) {
    if (!FaultyMount::possible())
        GTEST_SKIP() << "needs root and /dev/fuse";
    FaultyMount mount(dir, image, 2 * MiB, 2 * MiB + 512);
    ASSERT_TRUE(mount.ready()) << "the FUSE helper did not mount (python3-fusepy missing?)";
    ASSERT_EQ(runEngine(Engine,
                        {"T", mount.image(), "-r", "out.bin", "0", std::to_string(4 * MiB), "0"},
                        dir.path()),
              0);
    std::string expected = slice(0, 4 * MiB);
    // Zeros stand where the failed sector was.
    expected.replace(2 * MiB, 512, std::string(512, '\0'));
    EXPECT_EQ(readFile(dir.file("out.bin")), expected);
}

} // namespace
} // namespace qzr::test
