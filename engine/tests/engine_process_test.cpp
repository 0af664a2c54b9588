// The engine as a process: exit codes, files, log levels, and control by
// real datagrams while it runs.
#include "support/process.h"
#include "support/testsupport.h"

#include <zelwire/windowmessage.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>

namespace qzr::test {
namespace {

// The engine binaries come from build macros. MarkerEngine runs every scan that expects marker
// records or progress, and every run controlled by datagrams; RealEngine is used only for the
// argument checks, the version and the empty device.
const std::string MarkerEngine = QZR_MARKER_ENGINE;
const std::string RealEngine = QZR_ENGINE;

// True whenever stat succeeds, so a folder counts as well as a file. A path that cannot be stat'd
// for any reason counts as absent.
bool exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Splits on newlines with getline, so a trailing newline adds no empty last element and empty text
// gives an empty vector.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The controller's side: a window of its own that receives progress, and a
// run token of its own that names the engine's control window.
class Controller {
public:
    // Both names carry the test process's pid and `name`, so the two controllers "a" and "b" in
    // one test get distinct windows and tokens. A failed bind is recorded as a test failure, but
    // the object is still built.
    explicit Controller(const std::string &name = "c")
        : m_title("qzr-test-" + std::to_string(getpid()) + "-" + name)
        , m_token(std::to_string(getpid()) + "-" + name) {
        EXPECT_TRUE(m_window.bind(m_title));
    }

    // The engine's command line for a run controlled from here: the token,
    // the progress window, then `rest`.
    std::vector<std::string> engineArgs(std::vector<std::string> rest) const {
        // For example {image, "-sl", "100"} becomes {"--control=<pid>-c", "qzr-test-<pid>-c",
        // image, "-sl", "100"}.
        rest.insert(rest.begin(), {"--control=" + m_token, m_title});
        return rest;
    }

    // Waits at most timeoutMs for one datagram on the progress window. A timeout, a poll error, an
    // unreadable message or a message of another type all give nullopt. Only progress values are
    // appended to m_received, in arrival order.
    std::optional<int32_t> nextProgress(int timeoutMs) {
        pollfd fds{m_window.fd(), POLLIN, 0};
        if (::poll(&fds, 1, timeoutMs) <= 0)
            return std::nullopt;
        const auto message = m_window.receive();
        if (!message || message->type != zelwire::MessageProgress)
            return std::nullopt;
        m_received.push_back(zelwire::progressValue(*message));
        return m_received.back();
    }
    // Every progress value received so far.
    const std::vector<int32_t> &received() const { return m_received; }

    // Waits for the engine's first progress report: from then on it listens.
    void awaitStart() { ASSERT_TRUE(nextProgress(30000)) << "no progress from the engine"; }

    // Drains progress reports until none has come for `quietMs`.
    void awaitQuiet(int quietMs) {
        // Each report that arrives restarts the quietMs wait, so a steady stream keeps this
        // looping. It returns after quietMs with nothing, or on a message that is not progress.
        while (nextProgress(quietMs)) {
        }
    }

    // Sends to the engine's control window, whose title is derived from m_token, not to m_title.
    // The size is passed explicitly, so a payload with embedded NUL bytes goes out whole.
    void send(int32_t type, const std::string &payload = {}) const {
        ASSERT_TRUE(
            zelwire::sendWindowMessage(zelwire::engineWindowTitle(m_token),
                                       zelwire::makeMessage(type, payload.data(), payload.size())));
    }

private:
    // The title of the window this controller binds to hear progress.
    std::string m_title;
    // Passed to the engine as --control; the engine's own window title is derived from it.
    std::string m_token;
    zelwire::WindowEndpoint m_window;
    std::vector<int32_t> m_received;
};

// The values of the "Progress: N" lines an engine printed.
std::vector<int32_t> printedProgress(const std::string &output) {
    // Each line is taken as "Progress: N" and N is parsed from after the first space, so
    // "Progress: 980" gives 980.
    std::vector<int32_t> values;
    for (const std::string &line : lines(output))
        values.push_back(std::stoi(line.substr(line.find(' ') + 1)));
    return values;
}

// An image whose markers are spread over 512 MiB of zeros.
const std::vector<int64_t> MarkerOffsets = {0,         100 * MiB, 200 * MiB,
                                            300 * MiB, 400 * MiB, 512 * MiB - 512};

// One 1024-byte marker sector is written at each offset, the last filling the image's final 512
// bytes. Each marker yields a MARK and an ECHO record, which is why the tests expect 2 *
// MarkerOffsets.size() records.
std::string makeMarkerImage(const TempDir &dir, const std::string &name = "image.bin") {
    const std::string image = dir.file(name);
    makeImage(image, 512 * MiB);
    for (int64_t offset : MarkerOffsets)
        writeAt(image, offset, markerSector(1024));
    return image;
}

// Starts a scan, pauses it at once and stops it while paused.
void stoppedScan(const std::string &workDir, const std::string &image) {
    // The pause comes first and awaitQuiet lets it take hold, so the stop arrives while the scan
    // is held. The stop payload is "resume-me" plus its NUL, 10 bytes; a later test finds that
    // name in the log. A stopped run still exits 0 and ends its output at 980 without ever
    // printing 1000.
    Controller controller;
    EngineProcess engine(MarkerEngine, controller.engineArgs({image, "-sl", "100"}), workDir);
    controller.awaitStart();
    controller.send(zelwire::MessagePause);
    controller.awaitQuiet(500);
    controller.send(zelwire::MessageStop, std::string("resume-me\0", 10));
    ASSERT_EQ(engine.wait(), 0);
    const auto progress = lines(engine.output());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Progress: 980");
    EXPECT_EQ(std::count(progress.begin(), progress.end(), "Progress: 1000"), 0);
}

using Records = std::vector<std::tuple<int64_t, int64_t, std::string>>;

// A malformed qzr.dat is a non-fatal failure and yields whatever records were read. Records keep
// file order, so whole runs can be compared with ==.
Records datRecords(const std::string &workDir) {
    const DatContents dat = readDat(workDir + "/Logs/qzr.dat");
    EXPECT_TRUE(dat.wellFormed);
    Records records;
    for (const FoundFile &file : dat.records)
        records.emplace_back(file.pointer, file.size, file.name);
    return records;
}

// Usage errors give 255: missing arguments, a bad or missing -s value, a missing configuration
// file, or -g without saved state. A device that cannot be opened gives 254. Nothing is found in
// any row, so no qzr.dat may appear.
TEST(EngineProcess, ExitCodes) {
    TempDir dir;
    mkdir(dir.file("folder").c_str(), 0755);
    makeImage(dir.file("small.img"), 4096);
    struct Row {
        const char *name;
        std::vector<std::string> args;
        int status;
    } rows[] = {
        {"no arguments", {}, 255},
        {"too few arguments", {"T", "sdb"}, 255},
        {"upto missing", {"T", "sdb", "-s"}, 255},
        {"upto malformed", {"T", "sdb", "-s", "lots"}, 255},
        {"upto over 100", {"T", "sdb", "-s", "150"}, 255},
        {"missing image", {"T", dir.file("absent.img"), "-s", "100"}, 254},
        {"missing device node", {"T", "qzr-no-such-disk", "-s", "100"}, 254},
        {"a folder is no device", {"T", dir.file("folder"), "-s", "100"}, 254},
        {"missing configuration", {"T", "sdb", "-c", "absent.cfg"}, 255},
        {"resume without saved state", {"T", dir.file("small.img"), "-g", "100"}, 255},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // SCOPED_TRACE tags any failure inside the loop with the row's name.
        EXPECT_EQ(runEngine(RealEngine, row.args, dir.path()), row.status);
    }
    // Nothing was found, so nothing may have been written as a result.
    EXPECT_FALSE(exists(dir.file("Logs/qzr.dat")));

    std::string output;
    // The log is read after the -v run and must still hold the volumeOpen error that the 254 rows
    // logged.
    EXPECT_EQ(runEngine(RealEngine, {"-v"}, dir.path(), &output), 0);
    EXPECT_EQ(output, "7.7\n");
    const std::string log = readFile(dir.file("Logs/qzr.log"));
    EXPECT_NE(log.find("ERROR :: volumeOpen :: Could not open"), std::string::npos) << log;
}

TEST(EngineProcess, EmptyDeviceWritesHeaderOnly) {
    TempDir dir; // no Logs folder yet: the engine creates it
    const std::string image = dir.file("empty.img");
    makeImage(image, 0);
    // An empty image is scanned with status 0, and the dat holds only the device header.
    EXPECT_EQ(runEngine(RealEngine, {"T", image, "-s", "100"}, dir.path()), 0);
    EXPECT_EQ(readFile(dir.file("Logs/qzr.dat")), deviceHeader(image));
}

TEST(EngineProcess, ScanWritesDatAndRemovesOldDatFiles) {
    TempDir dir;
    mkdir(dir.file("Logs").c_str(), 0755);
    writeFile(dir.file("Logs/old.dat"), "stale");
    writeFile(dir.file("Logs/keep.txt"), "other");
    const std::string image = dir.file("image.bin");
    makeImage(image, 3 * MiB, true);
    // A 600-byte marker at offset 0 and a 512-byte one in the last sector. Each gives a MARK
    // record of its own size and an ECHO record of 512 at the same pointer, numbered per kind from
    // 0000.
    writeAt(image, 0, markerSector(600));
    writeAt(image, 3 * MiB - 512, markerSector(512));

    std::string output;
    ASSERT_EQ(runEngine(MarkerEngine, {"T", image, "-s", "100"}, dir.path(), &output), 0);
    const Records expected = {{0, 600, "FileMARK-0000.mrk"},
                              {0, 512, "FileECHO-0000.echo"},
                              {3 * MiB - 512, 512, "FileMARK-0001.mrk"},
                              {3 * MiB - 512, 512, "FileECHO-0001.echo"}};
    EXPECT_EQ(datRecords(dir.path()), expected);
    EXPECT_EQ(readDat(dir.file("Logs/qzr.dat")).header, deviceHeader(image));
    // Only .dat files in Logs are removed; keep.txt survives.
    EXPECT_FALSE(exists(dir.file("Logs/old.dat")));
    EXPECT_TRUE(exists(dir.file("Logs/keep.txt")));

    // Progress: each value once, ending with the result writing and cleanup.
    const auto progress = lines(output);
    // At least the first line plus the last three checked below.
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress.front(), "Progress: 0");
    EXPECT_EQ(std::vector(progress.end() - 3, progress.end()),
              (std::vector<std::string>{"Progress: 980", "Progress: 985", "Progress: 1000"}));
    // adjacent_find with equality finds two equal neighbours, so reaching end means no value was
    // printed twice in a row.
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
}

TEST(EngineProcess, LogLevelFollowsTheSwitch) {
    TempDir dir;
    const std::string image = dir.file("image.bin");
    makeImage(image, 1 * MiB);
    writeAt(image, 4096, markerSector(512));

    ASSERT_EQ(runEngine(MarkerEngine, {"T", image, "-s", "100"}, dir.path()), 0);
    std::string log = readFile(dir.file("Logs/qzr.log"));
    EXPECT_NE(log.find("Benchmark :: Scan started at "), std::string::npos);
    EXPECT_NE(log.find("Benchmark :: Scan duration: "), std::string::npos);
    EXPECT_EQ(log.find("INFO :: "), std::string::npos) << log;

    // Under -sl the log starts with the messageOpen line at offset 0, so the first run's Benchmark
    // lines were not kept ahead of it. One marker gives "Total files found: 2", its MARK and its
    // ECHO.
    ASSERT_EQ(runEngine(MarkerEngine, {"T", image, "-sl", "100"}, dir.path()), 0);
    log = readFile(dir.file("Logs/qzr.log"));
    EXPECT_EQ(log.find("INFO :: messageOpen :: level: 2, display: 0\n"), 0u) << "not truncated";
    for (const char *line :
         {"INFO :: Initializing MARK\n", "INFO :: MARK file found (Pointer: 4096, Size: 512)\n",
          "INFO :: Total MARK files found: 1\n", "INFO :: Total files found: 2\n",
          "INFO :: Progress: 1000\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(EngineProcess, ForensicSearchStartsItsProgressAt10) {
    TempDir dir;
    const std::string image = dir.file("image.bin");
    makeImage(image, 1 * MiB);
    std::string output;
    // After -f, the number is followed by the search text. Progress starts at 10 here rather than
    // 0.
    ASSERT_EQ(
        runEngine(MarkerEngine, {"T", image, "-f", "100", "secret words"}, dir.path(), &output), 0);
    EXPECT_EQ(lines(output).front(), "Progress: 10");
    EXPECT_EQ(lines(output).back(), "Progress: 1000");
    const std::string log = readFile(dir.file("Logs/qzr.log"));
    EXPECT_NE(log.find("Benchmark :: Forensic search started at "), std::string::npos) << log;
    EXPECT_NE(log.find("Benchmark :: Forensic search duration: "), std::string::npos) << log;
}

TEST(EngineProcess, PauseHoldsTheScanAndContinueFinishesIt) {
    TempDir dir;
    const std::string image = makeMarkerImage(dir);
    Controller controller;
    EngineProcess engine(MarkerEngine, controller.engineArgs({image, "-sl", "100"}), dir.path());
    controller.awaitStart();
    controller.send(zelwire::MessagePause);
    controller.awaitQuiet(500);
    // A further 800 ms with no report, after the quiet period, shows the pause holds rather than
    // merely slowing the scan.
    EXPECT_FALSE(controller.nextProgress(800)) << "progress while paused";
    controller.send(zelwire::MessageContinue);
    ASSERT_EQ(engine.wait(), 0);
    EXPECT_EQ(datRecords(dir.path()).size(), 2 * MarkerOffsets.size());
    const std::string log = readFile(dir.file("Logs/qzr.log"));
    EXPECT_NE(log.find("handleReceivedMessage :: Pause: size: 0"), std::string::npos);
    EXPECT_NE(log.find("handleReceivedMessage :: Continue: size: 0"), std::string::npos);
}

// Two runs at once, each with its own token and progress window: a pause and
// a stop reach only the run they are sent to, and each controller hears only
// its own engine.
TEST(EngineProcess, TwoRunsSideBySide) {
    TempDir first, second;
    const std::string markers = makeMarkerImage(first);
    const std::string endless = second.file("endless.img");
    // 64 * 1024 MiB is 64 GiB, so runB is still scanning when it is stopped.
    makeImage(endless, 64 * 1024 * MiB); // sparse, and far too long to finish
    Controller a("a"), b("b");
    EngineProcess runA(MarkerEngine, a.engineArgs({markers, "-sl", "100"}), first.path());
    EngineProcess runB(MarkerEngine, b.engineArgs({endless, "-sl", "100"}), second.path());
    a.awaitStart();
    b.awaitStart();

    a.send(zelwire::MessagePause);
    a.awaitQuiet(500);
    // Up to 10 s for a report from b while a is paused shows a's pause did not reach b.
    EXPECT_TRUE(b.nextProgress(10000)) << "the pause of the other run held this one";
    // A stop with an empty payload; runB still exits 0 and its output ends at 980, like
    // stoppedScan.
    b.send(zelwire::MessageStop);
    ASSERT_EQ(runB.wait(), 0);
    EXPECT_FALSE(a.nextProgress(500)) << "the paused run went on";
    a.send(zelwire::MessageContinue);
    ASSERT_EQ(runA.wait(), 0);

    EXPECT_EQ(datRecords(first.path()).size(), 2 * MarkerOffsets.size());
    EXPECT_EQ(printedProgress(runA.output()).back(), 1000);
    EXPECT_EQ(printedProgress(runB.output()).back(), 980);
    const std::string logA = readFile(first.file("Logs/qzr.log"));
    const std::string logB = readFile(second.file("Logs/qzr.log"));
    EXPECT_NE(logA.find("handleReceivedMessage :: Continue"), std::string::npos);
    EXPECT_EQ(logA.find("handleReceivedMessage :: Stop"), std::string::npos);
    EXPECT_EQ(logB.find("handleReceivedMessage :: Pause"), std::string::npos);
    // What a controller heard is part of what its own engine reported (a
    // full queue may drop some), never the other's: both rise steadily.
    for (const auto &[controller, engine] : {std::pair{&a, &runA}, std::pair{&b, &runB}}) {
        const std::vector<int32_t> printed = printedProgress(engine->output());
        const std::vector<int32_t> &heard = controller->received();
        // A pair where the earlier value is >= the later one would be found, so reaching end means
        // the heard values strictly rise.
        EXPECT_TRUE(std::adjacent_find(heard.begin(), heard.end(), std::greater_equal<>()) ==
                    heard.end());
        // std::includes needs both ranges sorted. It passes when every heard value is one the same
        // engine printed, so values dropped from the queue are allowed.
        EXPECT_TRUE(std::includes(printed.begin(), printed.end(), heard.begin(), heard.end()));
    }
}

TEST(EngineProcess, StopThenResumeFindsWhatAFullScanFinds) {
    TempDir full, resumed;
    const std::string image = makeMarkerImage(full);
    // A full scan in its own folder gives the reference records.
    ASSERT_EQ(runEngine(MarkerEngine, {"T", image, "-s", "100"}, full.path()), 0);
    const Records expected = datRecords(full.path());
    ASSERT_EQ(expected.size(), 2 * MarkerOffsets.size());

    stoppedScan(resumed.path(), image);
    const Records partial = datRecords(resumed.path());
    EXPECT_LT(partial.size(), expected.size());
    // std::equal over the shorter range checks that the stopped scan's records are a prefix of the
    // full scan's.
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), expected.begin()));
    EXPECT_TRUE(exists(resumed.file("Logs/qzr.stt")));
    EXPECT_NE(readFile(resumed.file("Logs/qzr.log")).find("m_recoveryFilename: resume-me"),
              std::string::npos);

    std::string output;
    // -g resumes from Logs/qzr.stt. The resumed dat must equal the full scan's, and progress must
    // reach 1000.
    ASSERT_EQ(runEngine(MarkerEngine, {"T", image, "-g", "100"}, resumed.path(), &output), 0);
    EXPECT_EQ(datRecords(resumed.path()), expected);
    EXPECT_EQ(lines(output).back(), "Progress: 1000");
}

TEST(EngineProcess, ResumeRefusesAForeignOrDamagedState) {
    TempDir dir;
    const std::string image = makeMarkerImage(dir);
    const std::string other = dir.file("other.bin");
    makeImage(other, 512 * MiB);
    stoppedScan(dir.path(), image);
    // A genuine state file from a stopped scan, reused and damaged row by row.
    const std::string state = readFile(dir.file("Logs/qzr.stt"));
    const std::string sentinel = "qzr.dat of the stopped scan";
    struct Row {
        const char *name;
        std::string device;
        std::string state;
    } rows[] = {
        {"another device", other, state},
        {"cut short", image, state.substr(0, state.size() - 9)},
        {"header only", image, state.substr(0, 48)},
        {"empty", image, ""},
        {"garbage", image, std::string(4096, '\x7f')},
    };
    // Each row writes its own qzr.stt and resets qzr.dat to the sentinel. A refused resume must
    // exit 255 and leave qzr.dat untouched. The rows are: a state taken on another device of the
    // same size, the state cut by 9 bytes, its first 48 bytes, nothing, and 4096 bytes of 0x7f.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(dir.file("Logs/qzr.stt"), row.state);
        writeFile(dir.file("Logs/qzr.dat"), sentinel);
        EXPECT_EQ(runEngine(MarkerEngine, {"T", row.device, "-g", "100"}, dir.path()), 255);
        EXPECT_EQ(readFile(dir.file("Logs/qzr.dat")), sentinel);
    }
}

} // namespace
} // namespace qzr::test
