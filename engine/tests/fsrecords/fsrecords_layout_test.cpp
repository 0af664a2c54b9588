// The bytes of qzr.stt and qzr.dat of a stopped deep scan over the HFS+ and
// APFS fixtures, laid end to end so that both file systems' lists share each
// file. The digests were taken from the engine before its file systems moved
// behind one table; they change only when the layout of these files, or what
// the detectors find on the fixtures, changes. Check such a change against
// the engine before it, then update the digests.
#include "fsimages.h"

#include "registry.h"
#include "results.h"
#include "runstate.h"
#include "savedstate.h"
#include "scanloop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace qzr::test {
namespace {

constexpr char Device[] = "./image.raw"; // relative: the headers hold the name

struct Outputs {
    std::string state; // qzr.stt
    std::string dat;
};

// Runs in `dir`: the engine writes its files below Logs of the working folder.
class InFolder {
public:
    explicit InFolder(const std::string &dir)
        : m_previous(getcwd(nullptr, 0)) {
        EXPECT_EQ(chdir(dir.c_str()), 0);
        std::filesystem::create_directory("Logs");
    }
    ~InFolder() {
        EXPECT_EQ(chdir(m_previous), 0);
        free(m_previous);
    }

private:
    char *m_previous;
};

void openRun(RunState &run) {
    run.devicePath = Device;
    ASSERT_TRUE(run.device.open(Device, run.log));
    run.scanEnd = run.device.size();
    DetectorList list;
    registerDetectors(list, false);
    addDetectors(run, list);
    initDetectors(run);
}

// Finishes a run as a Stop does: qzr.stt, then qzr.dat.
Outputs stop(RunState &run) {
    run.dat.create(logsPath("qzr.dat"), Device);
    finishDetectors(run);
    run.stopped = true;
    EXPECT_TRUE(writeResults(run));
    run.dat.close();
    return {readFile(logsPath("qzr.stt")), readFile(logsPath("qzr.dat"))};
}

Outputs scanStoppedAt(int64_t end) {
    RunState run;
    openRun(run);
    run.scanEnd = end;
    EXPECT_TRUE(recoveryProcess(run));
    return stop(run);
}

// A resumed run stopped at once: what it writes comes from qzr.stt alone.
Outputs resumeAndStop() {
    RunState run;
    openRun(run);
    std::string error;
    std::optional<SavedState> saved =
        readSavedState(logsPath("qzr.stt"), Device, run.device.size(), error);
    if (!saved) {
        ADD_FAILURE() << error;
        return {};
    }
    restoreSavedState(run, std::move(*saved));
    return stop(run);
}

std::string sha256(const std::string &bytes) {
    writeFile("digest.in", bytes);
    return shellOutput("sha256sum digest.in").substr(0, 64);
}

struct Row {
    const char *name;
    int64_t end; // where the scan stops
    const char *state;
    const char *dat;
};

TEST(FsRecordsLayout, StoppedScanOverHfsPlusAndApfs) {
    QZR_REQUIRE_TOOLS("sha256sum");
    TempDir dir;
    const std::string hfs = copyFixture(dir, "hfsplus.raw");
    const std::string apfs = copyApfsWithDeletedFiles(dir);
    ASSERT_FALSE(hfs.empty() || apfs.empty());
    const int64_t hfsSize = int64_t(readFile(hfs).size());
    writeFile(dir.file("image.raw"), readFile(hfs) + readFile(apfs));
    const Row rows[] = {
        {"whole device", hfsSize * 2,
         "2d2f4715d3b112e847c149779e67fff0799ea157513a986fb020e68460c48f9e",
         "4c1d78462dd638e2de0149354f1da95fd5d2b299967a1957a0d4b04d749fed6a"},
        {"stopped inside the APFS container", hfsSize + 64 * 4096,
         "d29f3b942a20185a2ca73fd320d6d74c75cc9e1914a1f5fedc3bd66060216484",
         "10bb37fb2c6e15c531975457e517fdd4ce7b894cb017486cb52974081d80a88c"},
    };
    InFolder folder(dir.path());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outputs scanned = scanStoppedAt(row.end);
        EXPECT_EQ(sha256(scanned.state), row.state);
        EXPECT_EQ(sha256(scanned.dat), row.dat);
        const Outputs resumed = resumeAndStop();
        EXPECT_EQ(resumed.state, scanned.state);
        EXPECT_EQ(resumed.dat, scanned.dat);
    }
}

} // namespace
} // namespace qzr::test
