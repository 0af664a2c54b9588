/*
 * Reads and writes the state-file pieces declared in statefile.h. A StateReader moves a cursor
 * through a string it only borrows, so that string must outlive the reader. Each read advances the
 * cursor only when enough bytes remain. Each read function returns false at the first shortfall or
 * bad record and keeps whatever it had already added to its container. Each append function writes
 * the same layout its read function expects: the count first, then the items.
 */
#include "statefile.h"

#include "bytes.h"

namespace qzr {

bool StateReader::take(std::size_t count, const uint8_t *&out) {
    // The subtraction cannot wrap, because m_position only grows by counts that passed this check
    // and so never exceeds the size.
    if (m_data.size() - m_position < count)
        return false;
    out = reinterpret_cast<const uint8_t *>(m_data.data()) + m_position;
    m_position += count;
    return true;
}

bool StateReader::u32(uint32_t &value) {
    const uint8_t *p;
    if (!take(4, p))
        return false;
    value = le32(p);
    return true;
}

bool StateReader::i64(int64_t &value) {
    const uint8_t *p;
    if (!take(8, p))
        return false;
    value = static_cast<int64_t>(le64(p));
    return true;
}

bool readRecords(StateReader &reader, std::vector<FoundFile> &files) {
    return readEachRecord(reader, [&](FoundFile file) { files.push_back(std::move(file)); });
}

void appendRecords(std::string &out, const std::vector<FoundFile> &files) {
    // The list size goes out as 4 little-endian bytes, matching the u32 count that readEachRecord
    // checks on the way back in.
    putLe(out, files.size(), 4);
    for (const FoundFile &file : files)
        appendStateRecord(out, file);
}

bool readTree(StateReader &reader, RecordTree &tree) {
    // The key comes from the record's own index field, so two records with the same index meet
    // under one key.
    return readEachRecord(reader, [&](FoundFile file) {
        const int32_t index = file.index;
        tree.emplace(index, std::move(file));
    });
}

void appendTree(std::string &out, const RecordTree &tree) {
    putLe(out, tree.size(), 4);
    for (const auto &[index, file] : tree)
        appendStateRecord(out, file);
}

bool readOffsets(StateReader &reader, std::set<int64_t> &offsets) {
    uint32_t count = 0;
    // reader.count has already checked that count × 8 bytes remain, so none of the i64 reads in
    // the loop can run short.
    if (!reader.count(count, 8))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        int64_t offset = 0;
        reader.i64(offset);
        offsets.insert(offset);
    }
    return true;
}

void appendOffsets(std::string &out, const std::set<int64_t> &offsets) {
    putLe(out, offsets.size(), 4);
    for (int64_t offset : offsets)
        putLe(out, uint64_t(offset), 8);
}

bool readText(StateReader &reader, std::string &text) {
    const uint8_t *p;
    if (!reader.take(2, p))
        return false;
    const uint16_t length = le16(p);
    if (!reader.take(length, p))
        return false;
    text.assign(reinterpret_cast<const char *>(p), length);
    return true;
}

void appendText(std::string &out, const std::string &text) {
    // Cutting at 0xFFFF lets the length fit the 2-byte field that readText reads back. A
    // 70000-byte text is stored as its first 65535 bytes.
    const std::string cut = text.substr(0, 0xFFFF);
    putLe(out, cut.size(), 2);
    out += cut;
}

} // namespace qzr
