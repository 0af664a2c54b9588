/*
 * Turns the engine's argv into a CommandLine and reports the first problem in `error` rather than
 * stopping. parseCommandLine strips an optional control prefix by parsing the rest one place
 * further on, then handles -v, -c and the mode switch. The switch's second character selects a
 * Switches row giving the mode and the smallest argc that mode needs. parseModeArguments then
 * reads the mode's positional arguments through ArgumentReader, which keeps only the first error.
 * Callers check `error` before trusting any field.
 */
#include "commandline.h"

#include "runmode.h"
#include "text.h"

#include <zelwire/windowmessage.h>

#include <cstring>
#include <string_view>

namespace qzr {

namespace {

// Byte limits: the title is cut to this length, while an over-long search text is an error.
constexpr std::size_t MaxWindowTitle = 127;
constexpr std::size_t MaxSearchText = 511;

// minArgc counts argv[0], so a row with 5 guarantees argv[4] exists.
struct SwitchRow {
    char letter;
    int32_t mode;
    int minArgc;
};

// Only the first two characters of the switch select the mode.
constexpr SwitchRow Switches[] = {
    {'s', ModeScan, 5},     {'r', ModeRecover, 8},    {'b', ModeBatch, 6},
    {'e', ModeExtract, 8},  {'m', ModeSmartScan, 10}, {'a', ModeSmartAnalyze, 4},
    {'f', ModeForensic, 6}, {'g', ModeResume, 5},
};

class ArgumentReader {
public:
    ArgumentReader(const char *const *argv, CommandLine &line)
        : m_argv(argv)
        , m_line(line) {}

    // On a bad or out-of-range value the field receives `low` and the error is recorded. Example:
    // "150" as upto percentage yields 0 and the error bad upto percentage "150".
    int64_t number(int index, const char *what, int64_t low, int64_t high) {
        const auto value = parseInteger(m_argv[index]);
        if (!value || *value < low || *value > high) {
            fail(what, m_argv[index]);
            return low;
        }
        return *value;
    }

    void fail(const char *what, const char *text) {
        // Only the first failure is kept, so the message names the earliest bad argument.
        if (m_line.error.empty())
            m_line.error = std::string("bad ") + what + " \"" + text + "\"";
    }

private:
    const char *const *m_argv;
    CommandLine &m_line;
};

// Indexes up to minArgc - 1 of the chosen mode are already known to exist. Recover and extract
// read argv[8] only when it is present.
void parseModeArguments(int argc, const char *const *argv, CommandLine &line) {
    ArgumentReader read(argv, line);
    constexpr int64_t Max = INT64_MAX;
    switch (line.mode) {
    case ModeScan:
    case ModeResume:
        line.uptoPercent = int32_t(read.number(4, "upto percentage", 0, 100));
        break;
    case ModeSmartScan: {
        line.uptoPercent = int32_t(read.number(4, "upto percentage", 0, 100));
        const int64_t sMode = read.number(5, "SMode", INT64_MIN, Max);
        const int64_t pattern = read.number(6, "SPtrn", INT64_MIN, Max);
        const int64_t wait = read.number(7, "SWait", INT64_MIN, Max);
        const int64_t skip = read.number(8, "SSkip", INT64_MIN, Max);
        const int64_t blocks = read.number(9, "SBlocks", INT64_MIN, Max);
        // setSmartParams runs only when all five numbers parsed. An empty returned message means
        // the values were accepted.
        if (line.error.empty()) {
            // The command line carries no spot count: the default layout decides.
            const char *problem = setSmartParams(line.smart, sMode, pattern, wait, skip, blocks,
                                                 line.smart.spotCount);
            if (*problem)
                line.error = problem;
        }
        break;
    }
    case ModeRecover:
    case ModeExtract:
        line.outputPath = argv[4];
        line.pointer = read.number(5, "pointer", 0, Max);
        line.size = read.number(6, "size", 0, Max);
        line.hint = read.number(7, "file-system hint", INT64_MIN, Max);
        if (argc > 8)
            line.offsetInFile = read.number(8, "offset inside the file", 0, Max);
        if (line.outputPath.empty())
            read.fail("output path", "");
        break;
    case ModeBatch:
        line.listPath = argv[4];
        line.entryCount = read.number(5, "entry count", 0, INT32_MAX);
        break;
    case ModeForensic:
        line.uptoPercent = int32_t(read.number(4, "upto percentage", 0, 100));
        line.searchText = argv[5];
        if (line.searchText.size() > MaxSearchText)
            read.fail("search text (over 511 bytes)", "");
        break;
    default:
        break;
    }
}

} // namespace

CommandLine parseCommandLine(int argc, const char *const *argv) {
    // The control argument is treated as argv[0] of the inner parse, so every index below keeps
    // its meaning. A bad token is reported only when no earlier error exists.
    if (argc >= 2 && std::string_view(argv[1]).starts_with(zelwire::ControlOption)) {
        // The rest is an ordinary command line, one place further on.
        CommandLine line = parseCommandLine(argc - 1, argv + 1);
        line.controlToken = argv[1] + zelwire::ControlOption.size();
        if (!zelwire::isValidRunToken(line.controlToken) && line.error.empty())
            line.error = "bad control token \"" + line.controlToken + "\"";
        return line;
    }
    CommandLine line;
    if (argc < 2) {
        line.error = "missing arguments";
        return line;
    }
    // -v is recognised only as the first argument and needs nothing else.
    if (std::strcmp(argv[1], "-v") == 0) {
        line.showVersion = true;
        return line;
    }
    if (argc < 4) {
        line.error = "missing arguments";
        return line;
    }
    line.windowTitle = argv[1];
    truncateUtf8(line.windowTitle, MaxWindowTitle);
    line.device = argv[2];
    if (line.device.empty()) {
        line.error = "empty device argument";
        return line;
    }
    const std::string modeSwitch = argv[3];
    if (modeSwitch == "-c") {
        line.useConfig = true;
        if (argc < 5)
            line.error = "missing configuration file name";
        else
            line.configName = argv[4];
        return line;
    }
    // Example: "-sl" selects scan with log level 2; "-l" matches no row and gives mode 0 with log
    // level 2.
    line.logLevel = !modeSwitch.empty() && modeSwitch.back() == 'l' ? 2 : 0;
    // An unknown or dashless switch falls through parseModeArguments' default case with no further
    // arguments read.
    int minArgc = 5; // an unknown switch keeps mode 0
    if (modeSwitch.size() >= 2 && modeSwitch[0] == '-') {
        for (const SwitchRow &row : Switches) {
            if (row.letter == modeSwitch[1]) {
                line.mode = row.mode;
                minArgc = row.minArgc;
            }
        }
    }
    if (argc < minArgc) {
        line.error = "missing arguments for switch " + modeSwitch;
        return line;
    }
    parseModeArguments(argc, argv, line);
    return line;
}

} // namespace qzr
