// Unreadable sectors: the scan skips the range of the failed read, keeps the
// good data around it and reports every later file at its true offset.
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qzr::test {
namespace {

// A FUSE file system serving `backing` with EIO for [badStart, badEnd).
class FaultyMount {
public:
    FaultyMount(const TempDir &dir, const std::string &backing, int64_t badStart, int64_t badEnd)
        : m_mountPoint(dir.file("mnt")) {
        mkdir(m_mountPoint.c_str(), 0755);
        const std::string start = std::to_string(badStart), end = std::to_string(badEnd);
        m_pid = fork();
        if (m_pid == 0) {
            execl("/usr/bin/python3", "python3", QZR_FAULTYFS, backing.c_str(),
                  m_mountPoint.c_str(), start.c_str(), end.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && !ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~FaultyMount() {
        umount2(m_mountPoint.c_str(), MNT_DETACH);
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    bool ready() const {
        struct stat info;
        return stat(image().c_str(), &info) == 0;
    }
    std::string image() const { return m_mountPoint + "/image.bin"; }

private:
    std::string m_mountPoint;
    pid_t m_pid = -1;
};

struct ReadErrorRow {
    const char *name;
    int64_t badStart, badEnd;
    std::vector<int64_t> found; // marker offsets still reported
};

TEST(ReadError, ScanSkipsOnlyTheFailedRange) {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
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
        if (!mount.ready())
            GTEST_SKIP() << "the FUSE helper did not mount (python3-fusepy missing?)";
        const ScanOutcome outcome = scanImage(mount.image(), {&MarkerDetector, &TailDetector});
        std::vector<int64_t> found;
        for (const FoundFile &file : outcome.files)
            found.push_back(file.pointer);
        EXPECT_EQ(found, row.found);
    }
}

} // namespace
} // namespace qzr::test
