#include "scanloop.h"

#include "runmode.h"
#include "runstate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace qzr {

namespace {

constexpr int64_t WindowSize = 0x8000000; // 128 MiB
constexpr int64_t HalfSize = 0x4000000;   // 64 MiB
constexpr int PauseSleepMs = 200;

// Device bytes [start, start + valid) sit at buffer[0..valid); the rest of the
// buffer is zero, so no detector ever sees bytes of an earlier window.
struct ScanWindow {
    std::unique_ptr<uint8_t[]> buffer;
    int64_t start = 0;
    int64_t valid = 0;
    bool loaded = false;
    int64_t failedStart = -1; // a failed read into the upper half, or -1
    int64_t failedEnd = -1;
};

enum class Load { Ready, Skipped };

// Reads `length` bytes at device offset `at` into `target`; the unread rest of
// `room` bytes is zeroed. Returns the bytes read or -1.
int64_t readInto(RunState &run, uint8_t *target, int64_t room, int64_t at, int64_t length) {
    int64_t got = -1;
    if (run.device.seek(at))
        got = run.device.read(target, length, run.log);
    const int64_t kept = std::max<int64_t>(got, 0);
    std::memset(target + kept, 0, size_t(room - kept));
    return got;
}

// Moves the upper half down and reads the next 64 MiB behind it. A failed read
// leaves zeros and marks the range, so the scan jumps over it when it gets
// there; the good lower half is still scanned.
void shiftWindow(RunState &run, ScanWindow &window) {
    uint8_t *buffer = window.buffer.get();
    std::memmove(buffer, buffer + HalfSize, HalfSize);
    window.start += HalfSize;
    window.valid = std::max<int64_t>(window.valid - HalfSize, 0);
    const int64_t next = window.start + HalfSize;
    const int64_t length = std::min(run.scanEnd - next, HalfSize);
    if (length <= 0) {
        std::memset(buffer + HalfSize, 0, HalfSize);
        return;
    }
    const int64_t got = readInto(run, buffer + HalfSize, HalfSize, next, length);
    if (got < 0) {
        window.failedStart = next;
        window.failedEnd = next + length;
    } else
        window.valid = HalfSize + got;
}

// Fills the whole window from `currentOffset`: the first read, and after a
// jump; past a failed read behind the window it starts after that read. A
// failed read here skips its whole range.
Load refillWindow(RunState &run, ScanWindow &window) {
    if (window.failedStart >= 0 && run.currentOffset >= window.failedStart)
        run.currentOffset = std::max(run.currentOffset, window.failedEnd);
    window.failedStart = window.failedEnd = -1;
    window.loaded = false;
    if (run.currentOffset >= run.scanEnd)
        return Load::Skipped;
    const int64_t length = std::min(run.scanEnd - run.currentOffset, WindowSize);
    const int64_t got = readInto(run, window.buffer.get(), WindowSize, run.currentOffset, length);
    if (got < 0) {
        run.currentOffset += length;
        return Load::Skipped;
    }
    window.start = run.currentOffset;
    window.valid = got;
    window.loaded = true;
    return Load::Ready;
}

Load loadWindow(RunState &run, ScanWindow &window) {
    const bool canShift =
        window.loaded && window.failedStart < 0 && run.currentOffset - window.start == HalfSize;
    Load result = Load::Ready;
    if (canShift)
        shiftWindow(run, window);
    else
        result = refillWindow(run, window);
    reportProgress(run, scanProgress(run));
    return result;
}

bool needsLoad(const RunState &run, const ScanWindow &window) {
    return !window.loaded || run.currentOffset - window.start >= HalfSize;
}

} // namespace

bool recoveryProcess(RunState &run) {
    ScanWindow window;
    window.buffer.reset(new (std::nothrow) uint8_t[WindowSize]);
    if (!window.buffer) {
        run.log.error("recoveryProcess :: cannot allocate the scan buffer");
        return false;
    }
    run.runState = RunRunning;
    if (run.mode == ModeForensic)
        run.progressBase = 10;
    reportProgress(run, scanProgress(run));

    while (run.currentOffset < run.scanEnd) {
        if (needsLoad(run, window)) {
            if (!continueAfterPoll(run, PauseSleepMs)) {
                stopScan(run);
                return true;
            }
            if (loadWindow(run, window) == Load::Skipped)
                continue;
        }
        const int64_t bufferOffset = run.currentOffset - window.start;
        const Sector sector{window.buffer.get() + bufferOffset,
                            std::max<int64_t>(window.valid - bufferOffset, 0), run.currentOffset};
        const bool hit = offerSector(run, sector);
        if (isSmartScan(run.mode) && smartHook(run, sector, hit)) {
            if (run.stopped)
                return true;
            window.loaded = false; // reload at the new offset
            continue;
        }
        run.currentOffset += Device::SectorSize;
    }
    reportProgress(run, 980);
    return true;
}

} // namespace qzr
