/*
 * Turns the text of the engine's configuration file into an EngineConfig. parseEngineConfig pulls
 * the ten entries one line at a time with nextValue, in the fixed order of Keys, so each key must
 * sit on its own line in exactly that order. It then converts the values and hands the smart-scan
 * numbers to setSmartParams. readEngineConfig only loads the file's bytes and passes them on.
 * Parsing stops at the first bad line and leaves the reason in error.
 */
#include "config.h"

#include "runmode.h"
#include "text.h"

#include <array>
#include <cctype>
#include <fstream>
#include <iterator>

namespace qzr {

namespace {

constexpr std::size_t MaxLine = 512;
constexpr std::size_t MaxKey = 63;
// Order matters: values[i] in parseEngineConfig is the value of Keys[i], so index 2 is Upto and
// index 9 is SSpots.
constexpr std::array<const char *, 10> Keys = {"Log",   "Mode",  "Upto",    "SMode",      "SPtrn",
                                               "SWait", "SSkip", "SBlocks", "SMinBlocks", "SSpots"};

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Reads the value of the next line, which must hold `key`. Leading CR and LF
// characters are skipped; a line ends at LF or at the end of the text.
std::optional<std::string_view> nextValue(std::string_view &text, const char *key,
                                          std::string &error) {
    // Every run of CR and LF is skipped, so blank lines between entries are allowed and an empty
    // line can only mean the text has ended.
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    // find returns npos when no LF follows, and min turns that into the text size; the LF itself
    // stays in text and is skipped by the next call.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end);
    const std::size_t colon = line.find(':');
    const std::string_view value = colon == line.npos ? "" : trim(line.substr(colon + 1));
    if (line.empty())
        error = std::string("missing line \"") + key + "\"";
    else if (line.size() > MaxLine)
        error = std::string("line \"") + key + "\" longer than 512 characters";
    else if (colon == line.npos || colon > MaxKey || line.substr(0, colon) != key)
        error = std::string("expected key \"") + key + "\", found \"" +
                std::string(line.substr(0, std::min<std::size_t>(line.size(), MaxKey))) + "\"";
    else if (value.empty())
        error = std::string("empty value for \"") + key + "\"";
    // Failure is signalled only by a non-empty error, so the caller must pass error in empty.
    if (!error.empty())
        return std::nullopt;
    return value;
}

int32_t modeFromName(std::string_view value) {
    if (value == "SmartScan")
        return ModeSmartScan;
    if (value == "SmartScanEmpty")
        return ModeSmartScanEmpty;
    // Any other name, misspellings included, selects ModeSmartAnalyze.
    return ModeSmartAnalyze;
}

} // namespace

std::optional<EngineConfig> parseEngineConfig(std::string_view text, std::string &error) {
    std::array<std::string_view, Keys.size()> values;
    for (std::size_t i = 0; i < Keys.size(); ++i) {
        const auto value = nextValue(text, Keys[i], error);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    EngineConfig config;
    // Only the exact value Enabled turns logging on; any other text gives level 0.
    config.logLevel = values[0] == "Enabled" ? 2 : 0;
    config.mode = modeFromName(values[1]);
    const int64_t upto = parseDecimal(values[2]);
    // Both ends are allowed, so 0 and 100 pass and 101 fails.
    if (upto < 0 || upto > 100) {
        error = "Upto must be 0..100";
        return std::nullopt;
    }
    config.uptoPercent = static_cast<int32_t>(upto);
    // values[8], SMinBlocks, is required but not used.
    const char *problem = setSmartParams(
        config.smart, parseDecimal(values[3]), parseDecimal(values[4]), parseDecimal(values[5]),
        parseDecimal(values[6]), parseDecimal(values[7]), parseDecimal(values[9]));
    // setSmartParams reports a rejected value as a non-empty message.
    if (*problem) {
        error = problem;
        return std::nullopt;
    }
    return config;
}

std::optional<EngineConfig> readEngineConfig(const std::string &path, std::string &error) {
    // Binary mode keeps CR bytes, which nextValue and trim remove.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open configuration file " + path;
        return std::nullopt;
    }
    std::string text(64 * 1024, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Text past the first 64 KiB is never read; gcount gives how many bytes arrived, even when a
    // short file ends the read early.
    text.resize(static_cast<std::size_t>(file.gcount()));
    return parseEngineConfig(text, error);
}

} // namespace qzr
