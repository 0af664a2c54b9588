// What the file-system record modules share: device extents, trees of
// records keyed by record number, and the conversion of stored UTF-16 names.
#pragma once

#include "foundfile.h"

#include <cstdint>
#include <map>
#include <string>

namespace qzr {

struct DataRun {
    int64_t start = 0; // absolute byte offset on the device
    int64_t length = 0;
    bool operator==(const DataRun &) const = default;
};

// Records of one file system keyed by record number. Equal numbers are kept
// (an old record next to a newer one after a format).
using RecordTree = std::multimap<int32_t, FoundFile>;

// UTF-16LE or UTF-16BE code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const uint8_t *units, std::size_t count, bool bigEndian);

} // namespace qzr
