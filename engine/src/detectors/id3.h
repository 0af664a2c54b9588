// Song titles from ID3 tags, for naming found MP3 files.
#pragma once

#include <cstdint>
#include <string>

namespace qzr {

// The ID3v2 tag's size including its header and footer, or 0 when `p` does
// not start a tag of version 2.2 to 2.4.
int64_t id3v2Size(const uint8_t *p);

// The title (TIT2, or TT2 in version 2.2) of the ID3v2 tag of `size` bytes at
// `tag`, as UTF-8; empty if there is none.
std::string id3v2Title(const uint8_t *tag, int64_t size);

// The title of a 128-byte ID3v1 trailer ("TAG"...), as UTF-8.
std::string id3v1Title(const uint8_t *trailer);

// A file name made of the title and ".mp3": characters that cannot appear in
// a file name become "_", surrounding blanks and dots are dropped; empty when
// nothing is left.
std::string mp3FileName(const std::string &title);

} // namespace qzr
