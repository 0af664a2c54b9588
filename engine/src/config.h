// qzr.cfg: ten "Key: value" lines in a fixed order.
#pragma once

#include "smartscanparams.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qzr {

struct EngineConfig {
    int logLevel = 0;
    int32_t mode = 0;
    int32_t uptoPercent = 100;
    SmartParams smart;
};

// Parses the text of a configuration file. On failure returns nothing and
// says in `error` which line or value is wrong.
std::optional<EngineConfig> parseEngineConfig(std::string_view text, std::string &error);

// Reads and parses the file at `path` (at most 64 KiB is read).
std::optional<EngineConfig> readEngineConfig(const std::string &path, std::string &error);

} // namespace qzr
