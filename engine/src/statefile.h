// The pieces qzr.stt is made of, little-endian: counted lists of 340-byte
// found-file records, counted lists of offsets and texts with a 16-bit length.
// Every count is checked against the bytes left before anything is allocated.
#pragma once

#include "detectors/fsrecords.h"
#include "foundfile.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qzr {

class StateReader {
public:
    explicit StateReader(const std::string &data)
        : m_data(data) {}

    bool take(std::size_t count, const uint8_t *&out);
    bool u32(uint32_t &value);
    bool i64(int64_t &value);
    // A list count that `recordSize`-byte records could fill.
    bool count(uint32_t &value, std::size_t recordSize) {
        return u32(value) && value <= remaining() / recordSize;
    }
    std::size_t remaining() const { return m_data.size() - m_position; }

private:
    const std::string &m_data;
    std::size_t m_position = 0;
};

// A counted list of found-file records, each handed to `add`.
template <typename Add>
bool readEachRecord(StateReader &reader, Add add) {
    uint32_t count = 0;
    if (!reader.count(count, StateRecordSize))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *record = nullptr;
        if (!reader.take(StateRecordSize, record))
            return false;
        FoundFile file = parseStateRecord(record);
        if (file.pointer < 0 || file.size < 0)
            return false;
        add(std::move(file));
    }
    return true;
}

bool readRecords(StateReader &reader, std::vector<FoundFile> &files);
void appendRecords(std::string &out, const std::vector<FoundFile> &files);
// Records are stored in key order and keyed again by their record number.
bool readTree(StateReader &reader, RecordTree &tree);
void appendTree(std::string &out, const RecordTree &tree);
bool readOffsets(StateReader &reader, std::set<int64_t> &offsets);
void appendOffsets(std::string &out, const std::set<int64_t> &offsets);
bool readText(StateReader &reader, std::string &text);
void appendText(std::string &out, const std::string &text); // cut to 65535 bytes

} // namespace qzr
