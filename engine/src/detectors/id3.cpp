/*
 * Reads song titles out of ID3 tags and turns them into MP3 file names. id3v2Size checks a tag
 * header and gives the tag's full length. id3v2Title walks that many bytes of frames, starting at
 * firstFrame, and passes the title frame to decodeText. decodeText converts Latin-1 or UTF-16
 * through appendUtf8, or copies UTF-8 as it is. mp3FileName then cleans up whichever title was
 * found.
 */
#include "id3.h"

#include "../bytes.h"

#include <cstring>

namespace qzr {

namespace {

constexpr std::size_t MaxTitleBytes = 200;
// An ID3v2 header and its footer are each ten bytes long.
constexpr int64_t HeaderBytes = 10;

// Each byte carries 7 bits, which gives a 28-bit value; e.g. the bytes 00 00 02 01 give 2<<7|1 =
// 257.
uint32_t syncsafe(const uint8_t *p) {
    return uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | p[3];
}

// Encodes code point c as one to four UTF-8 bytes; e.g. 0xe9 takes the two-byte branch and becomes
// 0xc3 0xa9.
void appendUtf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xc0 | c >> 6));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(char(0xe0 | c >> 12));
        out.push_back(char(0x80 | (c >> 6 & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else {
        out.push_back(char(0xf0 | c >> 18));
        out.push_back(char(0x80 | (c >> 12 & 0x3f)));
        out.push_back(char(0x80 | (c >> 6 & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    }
}

// Each byte is its own code point, so bytes 0x80..0xff become two UTF-8 bytes; reading stops at
// the first NUL.
std::string fromLatin1(const uint8_t *p, int64_t length) {
    std::string out;
    for (int64_t i = 0; i < length && p[i] != 0; ++i)
        appendUtf8(out, p[i]);
    return out;
}

std::string fromUtf16(const uint8_t *p, int64_t length, bool bigEndian) {
    std::string out;
    // Reads 16-bit units until a zero unit appears; a trailing odd byte is dropped.
    for (int64_t i = 0; i + 1 < length; i += 2) {
        uint32_t c = bigEndian ? be16(p + i) : le16(p + i);
        if (c == 0)
            break;
        // A high surrogate followed by a low one forms a single code point; e.g. D83D DE00 gives
        // 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
        if (c >= 0xd800 && c < 0xdc00 && i + 3 < length) {
            const uint32_t low = bigEndian ? be16(p + i + 2) : le16(p + i + 2);
            if (low >= 0xdc00 && low < 0xe000) {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

// A text frame's content: an encoding byte, then the text.
std::string decodeText(const uint8_t *p, int64_t length) {
    if (length < 1)
        return {};
    const uint8_t *text = p + 1;
    const int64_t n = length - 1;
    switch (p[0]) {
    case 0:
        return fromLatin1(text, n);
    case 1: // UTF-16 after a byte order mark
        if (n >= 2 && text[0] == 0xfe && text[1] == 0xff)
            return fromUtf16(text + 2, n - 2, true);
        if (n >= 2 && text[0] == 0xff && text[1] == 0xfe)
            return fromUtf16(text + 2, n - 2, false);
        // Text with no recognised byte order mark is read as little-endian.
        return fromUtf16(text, n, false);
    case 2:
        return fromUtf16(text, n, true);
    case 3:
        return std::string(reinterpret_cast<const char *>(text),
                           strnlen(reinterpret_cast<const char *>(text), size_t(n)));
    default:
        return {};
    }
}

// Where the frames begin: after the header and an extended header, if any.
int64_t firstFrame(const uint8_t *tag, int64_t size) {
    const uint8_t version = tag[3];
    // Frames are moved back only for versions 3 and 4 with the extended-header flag set, and only
    // when four size bytes fit in the tag.
    if (!(tag[5] & 0x40) || version < 3 || size < HeaderBytes + 4)
        return HeaderBytes;
    const uint8_t *extended = tag + HeaderBytes;
    // Version 3 stores a plain size that excludes its own four bytes; version 4 stores a syncsafe
    // full size. E.g. a v3 size of 6 puts the first frame at 20.
    return version == 3 ? HeaderBytes + 4 + be32(extended) : HeaderBytes + syncsafe(extended);
}

} // namespace

int64_t id3v2Size(const uint8_t *p) {
    if (std::memcmp(p, "ID3", 3) != 0 || p[3] < 2 || p[3] > 4 || p[4] != 0)
        return 0;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80)
        return 0;
    // Only version 4 can carry a footer; e.g. size bytes 00 00 02 01 with a footer give 10 + 257 +
    // 10 = 277.
    const bool footer = p[3] == 4 && (p[5] & 0x10);
    return HeaderBytes + syncsafe(p + 6) + (footer ? HeaderBytes : 0);
}

std::string id3v2Title(const uint8_t *tag, int64_t size) {
    const uint8_t version = tag[3];
    const int64_t idBytes = version == 2 ? 3 : 4;
    const int64_t frameHeader = version == 2 ? 6 : 10;
    const char *titleId = version == 2 ? "TT2" : "TIT2";
    for (int64_t at = firstFrame(tag, size); at >= 0 && at + frameHeader <= size;) {
        const uint8_t *frame = tag + at;
        if (frame[0] == 0) // padding
            break;
        // For 2.2, the 24-bit size sits in bytes 3..5, so the mask drops the last ID byte that
        // be32 also reads.
        const int64_t length = version == 2   ? (be32(frame + 2) & 0xffffff)
                               : version == 3 ? be32(frame + 4)
                                              : syncsafe(frame + 4);
        // A frame that would run past the tag ends the search.
        if (length > size - at - frameHeader)
            break;
        if (std::memcmp(frame, titleId, size_t(idBytes)) == 0)
            return decodeText(frame + frameHeader, length);
        at += frameHeader + length;
    }
    return {};
}

std::string id3v1Title(const uint8_t *trailer) {
    return fromLatin1(trailer + 3, 30);
}

std::string mp3FileName(const std::string &title) {
    std::string name;
    for (const char c : title) {
        const bool forbidden =
            static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|", c);
        name.push_back(forbidden ? '_' : c);
    }
    // Spaces and dots are trimmed from both ends; a title made only of these gives an empty name.
    const std::size_t first = name.find_first_not_of(" .");
    if (first == std::string::npos)
        return {};
    name = name.substr(first, name.find_last_not_of(" .") - first + 1);
    if (name.size() > MaxTitleBytes) {
        std::size_t cut = MaxTitleBytes;
        // Steps back over UTF-8 continuation bytes so that no character is split; e.g. with
        // continuations at 200 and 199, the name keeps 198 bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name + ".mp3";
}

} // namespace qzr
