/*
 * Implements the shared test helpers: a unique temporary folder removed recursively on
 * destruction, image files written with POSIX calls, and three detectors that tests plug into the
 * engine. scanImage drives one in-process scan through a RunState in a fixed order: open the
 * device, set the scan end, add and initialise the detectors, run recovery, finish. readDat parses
 * qzr.dat's 32-byte header and variable-length records, and stops at the first record that does
 * not fit.
 */
#include "testsupport.h"

#include "bytes.h"
#include "engine.h"
#include "runstate.h"
#include "scanloop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace qzr::test {

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place,
    // so the string's own buffer is passed.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qzr-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

void makeImage(const std::string &path, int64_t size, bool random, uint32_t seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // ASSERT_ macros return from this void function on failure, which ends the helper early with a
    // fatal gtest failure.
    ASSERT_GE(fd, 0) << path;
    if (random) {
        std::mt19937_64 generator(seed);
        // A 1 MiB buffer of 64-bit words is refilled from the seeded generator each round, so one
        // seed always gives the same bytes; the last chunk is cut to what remains, e.g. 2.5 MiB is
        // written as 1, 1 and 0.5 MiB.
        std::vector<uint64_t> chunk(MiB / 8);
        for (int64_t done = 0; done < size;) {
            for (uint64_t &word : chunk)
                word = generator();
            const int64_t n = std::min<int64_t>(size - done, MiB);
            ASSERT_EQ(::write(fd, chunk.data(), size_t(n)), n);
            done += n;
        }
    }
    // For a non-random image this only extends the empty file, leaving it sparse and zero-filled;
    // after random data the file already has `size` bytes.
    ASSERT_EQ(ftruncate(fd, size), 0);
    ::close(fd);
}

void writeAt(const std::string &path, int64_t offset, const std::string &bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), ssize_t(bytes.size()));
    ::close(fd);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string markerSector(int64_t size) {
    std::string sector = "QZRMARK!";
    // Bytes 8 to 15 hold the size that detectMarker reads back with le64; the rest pads the sector
    // to 512 bytes with 'm'.
    putLe(sector, uint64_t(size), 8);
    sector.resize(512, 'm');
    return sector;
}

namespace {

constexpr FileType MarkTypes[] = {{"MARK", "mrk"}};
constexpr FileType EchoTypes[] = {{"ECHO", "echo"}};
constexpr FileType TailTypes[] = {{"TAIL", "tail"}};

int detectMarker(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (insideOwnFile(run, slot) || std::memcmp(sector.data, "QZRMARK!", 8) != 0)
        return 0;
    const auto size = static_cast<int64_t>(le64(sector.data + 8));
    // Sizes outside 1 byte to 1024 MiB are refused, so such a sector reports nothing.
    if (size <= 0 || size > 1024 * MiB)
        return 0;
    FoundFile file;
    file.pointer = sector.offset;
    file.size = size;
    reportFound(run, slot, file, 0, true);
    // The skip point is set to the end of the reported file, e.g. a marker at 4096 with size 1024
    // gives 5120.
    slot.skipUntil = sector.offset + size;
    return 1;
}

int detectEcho(RunState &run, DetectorSlot &slot, const Sector &sector) {
    // Only seven bytes are compared, so this also fires on every MARK sector, which gives two
    // records at one pointer; its size is always 512, whatever the sector stores.
    if (insideOwnFile(run, slot) || std::memcmp(sector.data, "QZRMARK", 7) != 0)
        return 0;
    FoundFile file;
    file.pointer = sector.offset;
    file.size = 512;
    reportFound(run, slot, file, 0, true);
    slot.skipUntil = sector.offset + 512;
    return 1;
}

int detectTail(RunState &, DetectorSlot &, const Sector &sector) {
    // A negative `available` is clamped to 0 so the whole sector is checked; e.g. available 100
    // checks bytes 100 to 511.
    const int64_t from = std::max<int64_t>(sector.available, 0);
    for (int64_t i = from; i < 512; ++i)
        EXPECT_EQ(sector.data[i], 0) << "stale byte at " << sector.offset + i;
    // Returning 0 reports nothing, so this detector only checks bytes.
    return 0;
}

} // namespace

const Detector MarkerDetector{"MARK", MarkTypes, nullptr, detectMarker};
const Detector EchoDetector{"ECHO", EchoTypes, nullptr, detectEcho};
const Detector TailDetector{"TAIL", TailTypes, nullptr, detectTail};

// The forensic flag is not used; the list is replaced by MARK and ECHO.
void registerMarkers(DetectorList &list, bool) {
    list = {&MarkerDetector, &EchoDetector};
}

ScanOutcome scanImage(const std::string &path, const DetectorList &detectors, int32_t upto) {
    RunState run;
    ScanOutcome outcome;
    if (!run.device.open(path, run.log)) {
        ADD_FAILURE() << "cannot open " << path;
        return outcome;
    }
    run.scanEnd = outcome.scanEnd = computeScanEnd(run.device.size(), upto);
    addDetectors(run, detectors);
    initDetectors(run);
    EXPECT_TRUE(recoveryProcess(run));
    finishDetectors(run);
    // Only the files are copied out, in the container's iteration order.
    for (const auto &[pointer, file] : run.signatureFiles)
        outcome.files.push_back(file);
    outcome.hitCount = run.hitCount;
    return outcome;
}

DatContents readDat(const std::string &path) {
    const std::string data = readFile(path);
    DatContents dat;
    // Data shorter than the 32-byte header gives an empty result that is not well-formed.
    if (data.size() < 32)
        return dat;
    dat.header = data.substr(0, 32);
    const auto *p = reinterpret_cast<const uint8_t *>(data.data());
    std::size_t at = 32;
    while (at < data.size()) {
        // A record is an 18-byte head (pointer, size, 16-bit name length n), n name bytes ending
        // in NUL, and a 34-byte tail (volume start, three times, reserved and deleted bytes); a
        // cut-off record returns what was read, with wellFormed false.
        if (data.size() - at < 18)
            return dat;
        FoundFile file;
        file.pointer = int64_t(le64(p + at));
        file.size = int64_t(le64(p + at + 8));
        const uint16_t n = le16(p + at + 16);
        at += 18;
        // n counts the closing NUL, so n of 0 or a last byte other than NUL is refused; e.g.
        // "a.jpg" has n 6 and its record takes 18 + 6 + 34 = 58 bytes.
        if (n == 0 || data.size() - at < n + 34u || p[at + n - 1] != 0)
            return dat;
        file.name.assign(data, at, n - 1);
        at += n;
        file.volumeStart = int64_t(le64(p + at));
        file.created = int64_t(le64(p + at + 8));
        file.modified = int64_t(le64(p + at + 16));
        file.accessed = int64_t(le64(p + at + 24));
        file.reserved = p[at + 32];
        file.deleted = p[at + 33];
        at += 34;
        dat.records.push_back(std::move(file));
    }
    // Reached only when the last record ends exactly at the end of the data.
    dat.wellFormed = true;
    return dat;
}

} // namespace qzr::test
