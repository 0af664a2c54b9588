/*
 * Checks parseCommandLine on argument lists that start with "QZR.dll", then the window title, the
 * device, a switch and the switch's arguments. A table covers mode, log level, upto percentage and
 * refusals. Separate tests check version display, the configuration file, each mode's own
 * arguments, cutting the window title, and a leading --control token. Each refused case must leave
 * a non-empty error.
 */
#include "commandline.h"
#include "runmode.h"

#include <zelwire/windowmessage.h>

#include <gtest/gtest.h>

#include <vector>

namespace qzr {
namespace {

// mode, logLevel and upto are checked only for rows with ok set. Refused rows leave them at 0.
struct CommandLineRow {
    const char *name;
    std::vector<const char *> args; // argv[1..]
    bool ok;
    int32_t mode;
    int logLevel;
    int32_t upto;
};

// "-sl" and "-el" set log level 2, while the mode depends on the switch. "-x" leaves the scan
// mode. "-a" needs no upto and keeps 100. "-m" takes upto, SMode, SPattern, SWait, SSkip and
// SBlocks.
const CommandLineRow Rows[] = {
    {"scan", {"TDS", "sdb", "-s", "100"}, true, ModeScan, 0, 100},
    {"scan with log", {"TDS", "sdb", "-sl", "50"}, true, ModeScan, 2, 50},
    {"upto 0", {"TDS", "sdb", "-s", "0"}, true, ModeScan, 0, 0},
    {"unknown switch keeps mode 0", {"TDS", "sdb", "-x", "100"}, true, ModeScan, 0, 100},
    {"only two characters count", {"TDS", "sdb", "-gzzl", "100"}, true, ModeResume, 2, 100},
    {"resume", {"TDS", "sdb", "-g", "100"}, true, ModeResume, 0, 100},
    {"forensic", {"TDS", "sdb", "-fl", "100", "secret"}, true, ModeForensic, 2, 100},
    {"analysis needs no more", {"TDS", "sdb", "-a"}, true, ModeSmartAnalyze, 0, 100},
    {"smart scan",
     {"TDS", "sdb", "-m", "100", "0", "0", "1", "2", "10"},
     true,
     ModeSmartScan,
     0,
     100},
    {"recover", {"TDS", "sdb", "-r", "out.bin", "4096", "100", "0"}, true, ModeRecover, 0, 100},
    {"extract with offset",
     {"TDS", "sdb", "-el", "out.bin", "0", "10", "0", "4194304"},
     true,
     ModeExtract,
     2,
     100},
    {"batch", {"TDS", "sdb", "-b", "Logs/rec.scr", "12"}, true, ModeBatch, 0, 100},
    {"no arguments", {}, false, 0, 0, 0},
    {"three arguments", {"TDS", "sdb"}, false, 0, 0, 0},
    {"scan without upto", {"TDS", "sdb", "-s"}, false, 0, 0, 0},
    {"upto not a number", {"TDS", "sdb", "-s", "abc"}, false, 0, 0, 0},
    {"upto with trailing text", {"TDS", "sdb", "-s", "50x"}, false, 0, 0, 0},
    {"upto over 100", {"TDS", "sdb", "-s", "101"}, false, 0, 0, 0},
    {"upto negative", {"TDS", "sdb", "-s", "-1"}, false, 0, 0, 0},
    {"empty device", {"TDS", "", "-s", "100"}, false, 0, 0, 0},
    {"recover short", {"TDS", "sdb", "-r", "out.bin", "4096", "100"}, false, 0, 0, 0},
    {"recover negative pointer", {"TDS", "sdb", "-r", "out", "-512", "100", "0"}, false, 0, 0, 0},
    {"batch negative count", {"TDS", "sdb", "-b", "list", "-1"}, false, 0, 0, 0},
    {"smart scan short", {"TDS", "sdb", "-m", "100", "0", "0", "1", "2"}, false, 0, 0, 0},
    {"smart scan SMode 2", {"TDS", "sdb", "-m", "100", "2", "0", "1", "2", "10"}, false, 0, 0, 0},
    {"forensic text over 511 bytes",
     {"TDS", "sdb", "-f", "100",
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
      "xxxxxx"
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
      "xxxxxx"
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
      "xxxxxx"
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
      "xxxxxx"
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
      "xxxxxx"
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
     false,
     0,
     0,
     0},
};

// Parses "QZR.dll" followed by `args`.
CommandLine parseArguments(const std::vector<const char *> &args) {
    // parseCommandLine is given argv as a program would receive it, with the program name at index
    // 0.
    std::vector<const char *> argv{"QZR.dll"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parseCommandLine(int(argv.size()), argv.data());
}

TEST(CommandLine, Table) {
    for (const CommandLineRow &row : Rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = parseArguments(row.args);
        // A row passes when an empty error matches ok. The error text is printed to show why a row
        // was refused.
        EXPECT_EQ(line.error.empty(), row.ok) << line.error;
        if (!row.ok)
            continue;
        EXPECT_FALSE(line.useConfig);
        EXPECT_EQ(line.mode, row.mode);
        EXPECT_EQ(line.logLevel, row.logLevel);
        EXPECT_EQ(line.uptoPercent, row.upto);
    }
}

TEST(CommandLine, VersionAndConfiguration) {
    // "-v" alone, with no title or device, is accepted and only sets showVersion.
    const char *version[] = {"QZR.dll", "-v"};
    EXPECT_TRUE(parseCommandLine(2, version).showVersion);

    const char *config[] = {"QZR.dll", "TDS", "sdb", "-c", "qzr.cfg"};
    const CommandLine line = parseCommandLine(5, config);
    EXPECT_TRUE(line.error.empty());
    EXPECT_TRUE(line.useConfig);
    EXPECT_EQ(line.configName, "qzr.cfg");

    const char *noName[] = {"QZR.dll", "TDS", "sdb", "-c"};
    EXPECT_FALSE(parseCommandLine(4, noName).error.empty());
}

TEST(CommandLine, ModeArguments) {
    const char *extract[] = {"QZR.dll", "TDS", "sdb", "-e", "out.bin", "512", "100", "-4", "4096"};
    CommandLine line = parseCommandLine(9, extract);
    ASSERT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.outputPath, "out.bin");
    EXPECT_EQ(line.pointer, 512);
    EXPECT_EQ(line.size, 100);
    // A negative hint is accepted here, while a negative pointer is refused in the table.
    EXPECT_EQ(line.hint, -4);
    EXPECT_EQ(line.offsetInFile, 4096);

    const char *smart[] = {"QZR.dll", "TDS", "sdb", "-m", "100", "1", "255", "2", "3", "40"};
    line = parseCommandLine(10, smart);
    ASSERT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.smart.sMode, 1);
    EXPECT_EQ(line.smart.sPattern, 255);
    // SWait 2 MiB becomes 2 × 2048 sectors and SSkip 3 MiB becomes 3 × 1048576 bytes, as
    // setSmartParams converts them.
    EXPECT_EQ(line.smart.waitSectors, 2 * 2048);
    EXPECT_EQ(line.smart.skipBytes, 3 * 1048576);
    EXPECT_EQ(line.smart.blockCount, 40);

    // The window title is cut to 127 bytes, never inside a UTF-8 character.
    std::string title(126, 't');
    // 126 bytes of 't' plus the two bytes of é make 128. Cutting at 127 would land on é's
    // continuation byte, so the cut backs up to 126 and drops é whole.
    title += "\xC3\xA9"; // é straddles byte 127
    const char *titled[] = {"QZR.dll", title.c_str(), "sdb", "-s", "100"};
    line = parseCommandLine(5, titled);
    EXPECT_EQ(line.windowTitle, std::string(126, 't'));
}

// A starter's "--control=TOKEN" goes in front of an ordinary command line,
// which means what it means without it.
TEST(CommandLine, ControlToken) {
    // The token is refused when empty, when it holds a slash or a space, or when it is 65 bytes
    // long. Otherwise the rest of the line is parsed as if the token were absent.
    struct Row {
        const char *name;
        std::vector<const char *> args;
        bool ok;
        const char *token;
    } rows[] = {
        {"by hand: the bare name", {"TDS", "sdb", "-s", "100"}, true, ""},
        {"token", {"--control=4711-00ff", "TDS", "sdb", "-s", "100"}, true, "4711-00ff"},
        {"token before -v", {"--control=t", "-v"}, true, "t"},
        {"token with too few arguments", {"--control=t", "TDS", "sdb"}, false, ""},
        {"empty token", {"--control=", "TDS", "sdb", "-s", "100"}, false, ""},
        {"token with a slash", {"--control=a/b", "TDS", "sdb", "-s", "100"}, false, ""},
        {"token with a space", {"--control=a b", "TDS", "sdb", "-s", "100"}, false, ""},
        {"token of 65 bytes",
         {"--control=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "TDS",
          "sdb", "-s", "100"},
         false,
         ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = parseArguments(row.args);
        EXPECT_EQ(line.error.empty(), row.ok) << line.error;
        if (!row.ok)
            continue;
        EXPECT_EQ(line.controlToken, row.token);
        // A "-v" line has no title, device or upto, so those are checked only for the others.
        if (!line.showVersion) {
            EXPECT_EQ(line.windowTitle, "TDS");
            EXPECT_EQ(line.device, "sdb");
            EXPECT_EQ(line.uptoPercent, 100);
        }
    }
    // The window title is "QZR.dll" without a token, and "QZR.dll:" followed by the token with
    // one.
    EXPECT_EQ(zelwire::engineWindowTitle(""), "QZR.dll");
    EXPECT_EQ(zelwire::engineWindowTitle("4711-00ff"), "QZR.dll:4711-00ff");
}

} // namespace
} // namespace qzr
