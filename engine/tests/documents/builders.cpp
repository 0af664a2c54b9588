/*
 * Builds, byte by byte, the test files of formats no packaged tool writes: RAR 4 archives of
 * stored files, ACCDB page runs, DBX stores, NK2 caches, xBase tables and stored ZIP archives.
 * Each builder returns the whole file as a string, using the docscan helpers for fixed-width
 * fields and padding.
 */
#include "builders.h"

#include "docscan.h"

namespace qzr::test {

namespace {

uint16_t crc16(const std::string &bytes) { // low half of the CRC-32
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return uint16_t(~crc);
}

std::string rarBlock(char type, uint16_t flags, const std::string &body) {
    // The size counts the whole block: 2 bytes of CRC, 1 of type, 2 of flags, 2 of size, then the
    // body; the archive header's 6-byte body gives 13.
    const std::string rest =
        std::string(1, type) + le16s(flags) + le16s(uint16_t(7 + body.size())) + body;
    return le16s(crc16(rest)) + rest;
}

std::string accdbPage(uint8_t type) {
    std::string page(4096, '\0');
    page[0] = char(type);
    page[1] = 1;
    return page;
}

std::string nk2Property(uint16_t type, const std::string &value) {
    return le16s(type) + le16s(0x3001) + std::string(12, '\0') + value;
}

} // namespace

std::string rarArchive(const std::vector<RarFile> &files, bool withEnd) {
    std::string archive = std::string("Rar!\x1A\x07\x00", 7);
    archive += rarBlock('s', 0, std::string(6, '\0'));
    for (const RarFile &file : files) {
        std::string body = le32s(uint32_t(file.data.size())) + le32s(uint32_t(file.data.size()));
        // The braces make the two bytes 20 and 0x30, not twenty copies of one byte; the 0x12345678
        // checksum is fixed, not computed from the data.
        body += std::string(1, 2) + le32s(0x12345678) + le32s(0x5A8C0000) + std::string{20, 0x30};
        // A file header is 32 bytes plus its name, 37 for "a.txt", and the first one starts at
        // offset 7 + 13 = 20.
        body += le16s(uint16_t(file.name.size())) + le32s(0x20) + file.name;
        archive += rarBlock('t', file.flags, body) + file.data;
    }
    if (withEnd)
        archive += std::string("\xC4\x3D\x7B\x00\x40\x07\x00", 7);
    return archive;
}

std::string accdb(const std::vector<uint8_t> &pageTypes) {
    // The first sector is padded to 512 and then to a full 4096-byte page, so {1, 2, 4, 5} gives 5
    // × 4096 bytes.
    std::string db = sectorPadded(std::string("\x00\x01\x00\x00Standard ACE DB\x00", 20));
    db.resize(4096, '\0');
    for (uint8_t type : pageTypes)
        db += accdbPage(type);
    return db;
}

std::string dbx(uint32_t size, uint8_t kind) {
    std::string file =
        std::string("\xCF\xAD\x12\xFE", 4) + char(kind) +
        std::string("\xFD\x74\x6F\x66\xE3\xD1\x11\x9A\x4E\x00\xC0\x4F\xA3\x09\xD4", 15);
    // The size field sits at offset 124, so a size below 128 cuts the file back into that field.
    file.resize(124, '\0');
    file += le32s(size);
    file.resize(size, 'm');
    return file;
}

// Two rows: a number, a string and a multi-valued binary; then one binary.
std::string nk2(uint16_t firstType) {
    std::string file = std::string("\x0D\xF0\xAD\xBA\x0A\x00\x00\x00", 8) + le32s(0) + le32s(2);
    file += le32s(3) + nk2Property(firstType, "") + nk2Property(31, le32s(10) + utf16("Alice")) +
            nk2Property(4354, le32s(2) + le32s(6) + "abcdef" + le32s(6) + "ghijkl");
    file += le32s(1) + nk2Property(258, le32s(4) + "\x01\x02\x03\x04");
    file += std::string(12, '\0');
    return file;
}

std::string dbf(uint32_t records) {
    std::string file{0x03, 124, 5, 17};
    // The header is 97 bytes: 32 of fixed fields (4 + 4 + 2 + 2 + 20), two 32-byte descriptors and
    // the '\r' terminator. Each record is 21 bytes: a flag byte, 16 for NAME and 4 for COUNT.
    file += le32s(records) + le16s(97) + le16s(21) + std::string(20, '\0');
    for (const char *field : {"NAME", "COUNT"}) {
        std::string descriptor(field);
        descriptor.resize(11, '\0');
        descriptor += field[0] == 'N' ? "C" : "N";
        descriptor += std::string(4, '\0') + char(field[0] == 'N' ? 16 : 4) + std::string(15, '\0');
        file += descriptor;
    }
    file += '\r';
    for (uint32_t i = 0; i < records; ++i) {
        std::string name = "part-" + std::to_string(i);
        name.resize(16, ' ');
        file += " " + name + "0007"; // not deleted, NAME, COUNT: 21 bytes
    }
    file += '\x1A';
    return file;
}

std::string storedZip(const std::vector<std::pair<std::string, std::string>> &entries,
                      const std::string &comment) {
    std::string zip, central;
    for (const auto &[name, data] : entries) {
        const uint32_t offset = uint32_t(zip.size());
        // The same 26 bytes serve the local and the central header: version 20, method 0, zeros
        // for time, date and CRC, and equal packed and unpacked sizes.
        const std::string common = le16s(20) + le16s(0) + le16s(0) + le32s(0) + le32s(0) +
                                   le32s(uint32_t(data.size())) + le32s(uint32_t(data.size())) +
                                   le16s(uint16_t(name.size())) + le16s(0);
        zip += "PK\x03\x04" + common + name + data;
        central += "PK\x01\x02" + le16s(20) + common + le16s(0) + le16s(0) + le16s(0) + le32s(0) +
                   le32s(offset) + name;
    }
    const uint32_t centralAt = uint32_t(zip.size());
    zip += central;
    zip += std::string("PK\x05\x06", 4) + le16s(0) + le16s(0) + le16s(uint16_t(entries.size())) +
           le16s(uint16_t(entries.size())) + le32s(uint32_t(central.size())) + le32s(centralAt) +
           le16s(uint16_t(comment.size())) + comment;
    return zip;
}

} // namespace qzr::test
