// Small text helpers: number parsing and UTF-8-safe truncation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qzr {

// Signed 64-bit decimal as the configuration file has it: leading white space,
// an optional sign, digits up to the first non-digit (trailing text is
// ignored), 0 when there are no digits. Saturates instead of overflowing.
int64_t parseDecimal(std::string_view text);

// A command-line number: the whole text must be one decimal integer.
std::optional<int64_t> parseInteger(std::string_view text);

// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8 sequence.
void truncateUtf8(std::string &text, std::size_t maxBytes);

} // namespace qzr
