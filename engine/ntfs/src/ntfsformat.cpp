/*
 * Decodes NTFS on-disk structures: it validates a boot sector and derives its sizes, and it turns
 * a raw file record into a FileRecord holding timestamps, a name with its parent, and the unnamed
 * data stream (resident bytes or a run list), plus an attribute list. loadRecord copies a record
 * into a fixed buffer and applies the fix-ups; walkAttributes then bounds-checks each attribute
 * header through checkAttribute and hands it to the take* helpers. parseFileRecord handles the
 * base record. addExtensions follows, using the caller's ExtensionReader to fetch an out-of-record
 * attribute list and the extension records it names, and it merges their names and later data
 * extents into the same FileRecord. Each field is read through little-endian helpers, never
 * through a cast struct.
 */
#include "ntfsformat/ntfsformat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace ntfs {

namespace {

constexpr int64_t MaxClusterSize = 2 * 1024 * 1024;
constexpr int64_t MaxClusters = int64_t(1) << 40;
// Bounds for run lengths and cluster numbers in decodeRuns, so sums and deltas stay far from int64
// overflow.
constexpr int64_t MaxLcn = int64_t(1) << 48;
// Keeps the low 48 bits of a 64-bit file reference, dropping its top 16 bits.
constexpr uint64_t Mask48 = (uint64_t(1) << 48) - 1;
constexpr std::size_t MinHeader = 42; // the record header of NTFS 1.2
// Size of the common attribute header; walkAttributes needs this much before it reads an
// attribute's length.
constexpr std::size_t ResidentHeader = 24;
// A non-resident header reaches its initialized size at offset 56 plus 8 bytes, so nothing shorter
// is accepted.
constexpr std::size_t NonResidentHeader = 64;

uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t *p) {
    return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16;
}
uint64_t le64(const uint8_t *p) {
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

bool isPowerOfTwo(int64_t value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// Little-endian value of 0 to 8 bytes, built from the most significant byte down; {0x34, 0x12}
// with bytes 2 gives 0x1234, and bytes 0 gives 0.
int64_t readUnsigned(const uint8_t *p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return int64_t(value);
}

// Sign-extends from the top bit of the last byte: one byte 0xFF reads as 255 and becomes 255 - 256
// = -1. Eight bytes already wrap through the cast. Callers never pass bytes 0.
int64_t readSigned(const uint8_t *p, int bytes) {
    int64_t value = readUnsigned(p, bytes);
    if (bytes < 8 && (p[bytes - 1] & 0x80))
        value -= int64_t(1) << (8 * bytes);
    return value;
}

// Sectors per cluster: a power of two, or from 0xF4 on the negative exponent
// of a cluster size in bytes.
int64_t clusterSizeOf(int64_t bytesPerSector, uint8_t code) {
    // Example: 512-byte sectors with code 8 give 4096; code 0xF4 gives 1 << (256 - 244) = 4096,
    // independent of the sector size.
    if (code >= 1 && code <= 0x80 && isPowerOfTwo(code))
        return bytesPerSector * code;
    if (code >= 0xF4)
        return int64_t(1) << (256 - code);
    return 0;
}

// Clusters per file record: a count of clusters, or when negative the
// negated exponent of a size in bytes (0xF6: 1024).
int64_t recordSizeOf(int8_t code, int64_t clusterSize) {
    // Example: code 2 with 512-byte clusters gives 1024; code -10 (0xF6) gives 1 << 10 = 1024.
    // Zero or a shift beyond 31 yields 0, which validRecordSize then rejects.
    if (code > 0)
        return code * clusterSize;
    if (code < 0 && code >= -31)
        return int64_t(1) << -code;
    return 0;
}

bool validRecordSize(std::size_t size) {
    // The upper bound also guarantees the record fits in a RecordBuffer.
    return size >= MinRecordSize && size <= MaxRecordSize && isPowerOfTwo(int64_t(size));
}

using RecordBuffer = std::array<uint8_t, MaxRecordSize>;

// A copy of the record with its fix-ups applied; false when it is no file
// record or its header does not fit.
bool loadRecord(const uint8_t *bytes, std::size_t size, RecordBuffer &record) {
    // Works on a copy, so the caller's bytes keep their fix-up markers. The used size at offset 24
    // and the first attribute offset at 20 must both lie past the header and inside the record
    // before walkAttributes trusts them.
    if (!validRecordSize(size) || std::memcmp(bytes, "FILE", 4) != 0)
        return false;
    std::memcpy(record.data(), bytes, size);
    const uint32_t used = le32(&record[24]);
    const uint16_t firstAttribute = le16(&record[20]);
    return used >= MinHeader && used <= size && firstAttribute >= MinHeader &&
           firstAttribute < used && applyFixups(record.data(), size);
}

// Fills `attribute` from the header at `p`, whose `length` walkAttributes has already bounded to
// the record. Each offset is compared with `length` before it is subtracted from it, so the
// unsigned remainders cannot wrap.
bool checkAttribute(const uint8_t *p, uint32_t length, Attribute &attribute) {
    attribute.type = le32(p);
    attribute.bytes = p;
    attribute.length = length;
    attribute.nonResident = p[8] != 0;
    attribute.nameLength = p[9];
    const uint16_t nameOffset = le16(p + 10);
    if (attribute.nameLength > 0 &&
        (nameOffset > length || 2u * attribute.nameLength > length - nameOffset))
        return false;
    if (!attribute.nonResident) {
        attribute.valueLength = le32(p + 16);
        const uint16_t valueOffset = le16(p + 20);
        if (valueOffset > length || attribute.valueLength > length - valueOffset)
            return false;
        attribute.value = p + valueOffset;
        return true;
    }
    // The non-resident fields read below run up to offset 64, so shorter attributes are refused
    // before any of them is read.
    if (length < NonResidentHeader)
        return false;
    const uint16_t runsOffset = le16(p + 32);
    attribute.firstVcn = int64_t(le64(p + 16));
    attribute.allocatedSize = int64_t(le64(p + 40));
    attribute.dataSize = int64_t(le64(p + 48));
    attribute.initializedSize = int64_t(le64(p + 56));
    // The run list must start after the fixed header and leave at least one byte inside the
    // attribute. Negative sizes or VCNs come from values with the top bit set.
    if (runsOffset < NonResidentHeader || runsOffset >= length || attribute.firstVcn < 0 ||
        attribute.dataSize < 0 || attribute.allocatedSize < 0 || attribute.initializedSize < 0)
        return false;
    attribute.runList = p + runsOffset;
    attribute.runListLength = length - runsOffset;
    return true;
}

bool takeStandardInformation(const Attribute &attribute, FileRecord &record) {
    // Only the first 32 bytes are read: four 64-bit times stored in the order created, modified,
    // changed, accessed.
    if (attribute.nonResident || attribute.valueLength < 32 || attribute.valueLength > 72)
        return false;
    const uint8_t *value = attribute.value;
    record.created = int64_t(le64(value));
    record.modified = int64_t(le64(value + 8));
    record.changed = int64_t(le64(value + 16));
    record.accessed = int64_t(le64(value + 24));
    record.hasStandardInformation = true;
    return true;
}

// A long (Win32 or POSIX) name replaces a DOS one; the first name otherwise stays.
bool takeFileName(const Attribute &attribute, FileRecord &record) {
    if (attribute.nonResident || attribute.valueLength < 66 || attribute.valueLength > 586)
        return false;
    const uint8_t *value = attribute.value;
    const uint8_t units = value[64];
    const uint8_t space = value[65];
    // The name is `units` UTF-16 code units starting at value offset 66, and it must fit in the
    // value.
    if (66u + 2u * units > attribute.valueLength)
        return false;
    // Example: a name of space 2 stored first is replaced by a later one of space 1, but a second
    // name of space 1 or 2 is then ignored. The parent reference travels with the chosen name.
    if (record.fileName.empty() || (record.nameSpace == 2 && space != 2)) {
        record.parent = le64(value) & Mask48;
        record.fileName.resize(units);
        for (int i = 0; i < units; ++i)
            record.fileName[i] = char16_t(le16(value + 66 + 2 * i));
        record.nameSpace = space;
    }
    return true;
}

bool takeData(const Attribute &attribute, FileRecord &record) {
    if (attribute.nameLength != 0)
        return true; // a named stream, not the file's data
    if (!attribute.nonResident) {
        record.hasData = record.resident = true;
        // For resident data the value length is both the size and the valid size.
        record.size = record.validSize = attribute.valueLength;
        record.residentData.assign(reinterpret_cast<const char *>(attribute.value),
                                   attribute.valueLength);
        return true;
    }
    if (attribute.firstVcn != 0)
        return true; // a later extent, listed in an attribute list
    record.hasData = true;
    record.size = attribute.dataSize;
    // The valid size is clamped so it never exceeds the data size.
    record.validSize = std::min(attribute.initializedSize, attribute.dataSize);
    // Runs are appended to record.runs; later extents are joined to them by appendExtents.
    return decodeRuns(attribute.runList, attribute.runListLength, record.runs);
}

bool takeAttributeList(const Attribute &attribute, FileRecord &record) {
    if (!attribute.nonResident)
        return parseAttributeList(attribute.value, attribute.valueLength, record.attributeList);
    // A non-resident list is only located here; addExtensions reads and parses it later through
    // the reader.
    record.attributeListSize = attribute.dataSize;
    return attribute.firstVcn == 0 &&
           decodeRuns(attribute.runList, attribute.runListLength, record.attributeListRuns);
}

// The records other than the base that hold a $FILE_NAME or an extent of the
// unnamed $DATA, each once, in the order the list names them.
bool extensionRecords(uint64_t base, const std::vector<ListEntry> &entries,
                      std::vector<uint64_t> &numbers) {
    // Seeding with the base number keeps the base record out of the result, and the set removes
    // repeats while the vector keeps the list's order.
    std::set<uint64_t> seen{base};
    for (const ListEntry &entry : entries) {
        const bool wanted = entry.type == FileName || (entry.type == Data && entry.nameLength == 0);
        if (wanted && seen.insert(entry.record).second)
            numbers.push_back(entry.record);
    }
    // Fails after collecting when more distinct records are named than MaxExtensionRecords allows.
    return numbers.size() <= MaxExtensionRecords;
}

// A later extent of the unnamed $DATA: its first VCN and its runs.
struct Extent {
    int64_t firstVcn = 0;
    std::vector<Run> runs;
};

// Takes a $FILE_NAME and the first $DATA extent of an extension record into
// `record`, and collects its later $DATA extents in `extents`.
bool readExtension(const uint8_t *bytes, std::size_t size, uint64_t base, FileRecord &record,
                   std::vector<Extent> &extents) {
    RecordBuffer extension;
    // The extension's base reference at offset 32 must point back to `base`, or the record belongs
    // to another file.
    if (!loadRecord(bytes, size, extension) || (le64(&extension[32]) & Mask48) != base)
        return false;
    bool ok = true;
    const bool walked = walkAttributes(extension.data(), size, [&](const Attribute &attribute) {
        if (attribute.type == FileName) {
            ok = takeFileName(attribute, record);
        } else if (attribute.type == Data && attribute.nameLength == 0 && attribute.nonResident) {
            if (attribute.firstVcn == 0) {
                // A first extent is taken only when no data has been seen yet, so the base
                // record's own $DATA wins.
                ok = record.hasData || takeData(attribute, record);
            } else {
                extents.push_back({attribute.firstVcn, {}});
                ok = decodeRuns(attribute.runList, attribute.runListLength, extents.back().runs);
            }
        }
        return ok;
    });
    return walked && ok;
}

// Appends the extents in VCN order while each starts where the runs so far
// end; a repeated extent is passed over, a gap ends the data.
void appendExtents(FileRecord &record, std::vector<Extent> &extents) {
    if (!record.hasData || record.resident)
        return;
    // A stable sort keeps list order among equal VCNs, so the first of two repeated extents is the
    // one used.
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent &a, const Extent &b) { return a.firstVcn < b.firstVcn; });
    // Example: base runs cover 100 clusters and extents start at 100 (50 clusters), 100 again, and
    // 200. The first is appended and next becomes 150, the repeat at 100 is skipped, and 200 > 150
    // stops the loop.
    int64_t next = clusterCount(record.runs);
    for (const Extent &extent : extents) {
        if (extent.firstVcn < next)
            continue;
        if (extent.firstVcn > next)
            break;
        record.runs.insert(record.runs.end(), extent.runs.begin(), extent.runs.end());
        next = clusterCount(record.runs);
    }
}

// The boot sector's fields as they stand, nothing derived yet.
BootSector readBootFields(const uint8_t *sector) {
    BootSector fields;
    fields.oemId.assign(reinterpret_cast<const char *>(sector + 3), 4);
    fields.bytesPerSector = le16(sector + 11);
    fields.sectorsPerCluster = sector[13];
    fields.mediaDescriptor = sector[21];
    fields.sectorsPerTrack = le16(sector + 24);
    fields.numberOfHeads = le16(sector + 26);
    fields.hiddenSectors = le32(sector + 28);
    fields.totalSectors = le64(sector + 40);
    fields.mftCluster = le64(sector + 48);
    fields.mirrorCluster = le64(sector + 56);
    fields.clustersPerFileRecord = int8_t(sector[64]);
    fields.clustersPerIndexBuffer = int8_t(sector[68]);
    fields.serial = le64(sector + 72);
    fields.checksum = le32(sector + 80);
    return fields;
}

// "<field> <value>: <what is wrong>".
template <typename Value>
std::string badField(const char *field, Value value, const char *problem) {
    return std::string(field) + ' ' + std::to_string(value) + ": " + problem;
}

// Checks the sizes in the order each is needed to compute the next, and fills
// in the derived sizes. Empty when all are in range, else what is wrong.
std::string checkBootSector(BootSector &boot) {
    const int64_t sectorSize = boot.bytesPerSector;
    if (sectorSize < 256 || sectorSize > 4096 || !isPowerOfTwo(sectorSize))
        return badField("bytes per sector", sectorSize, "want a power of two from 256 to 4096");
    boot.clusterSize = clusterSizeOf(sectorSize, boot.sectorsPerCluster);
    if (boot.clusterSize == 0)
        return badField("sectors per cluster", int(boot.sectorsPerCluster), "not a power of two");
    if (boot.clusterSize > MaxClusterSize)
        return badField("cluster size", boot.clusterSize, "above 2 MiB");
    boot.recordSize = recordSizeOf(boot.clustersPerFileRecord, boot.clusterSize);
    if (!validRecordSize(std::size_t(boot.recordSize)))
        return badField("clusters per file record", int(boot.clustersPerFileRecord),
                        "want a record of 512 to 4096 bytes, a power of two");
    if (boot.totalSectors == 0 || boot.totalSectors > uint64_t(1) << 48)
        return badField("total sectors", boot.totalSectors, "want 1 to 2^48");
    // With at most 2^48 sectors of at most 4096 bytes, the product is at most 2^60 and fits int64.
    boot.volumeSize = int64_t(boot.totalSectors) * sectorSize;
    boot.clusterCount = boot.volumeSize / boot.clusterSize;
    // The MFT cluster may not be 0, but the mirror cluster is only checked against the volume end.
    if (boot.mftCluster == 0 || boot.mftCluster >= uint64_t(boot.clusterCount))
        return badField("MFT cluster", boot.mftCluster, "outside the volume");
    if (boot.mirrorCluster >= uint64_t(boot.clusterCount))
        return badField("MFT mirror cluster", boot.mirrorCluster, "outside the volume");
    return {};
}

// Hands the reason for a rejection to a caller that asked for it; false.
bool rejectWith(std::string *reason, std::string problem) {
    if (reason)
        *reason = std::move(problem);
    return false;
}

} // namespace

bool hasBootSignature(const uint8_t *sector) {
    // Reads bytes 3 to 6 and 510 to 511, so `sector` must hold at least 512 bytes.
    return std::memcmp(sector + 3, "NTFS", 4) == 0 && sector[510] == 0x55 && sector[511] == 0xAA;
}

// `boot` is written only on success. `reason` may be null when the caller does not want the text.
bool parseBootSector(const uint8_t *sector, BootSector &boot, std::string *reason) {
    if (!hasBootSignature(sector))
        return rejectWith(reason, "no NTFS boot signature");
    BootSector parsed = readBootFields(sector);
    std::string problem = checkBootSector(parsed);
    if (!problem.empty())
        return rejectWith(reason, std::move(problem));
    boot = std::move(parsed);
    return true;
}

// The update sequence array at `offset` holds the sequence number followed by one saved pair per
// stride. Each stride's last two bytes must equal the sequence number, and they are replaced by
// the saved pair. Example: a record of two strides needs count 3, and the array must end before
// the first stride's last two bytes.
bool applyFixups(uint8_t *record, std::size_t size) {
    const uint16_t offset = le16(record + 4);
    const uint16_t count = le16(record + 6); // sequence number plus one per stride
    if (size % FixupStride != 0 || offset < MinHeader || offset % 2 != 0 ||
        count != size / FixupStride + 1 || offset + 2u * count > FixupStride - 2)
        return false;
    for (std::size_t stride = 1; stride < count; ++stride) {
        uint8_t *tail = record + stride * FixupStride - 2;
        if (std::memcmp(tail, record + offset, 2) != 0)
            return false;
        std::memcpy(tail, record + offset + 2 * stride, 2);
    }
    return true;
}

// Each run starts with a header byte whose low nibble gives the length's byte count and whose high
// nibble gives the offset's. Offsets are signed deltas from the previous run's cluster. Example:
// 21 10 00 01 gives 16 clusters at 256, then 11 08 F0 gives 8 clusters at 256 - 16 = 240. A zero
// offset size marks a sparse run with cluster -1 that leaves `lcn` unchanged. Runs are appended,
// so on failure earlier runs stay in `runs`.
bool decodeRuns(const uint8_t *list, std::size_t length, std::vector<Run> &runs) {
    int64_t lcn = 0;
    std::size_t at = 0;
    // A zero header byte or the end of the buffer ends the list.
    while (at < length && list[at] != 0) {
        const int lengthSize = list[at] & 0x0F;
        const int offsetSize = list[at] >> 4;
        if (lengthSize == 0 || lengthSize > 8 || offsetSize > 8)
            return false;
        if (length - at < std::size_t(1 + lengthSize + offsetSize))
            return false;
        const int64_t clusters = readUnsigned(list + at + 1, lengthSize);
        if (clusters <= 0 || clusters > MaxClusters)
            return false;
        if (offsetSize == 0) {
            runs.push_back({-1, clusters});
        } else {
            const int64_t delta = readSigned(list + at + 1 + lengthSize, offsetSize);
            if (delta > MaxLcn || delta < -MaxLcn)
                return false;
            lcn += delta;
            if (lcn <= 0 || lcn > MaxLcn)
                return false;
            runs.push_back({lcn, clusters});
        }
        at += std::size_t(1 + lengthSize + offsetSize);
    }
    return true;
}

// Returns true at the end marker and also when `visit` returns false, so callers keep their own
// flag (as `ok` in parseFileRecord) to tell a stop from success. The used size is clamped to
// `size`.
bool walkAttributes(const uint8_t *record, std::size_t size,
                    const std::function<bool(const Attribute &)> &visit) {
    const std::size_t used = std::min<std::size_t>(le32(record + 24), size);
    std::size_t at = le16(record + 20);
    while (at + 4 <= used) {
        if (le32(record + at) == EndMarker)
            return true;
        if (at + ResidentHeader > used)
            return false;
        const uint32_t length = le32(record + at + 4);
        // The length must be a multiple of 8, so `at` stays aligned. A length of at least 24
        // guarantees progress.
        if (length < ResidentHeader || length % 8 != 0 || length > used - at)
            return false;
        Attribute attribute;
        if (!checkAttribute(record + at, length, attribute))
            return false;
        if (!visit(attribute))
            return true;
        at += length;
    }
    return false; // no end marker inside the used part
}

// Each entry is at least 26 bytes with its own length at offset 4. Fewer than 26 trailing bytes
// are ignored. Entries are appended after any already in `entries`.
bool parseAttributeList(const uint8_t *value, std::size_t length, std::vector<ListEntry> &entries) {
    std::size_t at = 0;
    while (at + 26 <= length) {
        const uint16_t entryLength = le16(value + at + 4);
        if (entryLength < 26 || entryLength > length - at)
            return false;
        ListEntry entry;
        entry.type = le32(value + at);
        entry.nameLength = value[at + 6];
        entry.firstVcn = int64_t(le64(value + at + 8));
        entry.record = le64(value + at + 16) & Mask48;
        if (entry.firstVcn < 0)
            return false;
        entries.push_back(entry);
        at += entryLength;
    }
    return true;
}

bool parseFileRecord(const uint8_t *bytes, std::size_t size, FileRecord &out) {
    RecordBuffer record;
    if (!loadRecord(bytes, size, record))
        return false;
    FileRecord parsed;
    const uint16_t flags = le16(&record[22]);
    // Flag bit 0 marks the record in use; bit 1 marks a directory.
    parsed.inUse = flags & 1;
    parsed.isDirectory = flags & 2;
    parsed.baseRecord = le64(&record[32]) & Mask48;
    parsed.index = le32(&record[44]);
    bool ok = true;
    // Every attribute type other than these four is skipped; a false result from a take* helper
    // stops the walk and fails the record.
    const bool walked = walkAttributes(record.data(), size, [&](const Attribute &attribute) {
        switch (attribute.type) {
        case StandardInformation:
            ok = takeStandardInformation(attribute, parsed);
            break;
        case FileName:
            ok = takeFileName(attribute, parsed);
            break;
        case Data:
            ok = takeData(attribute, parsed);
            break;
        case AttributeList:
            ok = takeAttributeList(attribute, parsed);
            break;
        default:
            break;
        }
        return ok;
    });
    if (!walked || !ok)
        return false;
    // `out` is replaced only after the whole record has parsed.
    out = std::move(parsed);
    return true;
}

// Expects `record` from parseFileRecord and `base` as its own record number. On failure `record`
// may already hold a name or runs taken from earlier extension records.
bool addExtensions(uint64_t base, FileRecord &record, const ExtensionReader &reader) {
    if (!record.attributeListRuns.empty()) {
        std::string list;
        // The list read must be exactly the size the attribute declared; its entries are appended
        // to any resident ones.
        if (record.attributeListSize <= 0 || record.attributeListSize > MaxAttributeListSize ||
            !reader.readList(record.attributeListRuns, record.attributeListSize, list) ||
            list.size() != std::size_t(record.attributeListSize) ||
            !parseAttributeList(reinterpret_cast<const uint8_t *>(list.data()), list.size(),
                                record.attributeList))
            return false;
    }
    std::vector<uint64_t> numbers;
    if (!extensionRecords(base, record.attributeList, numbers))
        return false;
    std::vector<Extent> extents;
    // One buffer is reused for every record read.
    std::vector<uint8_t> bytes;
    for (uint64_t number : numbers) {
        if (!reader.readRecord(number, bytes) ||
            !readExtension(bytes.data(), bytes.size(), base, record, extents))
            return false;
    }
    appendExtents(record, extents);
    return true;
}

// Version 1 stores the path at offset 24, read up to 260 units or the end of the data. Version 2
// stores a unit count at 24 and the path at 28. Example: version 2 with count 5 and 20 bytes after
// offset 28 reads min(5, 10) = 5 units. The path stops early at a zero unit, and any other version
// or data under 28 bytes yields an empty path.
std::u16string recycleBinPath(const std::string &data) {
    const auto *p = reinterpret_cast<const uint8_t *>(data.data());
    if (data.size() < 28)
        return {};
    std::size_t units = 0, at = 0;
    if (le64(p) == 1) {
        at = 24;
        units = std::min<std::size_t>(260, (data.size() - at) / 2);
    } else if (le64(p) == 2) {
        at = 28;
        units = std::min<std::size_t>(le32(p + 24), (data.size() - at) / 2);
    } else {
        return {};
    }
    std::u16string path;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = char16_t(le16(p + at + 2 * i));
        if (unit == 0)
            break;
        path.push_back(unit);
    }
    return path;
}

// Sparse runs count too, so the sum is the number of VCNs covered, the value appendExtents
// compares extent starts against.
int64_t clusterCount(const std::vector<Run> &runs) {
    int64_t count = 0;
    for (const Run &run : runs)
        count += run.clusters;
    return count;
}

} // namespace ntfs
