/*
 * Tests parseEngineConfig on a table of texts, each the ten-key default text with one substring
 * swapped. Each row states whether parsing must succeed and, if it does, the expected log level,
 * mode and upto percentage. A second test checks how the smart-scan values are scaled and masked.
 * Every rejected text must come back with a non-empty error message.
 */
#include "config.h"
#include "runmode.h"

#include <gtest/gtest.h>

namespace qzr {
namespace {

// The rows expect both "key out of order" and "missing last key" to fail, so the parser is held to
// exactly these keys in exactly this order.
const char *const Defaults = "Log: Enabled\n"
                             "Mode: SmartScan\n"
                             "Upto: 100\n"
                             "SMode: 0\n"
                             "SPtrn: 0\n"
                             "SWait: 0\n"
                             "SSkip: 0\n"
                             "SBlocks: 0\n"
                             "SMinBlocks: 50\n"
                             "SSpots: 3\n";

// Swaps only the first occurrence of line, so replaced("\n", "\r\n\r\n") turns just the first line
// break into CRLF plus a blank line. line must occur in Defaults: a failed find gives npos, and
// replace then throws std::out_of_range.
std::string replaced(const std::string &line, const std::string &with) {
    std::string text = Defaults;
    const std::size_t at = text.find(line);
    text.replace(at, line.size(), with);
    return text;
}

// logLevel, mode and upto are only compared when ok is true, which is why the failing rows carry
// zeros.
struct ConfigRow {
    const char *name;
    std::string text;
    bool ok;
    int logLevel;
    int32_t mode;
    int32_t upto;
};

TEST(EngineConfig, Table) {
    // On success, only the exact value "Enabled" gives log level 2, and any other word gives 0. A
    // mode word the parser does not know means analysis. Upto takes the leading digits and ignores
    // what follows, and reads 0 when there are no digits.
    const ConfigRow rows[] = {
        {"defaults", Defaults, true, 2, ModeSmartScan, 100},
        {"log disabled", replaced("Log: Enabled", "Log: Disabled"), true, 0, ModeSmartScan, 100},
        {"log value is case-sensitive", replaced("Log: Enabled", "Log: enabled"), true, 0,
         ModeSmartScan, 100},
        {"empty-run mode", replaced("Mode: SmartScan", "Mode: SmartScanEmpty"), true, 2,
         ModeSmartScanEmpty, 100},
        {"analysis", replaced("Mode: SmartScan", "Mode: SmartAnalyze"), true, 2, ModeSmartAnalyze,
         100},
        {"unknown mode word is analysis", replaced("Mode: SmartScan", "Mode: Whatever"), true, 2,
         ModeSmartAnalyze, 100},
        {"CRLF lines and blank lines", "\r\n" + replaced("\n", "\r\n\r\n"), true, 2, ModeSmartScan,
         100},
        {"trailing letters ignored", replaced("Upto: 100", "Upto: 40percent"), true, 2,
         ModeSmartScan, 40},
        {"value without digits is 0", replaced("Upto: 100", "Upto: all"), true, 2, ModeSmartScan,
         0},
        {"white space around the value", replaced("Upto: 100", "Upto:   7  \t"), true, 2,
         ModeSmartScan, 7},
        {"key out of order", replaced("Upto: 100\nSMode: 0", "SMode: 0\nUpto: 100"), false, 0, 0,
         0},
        {"key case", replaced("Upto", "upto"), false, 0, 0, 0},
        {"line without colon", replaced("Upto: 100", "Upto 100"), false, 0, 0, 0},
        {"empty value", replaced("Upto: 100", "Upto:   "), false, 0, 0, 0},
        {"missing last key", replaced("SSpots: 3\n", ""), false, 0, 0, 0},
        {"empty file", "", false, 0, 0, 0},
        {"SMode 2", replaced("SMode: 0", "SMode: 2"), false, 0, 0, 0},
        {"SMode low byte 2", replaced("SMode: 0", "SMode: 258"), false, 0, 0, 0},
        {"SMode negative", replaced("SMode: 0", "SMode: -1"), false, 0, 0, 0},
        {"Upto over 100", replaced("Upto: 100", "Upto: 101"), false, 0, 0, 0},
        {"negative SWait", replaced("SWait: 0", "SWait: -5"), false, 0, 0, 0},
        {"huge SSkip", replaced("SSkip: 0", "SSkip: 99999999999999999999"), false, 0, 0, 0},
        {"one spot with explicit blocks",
         replaced("SBlocks: 0\nSMinBlocks: 50\nSSpots: 3",
                  "SBlocks: 10\nSMinBlocks: 50\nSSpots: 1"),
         false, 0, 0, 0},
        {"line over 512 characters", replaced("Upto: 100", "Upto: 1" + std::string(600, ' ')),
         false, 0, 0, 0},
        {"key over 63 characters", replaced("Upto: 100", std::string(70, 'U') + ": 1"), false, 0, 0,
         0},
    };
    for (const ConfigRow &row : rows) {
        // Tags any failure below with the row's name, since every row runs inside one test.
        SCOPED_TRACE(row.name);
        std::string error;
        const auto config = parseEngineConfig(row.text, error);
        // ASSERT stops the whole test at the first row whose outcome is wrong, printing the
        // parser's message.
        ASSERT_EQ(config.has_value(), row.ok) << error;
        if (!row.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(config->logLevel, row.logLevel);
        EXPECT_EQ(config->mode, row.mode);
        EXPECT_EQ(config->uptoPercent, row.upto);
    }
}

TEST(EngineConfig, SmartValues) {
    std::string error;
    // SMinBlocks "x" has no digits, so it reads as 0 and is still accepted. Twenty blocks over
    // five spots passes, though the table rejects ten explicit blocks with one spot.
    const std::string text =
        replaced("SPtrn: 0\nSWait: 0\nSSkip: 0\nSBlocks: 0\nSMinBlocks: 50\nSSpots: 3",
                 "SPtrn: 511\nSWait: 3\nSSkip: 2\nSBlocks: 20\nSMinBlocks: x\nSSpots: 5");
    const auto config = parseEngineConfig(text, error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->smart.sPattern, 0xFF); // low 8 bits
    // SWait is expected in units of 2048 sectors and SSkip in MiB converted to bytes: 3 gives
    // 6144, and 2 gives 2097152.
    EXPECT_EQ(config->smart.waitSectors, 3 * 2048);
    EXPECT_EQ(config->smart.skipBytes, 2 * 1048576);
    EXPECT_EQ(config->smart.blockCount, 20);
    EXPECT_EQ(config->smart.spotCount, 5);
}

} // namespace
} // namespace qzr
