/*
 * Converts found-file records to and from their stored byte forms: a variable-length qzr.dat
 * record and a fixed 340-byte qzr.stt record, both little-endian. Names are cut at a UTF-8
 * boundary before either form is written. The state form pads the name into a fixed field, so
 * every state record has the same size and can be parsed from a plain offset.
 */
#include "foundfile.h"

#include "bytes.h"
#include "text.h"

#include <cstring>

namespace qzr {

namespace {
// Width of the name slot in a state record: 259 name bytes plus room for a terminating NUL.
constexpr std::size_t NameField = 260;
}

void FoundFile::setName(std::string text) {
    truncateUtf8(text, MaxNameBytes);
    // A NUL inside would end the stored name early; keep what precedes it.
    text.resize(std::strlen(text.c_str()));
    name = std::move(text);
}

std::string deviceHeader(const std::string &device) {
    std::string header = device.substr(0, 32);
    header.resize(32, '\0');
    return header;
}

std::string datRecord(const FoundFile &file) {
    std::string name = file.name;
    truncateUtf8(name, FoundFile::MaxNameBytes);
    std::string out;
    out.reserve(52 + name.size());
    putLe(out, uint64_t(file.pointer), 8);
    putLe(out, uint64_t(file.size), 8);
    // The stored length counts the trailing NUL, so a 10-byte name writes 11 here and is followed
    // by 11 bytes.
    putLe(out, name.size() + 1, 2);
    out += name;
    out.push_back('\0');
    putLe(out, uint64_t(file.volumeStart), 8);
    putLe(out, uint64_t(file.created), 8);
    putLe(out, uint64_t(file.modified), 8);
    putLe(out, uint64_t(file.accessed), 8);
    out.push_back(static_cast<char>(file.reserved));
    out.push_back(static_cast<char>(file.deleted));
    return out;
}

// pointer, size, dataOffset, volumeStart, created, modified, accessed (7 x 8),
// index, parent (2 x 4), name (260), reserved, deleted (2 x 4), isDirectory,
// pathDone (2 x 1), 6 bytes of zero padding.
void appendStateRecord(std::string &out, const FoundFile &file) {
    const std::size_t start = out.size();
    for (int64_t value : {file.pointer, file.size, file.dataOffset, file.volumeStart, file.created,
                          file.modified, file.accessed})
        putLe(out, uint64_t(value), 8);
    putLe(out, uint32_t(file.index), 4);
    putLe(out, uint32_t(file.parent), 4);
    std::string name = file.name;
    truncateUtf8(name, FoundFile::MaxNameBytes);
    name.resize(NameField, '\0');
    out += name;
    putLe(out, uint32_t(file.reserved), 4);
    putLe(out, uint32_t(file.deleted), 4);
    out.push_back(file.isDirectory ? 1 : 0);
    out.push_back(file.pathDone ? 1 : 0);
    // Pads past the two flag bytes to the fixed size: 56 + 8 + 260 + 8 + 2 = 334 bytes, then 6
    // zeros make 340.
    out.resize(start + StateRecordSize, '\0');
}

FoundFile parseStateRecord(const uint8_t *p) {
    FoundFile file;
    int64_t *fields[] = {&file.pointer, &file.size,     &file.dataOffset, &file.volumeStart,
                         &file.created, &file.modified, &file.accessed};
    for (int64_t *field : fields) {
        *field = static_cast<int64_t>(le64(p));
        p += 8;
    }
    file.index = static_cast<int32_t>(le32(p));
    file.parent = static_cast<int32_t>(le32(p + 4));
    p += 8;
    // strnlen stops at 259, so a name field with no NUL still yields at most MaxNameBytes bytes.
    file.name.assign(reinterpret_cast<const char *>(p),
                     strnlen(reinterpret_cast<const char *>(p), FoundFile::MaxNameBytes));
    p += NameField;
    file.reserved = static_cast<int32_t>(le32(p));
    file.deleted = static_cast<int32_t>(le32(p + 4));
    file.isDirectory = p[8] != 0;
    file.pathDone = p[9] != 0;
    return file;
}

} // namespace qzr
