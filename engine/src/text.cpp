/*
 * Parses decimal numbers and cuts UTF-8 text. parseDecimal and parseInteger share one prefix
 * parser: parseDecimal takes whatever value it yields, and parseInteger also requires digits, no
 * leading space and nothing after the digits. truncateUtf8 works on bytes alone and never splits a
 * multi-byte sequence.
 */
#include "text.h"

#include <cctype>
#include <limits>

namespace qzr {

namespace {

struct Parsed {
    int64_t value = 0;
    std::size_t end = 0; // index after the last digit
    bool digits = false;
};

Parsed parsePrefix(std::string_view text) {
    Parsed result;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // A negative number may reach one more than the positive limit, so "-9223372036854775808"
    // parses exactly as INT64_MIN.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        result.digits = true;
        const unsigned digit = unsigned(text[i] - '0');
        // This tests whether magnitude × 10 + digit would pass the limit before computing it; once
        // past, the value sticks at the limit. "99999999999999999999" gives INT64_MAX.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    result.end = i;
    // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN
    // without signed overflow.
    result.value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return result;
}

} // namespace

int64_t parseDecimal(std::string_view text) {
    return parsePrefix(text).value;
}

std::optional<int64_t> parseInteger(std::string_view text) {
    const Parsed parsed = parsePrefix(text);
    // parsePrefix skips leading space, so " 5" would otherwise pass. The check on text.front()
    // runs only after digits were found, so an empty text never reaches it.
    if (!parsed.digits || parsed.end != text.size() ||
        std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    return parsed.value;
}

void truncateUtf8(std::string &text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return;
    std::size_t cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // sequence that would be split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
}

} // namespace qzr
