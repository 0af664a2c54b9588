// The engine's run state: one per process, shared by every step of the job.
#pragma once

#include "detector.h"
#include "device.h"
#include "filesystem.h"
#include "foundfile.h"
#include "log.h"
#include "smartscan.h"
#include "smartscanparams.h"

#include <zelwire/windowmessage.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qzr {

enum RunStateValue : int32_t { RunIdle = 0, RunRunning = 1, RunPaused = 2 };

// qzr.dat: the header, then one record per found file.
class DatFile {
public:
    DatFile() = default;
    DatFile(const DatFile &) = delete;
    DatFile &operator=(const DatFile &) = delete;
    ~DatFile() { close(); }

    bool create(const std::string &path, const std::string &device);
    void write(const FoundFile &file);
    // False when any write failed or the file was never created.
    bool close();
    bool isOpen() const { return m_file != nullptr; }

private:
    std::FILE *m_file = nullptr;
    bool m_failed = false;
};

struct RunState {
    int32_t mode = 0;
    std::string devicePath; // the device argument as given
    Device device;
    int64_t scanEnd = 0;
    int32_t uptoPercent = 100;
    int64_t currentOffset = 0;
    int32_t progressBase = 0;
    std::string searchText;
    std::string windowTitle;
    std::string recoveryFilename; // payload of the last Stop message
    int32_t runState = RunIdle;
    bool stopped = false;
    int32_t lastProgress = -1;
    SmartParams smart;
    BlockAnalysis analysis;

    EngineLog log;
    zelwire::WindowEndpoint window; // "zel-window:QZR.dll[:token]"
    std::optional<zelwire::WindowMessage> pendingMessage;

    std::vector<DetectorSlot> detectors;
    bool insideFile = false;
    bool smartJumped = false;
    bool probing = false; // a smart-scan probe: detectors look, nothing is recorded
    int32_t hitCount = 0;
    int32_t totalFound = 0;
    FoundSet signatureFiles;
    FsRecords fs; // what the file-system record detectors found
    DatFile dat;
    bool datFailed = false; // qzr.dat could not be created
};

// Files named by bare name live in "Logs" below the working directory.
std::string logsPath(const std::string &name);

// The progress value of a scan at `currentOffset`.
int32_t scanProgress(const RunState &run);

// Prints "Progress: %d", logs it and sends it to the controller's window;
// nothing after a Stop or when the value repeats. Values above 1000 are 1000.
void reportProgress(RunState &run, int32_t value);

// Takes at most one pending control message and acts on it; returns its type
// (0 if none). The caller ends its loop on Stop (11).
int32_t pollMessages(RunState &run);

// Ends a scan on Stop: 980 is the last progress a stopped scan reports.
void stopScan(RunState &run);

// Polls, and while paused sleeps in steps of `pauseSleepMs` and polls again.
// False when a Stop arrived.
bool continueAfterPoll(RunState &run, int pauseSleepMs);

} // namespace qzr
