/*
 * Drives one engine job from start to exit code: it reads the command line or a configuration
 * file, opens the log in Logs, and dispatches to a scan, a block analysis, a single-file recovery
 * or a batch recovery. Each job calls recoveryInit first, which opens the device, loads the saved
 * state for a resume, computes the scan end and, in scanning modes, registers and initialises the
 * detectors and creates qzr.dat. cleanup then finishes the detectors, writes the results and
 * closes the device, and finish logs the timing and closes the log.
 */
#include "engine.h"

#include "commandline.h"
#include "config.h"
#include "recovery.h"
#include "results.h"
#include "runmode.h"
#include "runstate.h"
#include "savedstate.h"
#include "scanloop.h"
#include "smartscan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace qzr {

namespace {

constexpr int64_t FirstWindow = 0x8000000; // 128 MiB: the scan end for Upto 0

// printf formats: started and finished take the text of a time, duration takes the seconds as a
// double.
struct JobTexts {
    const char *started;
    const char *finished;
    const char *duration;
};

constexpr JobTexts ScanTexts{"Scan started at %s", "Scanning finished at %s",
                             "Scan duration: %.0f seconds"};
constexpr JobTexts ForensicTexts{"Forensic search started at %s", "Forensic search finished at %s",
                                 "Forensic search duration: %.0f seconds"};
constexpr JobTexts BatchTexts{"Batch recovery started at %s", "Batch recovery finished at %s",
                              "Batch recovery duration: %.0f seconds"};

// Returns ExitBadArguments so that engineMain can return the call directly.
int failArguments(const std::string &problem) {
    std::fprintf(stderr,
                 "ERROR :: %s\n"
                 "usage: QZR.dll -v\n"
                 "       QZR.dll TITLE DEVICE -s[l] UPTO          scan\n"
                 "       QZR.dll TITLE DEVICE -g[l] UPTO          resume a stopped scan\n"
                 "       QZR.dll TITLE DEVICE -f[l] UPTO TEXT     forensic text search\n"
                 "       QZR.dll TITLE DEVICE -m[l] UPTO SMODE SPTRN SWAIT SSKIP SBLOCKS\n"
                 "       QZR.dll TITLE DEVICE -a[l]               block analysis\n"
                 "       QZR.dll TITLE DEVICE -r[l]|-e[l] OUT POINTER SIZE HINT [OFFSET]\n"
                 "       QZR.dll TITLE DEVICE -b[l] LIST COUNT    batch recovery\n"
                 "       QZR.dll TITLE DEVICE -c CONFIG           run Logs/CONFIG\n"
                 "DEVICE is a node below /dev (sdb, sdb1) or the path of an image file.\n"
                 "--control=TOKEN before TITLE names the control window QZR.dll:TOKEN.\n",
                 problem.c_str());
    return ExitBadArguments;
}

void openLog(RunState &run, int level) {
    // The log and every engine file live in Logs; create it rather than
    // losing the log and the results.
    if (mkdir("Logs", 0755) != 0 && errno != EEXIST)
        std::fprintf(stderr, "ERROR :: cannot create Logs (error: %d)\n", errno);
    // openLog runs before recoveryInit replaces ModeResume with the saved mode, so a resume never
    // truncates; only fresh scans and smart scans pass true.
    const bool truncate =
        run.mode == ModeScan || run.mode == ModeSmartScan || run.mode == ModeSmartScanEmpty;
    run.log.open(logsPath("qzr.log"), truncate, level);
    run.log.info("messageOpen :: level: %d, display: %d", level, 0);
}

// Removed in-process and before qzr.dat is created, so nothing races the new file.
void deleteOldDatFiles() {
    DIR *folder = opendir("Logs");
    if (!folder)
        return;
    while (const dirent *entry = readdir(folder)) {
        const std::size_t length = std::strlen(entry->d_name);
        // The length test needs a name longer than four characters, so a file called just ".dat"
        // is kept.
        if (length > 4 && std::strcmp(entry->d_name + length - 4, ".dat") == 0)
            unlink(logsPath(entry->d_name).c_str());
    }
    closedir(folder);
}

// The common initialisation of every job. Returns ExitOk, ExitInitFailed when
// the device cannot be opened, or ExitBadArguments when a resume has no
// usable saved state; in both failures no file has been touched.
int recoveryInit(RunState &run, RegisterFn registerDetectors, int32_t upto,
                 const std::string &searchText) {
    run.runState = RunIdle;
    run.stopped = false;
    run.uptoPercent = upto;
    run.currentOffset = 0;
    run.lastProgress = -1;
    run.progressBase = 0;
    run.searchText = searchText;
    if (!run.device.open(run.devicePath, run.log))
        return ExitInitFailed;
    // On a resume run.mode becomes the stopped scan's mode, so computeScanEnd, the scanning-mode
    // test and the detector registration below all see that mode instead of ModeResume.
    std::optional<SavedState> saved;
    if (run.mode == ModeResume) {
        std::string error;
        saved = readSavedState(logsPath("qzr.stt"), run.devicePath, run.device.size(), error);
        if (!saved) {
            run.log.error("recoveryInit :: cannot resume: %s", error.c_str());
            return ExitBadArguments;
        }
        run.mode = saved->mode;
    }
    run.scanEnd = computeScanEnd(run.device.size(), upto);
    if (isScanningMode(run.mode)) {
        DetectorList list;
        // The second argument is true only for a forensic search, letting the registration pick a
        // different set.
        registerDetectors(list, run.mode == ModeForensic);
        addDetectors(run, list);
        // The fit check comes after the detectors are added, because it compares against them, but
        // before any .dat file is deleted or created, so a refused resume touches no file.
        if (saved && !savedStateFits(*saved, run)) {
            run.log.error("recoveryInit :: cannot resume: the saved state has other detectors");
            return ExitBadArguments;
        }
        deleteOldDatFiles();
        initDetectors(run);
        // A failure to create qzr.dat is only logged; the job still returns ExitOk.
        if (!run.dat.create(logsPath("qzr.dat"), run.devicePath))
            run.log.error("recoveryInit :: cannot create %s (error: %d)",
                          logsPath("qzr.dat").c_str(), errno);
    }
    // The saved state is restored last, after the detectors are initialised, so restoreSavedState
    // works on ready detectors and the scan end.
    if (saved)
        restoreSavedState(run, std::move(*saved));
    return ExitOk;
}

// The device is closed and the state set idle even when writing the results or qzr.dat fails;
// false reports either failure.
bool cleanup(RunState &run) {
    bool ok = true;
    if (isScanningMode(run.mode)) {
        finishDetectors(run);
        ok = writeResults(run);
        run.log.info("Total files found: %d", run.hitCount);
        reportProgress(run, 1000);
        if (!run.dat.close()) {
            run.log.error("cleanup :: %s could not be written", logsPath("qzr.dat").c_str());
            ok = false;
        }
    }
    run.device.close();
    run.runState = RunIdle;
    return ok;
}

int finish(RunState &run, const JobTexts &texts, std::time_t started, bool commandLinePath) {
    const std::time_t ended = std::time(nullptr);
    run.log.info(texts.finished, timeText(ended).c_str());
    const double seconds = std::difftime(ended, started);
    // Command-line jobs log the duration through benchmark, configuration jobs through info.
    if (commandLinePath)
        run.log.benchmark(texts.duration, seconds);
    else
        run.log.info(texts.duration, seconds);
    run.log.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ExitOk;
}

// Scans, resumed scans, smart scans and forensic searches. The caller has
// logged the start line.
int runScan(RunState &run, RegisterFn registerDetectors, int32_t upto,
            const std::string &searchText, std::time_t started, bool commandLinePath) {
    const int init = recoveryInit(run, registerDetectors, upto, searchText);
    if (init != ExitOk) {
        if (init == ExitInitFailed)
            run.log.error("Error :: recoveryInit failed");
        return init;
    }
    if (isSmartScan(run.mode))
        analyzeBlocks(run, false);
    // The result of recoveryProcess is only logged; it does not change the exit code.
    run.log.info("recoveryProcess returned: %d", recoveryProcess(run) ? 1 : 0);
    if (!cleanup(run)) {
        run.log.error("Error :: Cleanup failed");
        return ExitCleanupFailed;
    }
    return finish(run, run.mode == ModeForensic ? ForensicTexts : ScanTexts, started,
                  commandLinePath);
}

// Any failure of recoveryInit, a refused resume included, is returned as ExitInitFailed, and the
// result of cleanup is ignored: only writeSmartAnalysis decides the exit code.
int runAnalysis(RunState &run, RegisterFn registerDetectors, int32_t upto) {
    if (recoveryInit(run, registerDetectors, upto, "") != ExitOk) {
        run.log.error("Error :: recoveryInit failed");
        return ExitInitFailed;
    }
    analyzeBlocks(run, true);
    const bool written = writeSmartAnalysis(run);
    cleanup(run);
    run.log.close();
    return written ? ExitOk : ExitCleanupFailed;
}

// DeviceLost, and any value the switch does not return for, gives ExitInitFailed.
int exitCodeFor(CopyResult result) {
    switch (result) {
    case CopyResult::Copied:
        return ExitOk;
    case CopyResult::OutputFailed:
        return ExitCleanupFailed;
    case CopyResult::DeviceLost:
        break;
    }
    return ExitInitFailed;
}

int runRecover(RunState &run, RegisterFn registerDetectors, const CommandLine &line) {
    if (recoveryInit(run, registerDetectors, 100, "") != ExitOk) {
        run.log.error("Error :: Initialization failed");
        return ExitInitFailed;
    }
    // A negative hint from the command line is clamped to 0 before it reaches recoverFile.
    const CopyRequest request{line.outputPath,
                              line.pointer,
                              line.size,
                              line.offsetInFile,
                              run.mode == ModeExtract,
                              std::max<int64_t>(0, line.hint)};
    const CopyResult result = recoverFile(run, request);
    cleanup(run);
    run.log.close();
    return exitCodeFor(result);
}

int runBatch(RunState &run, RegisterFn registerDetectors, const CommandLine &line) {
    const std::time_t started = std::time(nullptr);
    run.log.benchmark(BatchTexts.started, timeText(started).c_str());
    if (recoveryInit(run, registerDetectors, 100, "") != ExitOk) {
        run.log.error("Error :: recoveryInit failed");
        return ExitInitFailed;
    }
    const BatchOutcome outcome = recoveryBatch(run, line.listPath, line.entryCount);
    run.log.info("recoveryBatch returned: %d", outcome.result != BatchOk ? 1 : 0);
    cleanup(run);
    // A lost device wins over failed outputs and skips finish, so no finish or duration line is
    // logged for that batch.
    if (outcome.deviceLost) {
        run.log.error("Error :: the device was lost");
        run.log.close();
        return ExitInitFailed;
    }
    if (outcome.outputFailed)
        run.log.error("Error :: some files could not be written");
    finish(run, BatchTexts, started, true);
    return outcome.outputFailed ? ExitCleanupFailed : ExitOk;
}

// Scans, resumed scans, smart scans and forensic searches all reach the default branch, which logs
// the start line that runScan expects from its caller.
int runCommandLineJob(RunState &run, RegisterFn registerDetectors, const CommandLine &line) {
    run.smart = line.smart;
    switch (run.mode) {
    case ModeRecover:
    case ModeExtract:
        return runRecover(run, registerDetectors, line);
    case ModeBatch:
        return runBatch(run, registerDetectors, line);
    case ModeSmartAnalyze:
        return runAnalysis(run, registerDetectors, 100);
    default: {
        const std::time_t started = std::time(nullptr);
        const JobTexts &texts = run.mode == ModeForensic ? ForensicTexts : ScanTexts;
        run.log.benchmark(texts.started, timeText(started).c_str());
        return runScan(run, registerDetectors, line.uptoPercent, line.searchText, started, true);
    }
    }
}

int runConfigurationJob(RunState &run, RegisterFn registerDetectors, const EngineConfig &config) {
    const std::time_t started = std::time(nullptr);
    // The scan start text is logged for every configuration job, a smart analysis included, since
    // the mode is not checked until after it.
    run.log.info(ScanTexts.started, timeText(started).c_str());
    if (run.mode == ModeSmartAnalyze)
        return runAnalysis(run, registerDetectors, config.uptoPercent);
    return runScan(run, registerDetectors, config.uptoPercent, "", started, false);
}

} // namespace

// Upto 0 means the first 128 MiB, or the whole device when it is smaller; otherwise the end is
// upto percent of the size. The 128-bit product cannot overflow, e.g. a size of 4,000,000,000,000
// with upto 50 gives 2,000,000,000,000.
int64_t computeScanEnd(int64_t deviceSize, int32_t upto) {
    if (upto == 0)
        return std::min(deviceSize, FirstWindow);
    // 64-bit exact: single precision would miss the tail of a large disk.
    return static_cast<int64_t>(static_cast<__int128>(deviceSize) * upto / 100);
}

int engineMain(int argc, const char *const *argv, RegisterFn registerDetectors) {
    const CommandLine line = parseCommandLine(argc, argv);
    // The version request is checked before any parse error, so it prints even when the rest of
    // the line is invalid.
    if (line.showVersion) {
        std::printf("%s\n", EngineVersion);
        return ExitOk;
    }
    if (!line.error.empty())
        return failArguments(line.error);

    RunState run;
    // Without the control window the job still runs; it just cannot be
    // stopped or paused by message.
    const std::string controlWindow = zelwire::engineWindowTitle(line.controlToken);
    // The bind result is kept until openLog has run, because nothing can be logged before then.
    const bool windowBound = run.window.bind(controlWindow);
    run.windowTitle = line.windowTitle;
    run.devicePath = line.device;
    std::optional<EngineConfig> config;
    if (line.useConfig) {
        std::string error;
        config = readEngineConfig(logsPath(line.configName), error);
        if (!config)
            return failArguments(error);
        run.mode = config->mode;
        run.smart = config->smart;
    } else {
        run.mode = line.mode;
    }
    // A configuration's log level takes the place of the command line's.
    openLog(run, config ? config->logLevel : line.logLevel);
    if (!windowBound)
        run.log.info("control window %s is taken: messages will not arrive", controlWindow.c_str());
    run.log.info("%s (%s) started (Flavor: %d, Device: %s, Mode: %d)", "QZR", EngineVersion, 1,
                 run.devicePath.c_str(), run.mode);
    if (config)
        return runConfigurationJob(run, registerDetectors, *config);
    return runCommandLineJob(run, registerDetectors, line);
}

} // namespace qzr
