// The engine's command line: argv[1] the controller's window title, argv[2]
// the device, argv[3] the mode switch, then the mode's own arguments. A
// starter may put "--control=TOKEN" in front of them all: the run then binds
// the control window "QZR.dll:TOKEN" instead of the bare "QZR.dll".
#pragma once

#include "smartscanparams.h"

#include <cstdint>
#include <string>

namespace qzr {

struct CommandLine {
    bool showVersion = false;
    bool useConfig = false;   // "-c": everything else comes from the file
    std::string configName;   // file name below Logs
    std::string controlToken; // empty: the bare control window name
    std::string windowTitle;  // at most 127 bytes
    std::string device;
    int32_t mode = 0;
    int logLevel = 0;
    int32_t uptoPercent = 100;
    SmartParams smart;
    std::string searchText; // forensic mode, at most 511 bytes
    std::string outputPath; // recover and extract
    int64_t pointer = 0;
    int64_t size = 0;
    int64_t hint = 0;
    int64_t offsetInFile = 0;
    std::string listPath; // batch
    int64_t entryCount = 0;
    std::string error; // set when the line is unusable
};

CommandLine parseCommandLine(int argc, const char *const *argv);

} // namespace qzr
