// The engine's found-file record and its two stored forms: the qzr.dat record
// read by the main program and the fixed 340-byte record of qzr.stt.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qzr {

struct FoundFile {
    int64_t pointer = 0; // device offset of the file (or its metadata record)
    int64_t size = 0;
    int64_t dataOffset = 0;  // file-system records: first data byte; else 0
    int64_t volumeStart = 0; // file-system records: the describing volume; else 0
    int64_t created = 0;     // file-system units, 0 if none
    int64_t modified = 0;
    int64_t accessed = 0;
    int32_t index = 0; // file-system record number
    int32_t parent = 0;
    std::string name; // later the full path; at most MaxNameBytes bytes
    int32_t reserved = 0;
    int32_t deleted = 1;
    bool isDirectory = false;
    bool pathDone = false;

    static constexpr std::size_t MaxNameBytes = 259; // plus the NUL: 260

    // Stores `text` as the name, cut at a UTF-8 boundary to MaxNameBytes.
    void setName(std::string text);
    bool operator==(const FoundFile &) const = default;
};

// Signature-found files ordered by pointer; equal pointers keep their order.
using FoundSet = std::multimap<int64_t, FoundFile>;

// The 32-byte header of qzr.dat and qzr.stt: the device argument cut to 32
// bytes, NUL-padded.
std::string deviceHeader(const std::string &device);

// One qzr.dat record. A name longer than 259 bytes is cut.
std::string datRecord(const FoundFile &file);

constexpr std::size_t StateRecordSize = 340;
void appendStateRecord(std::string &out, const FoundFile &file);
FoundFile parseStateRecord(const uint8_t *record);

} // namespace qzr
