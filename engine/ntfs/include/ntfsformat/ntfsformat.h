// The NTFS on-disk format: boot sector, MFT file records with their update
// sequence fix-ups, the attribute walk and data-run lists. Every offset and
// length read from the disk is checked against the buffer it points into; a
// structure that does not fit is rejected, never trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ntfs {

// File records are cut into strides of this size, each ending in a fix-up.
constexpr std::size_t FixupStride = 512;
constexpr std::size_t MinRecordSize = 512;
constexpr std::size_t MaxRecordSize = 4096;

enum AttributeType : uint32_t {
    StandardInformation = 0x10,
    AttributeList = 0x20,
    FileName = 0x30,
    Data = 0x80,
    IndexAllocation = 0xA0,
    EndMarker = 0xFFFFFFFF,
};

struct BootSector {
    std::string oemId; // the first four characters of the OEM field
    uint16_t bytesPerSector = 0;
    uint8_t sectorsPerCluster = 0;
    uint8_t mediaDescriptor = 0;
    uint16_t sectorsPerTrack = 0;
    uint16_t numberOfHeads = 0;
    uint32_t hiddenSectors = 0;
    uint64_t totalSectors = 0;
    uint64_t mftCluster = 0;
    uint64_t mirrorCluster = 0;
    int8_t clustersPerFileRecord = 0;
    int8_t clustersPerIndexBuffer = 0;
    uint64_t serial = 0;
    uint32_t checksum = 0;
    // Derived and checked.
    int64_t clusterSize = 0;
    int64_t recordSize = 0;
    int64_t volumeSize = 0; // bytes
    int64_t clusterCount = 0;
};

// Whether the 512-byte sector carries the NTFS boot signature: "NTFS" as the
// OEM id and 0x55 0xAA at its end.
bool hasBootSignature(const uint8_t *sector);

// Reads the 512-byte boot sector. False when it is no NTFS boot sector or a
// size in it is out of range: sector size a power of two from 256 to 4096,
// cluster size a power of two up to 2 MiB, record size a power of two from
// 512 to 4096 (given as a negative exponent or as clusters), the MFT and its
// mirror inside the volume. On false, `reason` (when given) names the field
// and its value: "sectors per cluster 3: not a power of two".
bool parseBootSector(const uint8_t *sector, BootSector &boot, std::string *reason = nullptr);

// Puts the saved last two bytes of each 512-byte stride back from the update
// sequence array. False when the array does not fit the record or a stride's
// tail does not carry the sequence number (a torn or damaged record).
bool applyFixups(uint8_t *record, std::size_t size);

// A run of clusters; `lcn` -1 marks a sparse run, which reads as zeros.
struct Run {
    int64_t lcn = 0;
    int64_t clusters = 0;
    bool operator==(const Run &) const = default;
};

// Decodes a run list of at most `length` bytes: each header byte gives the
// sizes of the cluster count (low nibble) and of the signed cluster delta
// (high nibble). False for a malformed list: a size above 8 bytes, a run
// cut off by the end, a count of 0, or a cluster number that falls to 0 or
// below (cluster 0 holds the boot sector, never file data).
bool decodeRuns(const uint8_t *list, std::size_t length, std::vector<Run> &runs);

// One attribute of a file record, its fields checked against the record.
struct Attribute {
    uint32_t type = 0;
    const uint8_t *bytes = nullptr; // the whole attribute
    uint32_t length = 0;
    bool nonResident = false;
    uint8_t nameLength = 0; // in UTF-16 units; 0 for the unnamed stream
    // Resident attributes.
    const uint8_t *value = nullptr;
    uint32_t valueLength = 0;
    // Non-resident attributes.
    int64_t firstVcn = 0;
    int64_t allocatedSize = 0;
    int64_t dataSize = 0;
    int64_t initializedSize = 0;
    const uint8_t *runList = nullptr;
    std::size_t runListLength = 0;
};

// Calls `visit` for each attribute of a record (fix-ups applied) until the
// end marker or until `visit` returns false. False when an attribute does not
// fit the record's used part.
bool walkAttributes(const uint8_t *record, std::size_t size,
                    const std::function<bool(const Attribute &)> &visit);

// An entry of an $ATTRIBUTE_LIST: where an attribute of the file lives.
struct ListEntry {
    uint32_t type = 0;
    uint8_t nameLength = 0;
    int64_t firstVcn = 0;
    uint64_t record = 0; // the file record holding it (48-bit number)
};
// False when an entry does not fit `length`.
bool parseAttributeList(const uint8_t *value, std::size_t length, std::vector<ListEntry> &entries);

// What one file record says about its file.
struct FileRecord {
    bool inUse = false;
    bool isDirectory = false;
    uint32_t index = 0;      // the record's own number, as stored in it
    uint64_t baseRecord = 0; // for an extension record, its base (48 bits); else 0
    int64_t created = 0;     // FILETIME values
    int64_t modified = 0;
    int64_t changed = 0;
    int64_t accessed = 0;
    bool hasStandardInformation = false;
    uint64_t parent = 0;     // the parent folder's record number (48 bits)
    std::u16string fileName; // the long (Win32 or POSIX) name, else the DOS one
    bool hasData = false;    // an unnamed $DATA attribute was found
    bool resident = false;   // its value is held in the record
    int64_t size = 0;        // the data size
    int64_t validSize = 0;   // the bytes written so far (initialized size)
    std::string residentData;
    std::vector<Run> runs; // of the data's first extent (starting at VCN 0)
    int nameSpace = -1;    // of the name taken
    // An $ATTRIBUTE_LIST: its entries when it is resident, else its runs and
    // size, which `addExtensions` reads to fill `attributeList`.
    std::vector<ListEntry> attributeList;
    std::vector<Run> attributeListRuns;
    int64_t attributeListSize = 0;

    bool hasAttributeList() const { return !attributeList.empty() || !attributeListRuns.empty(); }
};

// Parses the record of `size` bytes at `bytes` (fix-ups applied to a copy).
// False when it is no file record, a fix-up fails, or any length, offset or
// run list in it is malformed.
bool parseFileRecord(const uint8_t *bytes, std::size_t size, FileRecord &record);

// Where the records an attribute list names come from: `readList` reads the
// `size` bytes of a non-resident attribute list through its runs, and
// `readRecord` reads the file record with the given number. Each returns
// false when the bytes cannot be read whole.
struct ExtensionReader {
    std::function<bool(const std::vector<Run> &runs, int64_t size, std::string &bytes)> readList;
    std::function<bool(uint64_t number, std::vector<uint8_t> &bytes)> readRecord;
};

// Attribute lists are a few KiB at most, and a file's attributes spread over
// a bounded number of records; anything larger is damage.
constexpr int64_t MaxAttributeListSize = 256 * 1024;
constexpr std::size_t MaxExtensionRecords = 1024;

// Follows the attribute list of `record`, base record number `base`: reads
// each extension record it names once (never the base itself), takes a
// $FILE_NAME from them as the base record would, and the unnamed $DATA
// attribute's first extent if the base lacks it, then the runs of the later
// extents in VCN order as long as each continues the runs before it. False
// when the list or an extension record cannot be read, is malformed, names
// too many records, or belongs to another base record.
bool addExtensions(uint64_t base, FileRecord &record, const ExtensionReader &reader);

// The former path of a deleted file from the data of its Recycle Bin "$I"
// file: version 1 holds 260 UTF-16 units at 24, version 2 a count at 24 and
// the units at 28. Cut at the first NUL; empty for anything else.
std::u16string recycleBinPath(const std::string &data);

// The number of clusters the runs cover.
int64_t clusterCount(const std::vector<Run> &runs);

} // namespace ntfs
