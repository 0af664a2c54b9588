// Files of formats that no packaged program writes, built byte by byte from
// their documented structure, and small stored ZIP archives.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qzr::test {

struct RarFile {
    std::string name;
    std::string data;
    uint16_t flags = 0x8000;
};

// A RAR 4 archive of stored files, with or without its end-of-archive block.
std::string rarArchive(const std::vector<RarFile> &files, bool withEnd = true);

// An ACCDB database: the header page and one page of each type given.
std::string accdb(const std::vector<uint8_t> &pageTypes);

// An Outlook Express store of `size` bytes; `kind` is the first byte of its
// class identifier (C5 messages, C6 folders).
std::string dbx(uint32_t size, uint8_t kind);

// A nickname cache of two rows; `firstType` is the type of the first property.
std::string nk2(uint16_t firstType = 3);

// An xBase table of two fields and `records` records.
std::string dbf(uint32_t records);

// A ZIP archive of stored entries, with an optional archive comment.
std::string storedZip(const std::vector<std::pair<std::string, std::string>> &entries,
                      const std::string &comment = "");

} // namespace qzr::test
