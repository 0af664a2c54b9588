/*
 * Converts stored UTF-16 names to UTF-8: utf16ToUtf8 reads each 16-bit unit in the chosen byte
 * order, joins a high surrogate with the low one after it into one code point, turns any other
 * surrogate into U+FFFD, and passes each code point to appendUtf8, which writes one to four bytes.
 */
#include "detectors/fsrecords.h"

namespace qzr {

namespace {

void appendUtf8(std::string &out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | code >> 6));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | code >> 12));
        out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | code >> 18));
        out.push_back(char(0x80 | (code >> 12 & 0x3F)));
        out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

} // namespace

std::string utf16ToUtf8(const uint8_t *units, std::size_t count, bool bigEndian) {
    auto unit = [&](std::size_t i) -> uint32_t {
        const uint8_t *p = units + 2 * i;
        return bigEndian ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[1] << 8 | p[0]);
    };
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) < 0xE000) {
            // Example: units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low
            // unit is consumed by the extra increment.
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        appendUtf8(out, code);
    }
    return out;
}

} // namespace qzr
