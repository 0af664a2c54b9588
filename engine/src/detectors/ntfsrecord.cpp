/*
 * Recognises NTFS boot sectors and MFT file records among scanned sectors and files them into
 * `run.fs.ntfs`. `detectMftRecord` sends a boot sector to `addVolume`, which registers a volume,
 * and a "FILE" record to `handleRecord`. `handleRecord` parses the record, follows its attribute
 * list through the volume's known MFT, and maps cluster runs to device extents with `deviceRuns`.
 * It then keeps the record as an MFT descriptor, a volume record or a dangling record. A record is
 * attributed to a volume only if that volume's boot sector was seen before it; records seen
 * earlier are kept as dangling. `readVolumeMft` and `ntfsClusterSize` read a volume directly from
 * the device with the same parsers.
 */
#include "detectors/ntfsrecord.h"

#include "bytes.h"
#include "runmode.h"
#include "runstate.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qzr {

namespace {

// Used for records outside any located volume, and by `ntfsClusterSize` when no boot sector
// parses.
constexpr int64_t DefaultClusterSize = 4096;
// `handleRecord` drops file records claiming more than this.
constexpr int64_t MaxFileSize = int64_t(1) << 36; // 64 GiB
// `dataContains` reads a file's data this many bytes at a time.
constexpr std::size_t ForensicPiece = 32 * 1024;
// `endsWith` lowercases only the name, so these suffixes must stay lowercase.
constexpr const char *ForensicExtensions[] = {".docx", ".xlsx", ".pptx", ".doc", ".xls",
                                              ".ppt",  ".rtf",  ".pdf",  ".txt"};
constexpr FileType MftTypes[] = {{"MFT Record", "mft"}};

// Called again after extension records are added, since they can supply the file name.
void takeName(MftRecord &record) {
    record.name = utf16ToUtf8(reinterpret_cast<const uint8_t *>(record.fileName.data()),
                              record.fileName.size(), false);
}

// Reads `count` bytes from `offset` of the stream laid out in `extents`
// (start -1: zeros). False when the extents end first or a read falls short.
bool readStream(Device &device, EngineLog &log, const std::vector<DataRun> &extents, int64_t offset,
                int64_t count, uint8_t *out) {
    // Reused across extents so each read resizes rather than reallocates.
    std::vector<uint8_t> piece;
    int64_t extentStart = 0; // the stream offset of the extent at hand
    for (const DataRun &extent : extents) {
        if (count == 0)
            break;
        // Skips extents wholly before `offset`. With extents of 4096 and 8192 bytes and offset
        // 5000, the first is skipped, `extentStart` becomes 4096 and reading starts 904 bytes into
        // the second.
        if (offset >= extentStart + extent.length) {
            extentStart += extent.length;
            continue;
        }
        const int64_t inExtent = offset - extentStart;
        const int64_t length = std::min(extent.length - inExtent, count);
        if (extent.start < 0) {
            std::memset(out, 0, std::size_t(length));
        } else {
            // The device reads whole sectors.
            piece.resize(std::size_t((length + 511) / 512 * 512));
            if (!device.seek(extent.start + inExtent) ||
                device.read(piece.data(), length, log) < length)
                return false;
            std::memcpy(out, piece.data(), std::size_t(length));
        }
        out += length;
        offset += length;
        count -= length;
        // After the first extent touched, `offset` equals the next extent's start, so later
        // extents are read from their beginning.
        extentStart += extent.length;
    }
    // A zero `count` gives true without reading anything.
    return count == 0;
}

} // namespace

bool parseMftRecord(const uint8_t *bytes, MftRecord &record) {
    // Parsed into a local so `record` stays unchanged when parsing fails.
    MftRecord parsed;
    if (!ntfs::parseFileRecord(bytes, MftRecordSize, parsed))
        return false;
    takeName(parsed);
    record = std::move(parsed);
    return true;
}

bool followAttributeList(Device &device, EngineLog &log, const std::vector<DataRun> &mft,
                         int64_t volumeStart, int64_t clusterSize, MftRecord &record) {
    // Two callbacks for `ntfs::addExtensions`. The first reads a non-resident attribute list of
    // `size` bytes through its cluster runs. The second reads MFT record `number` at `number *
    // 1024` in the MFT's extents.
    const ntfs::ExtensionReader reader{
        [&](const std::vector<ClusterRun> &clusters, int64_t size, std::string &bytes) {
            std::vector<DataRun> extents;
            bytes.resize(std::size_t(size));
            return deviceRuns(clusters, volumeStart, clusterSize, device.size(), extents) &&
                   readStream(device, log, extents, 0, size,
                              reinterpret_cast<uint8_t *>(bytes.data()));
        },
        [&](uint64_t number, std::vector<uint8_t> &bytes) {
            bytes.resize(MftRecordSize);
            // Record numbers have 48 bits: the offset cannot overflow.
            return readStream(device, log, mft, int64_t(number) * MftRecordSize, MftRecordSize,
                              bytes.data());
        }};
    // The extension records can carry the name, so it is converted afresh afterwards.
    if (!ntfs::addExtensions(record.index, record, reader))
        return false;
    takeName(record);
    return true;
}

bool parseNtfsBoot(const uint8_t *sector, NtfsBoot &boot, std::string *reason) {
    ntfs::BootSector parsed;
    if (!ntfs::parseBootSector(sector, parsed, reason))
        return false;
    boot.bytesPerSector = parsed.bytesPerSector;
    boot.clusterSize = parsed.clusterSize;
    boot.size = parsed.volumeSize;
    // Relative to the volume start. Example: cluster 786432 with 4096-byte clusters gives
    // 3221225472.
    boot.mftOffset = int64_t(parsed.mftCluster) * parsed.clusterSize;
    boot.mirrorOffset = int64_t(parsed.mirrorCluster) * parsed.clusterSize;
    boot.serial = parsed.serial;
    return true;
}

bool deviceRuns(const std::vector<ClusterRun> &clusters, int64_t volumeStart, int64_t clusterSize,
                int64_t deviceSize, std::vector<DataRun> &runs) {
    // On a false return, `runs` holds the extents converted before the failing run.
    runs.clear();
    for (const ClusterRun &run : clusters) {
        const int64_t length = run.clusters * clusterSize;
        // A negative LCN marks a sparse run.
        if (run.lcn < 0) {
            runs.push_back({-1, length});
            continue;
        }
        const int64_t start = volumeStart + run.lcn * clusterSize;
        // Compared as `length > deviceSize - start` so the sum cannot overflow. Example: device
        // 1000000, start 999000, length 2000 is rejected.
        if (start >= deviceSize || length > deviceSize - start)
            return false;
        runs.push_back({start, length});
    }
    return true;
}

namespace {

// Reads and parses the boot sector of the volume at `volumeStart`; logs why
// a boot sector there is rejected.
bool readNtfsBoot(Device &device, EngineLog &log, int64_t volumeStart, NtfsBoot &boot) {
    uint8_t sector[512];
    if (!device.seek(volumeStart) || device.read(sector, 512, log) != 512)
        return false;
    std::string reason;
    if (parseNtfsBoot(sector, boot, &reason))
        return true;
    log.info("No NTFS volume at %lld: %s", static_cast<long long>(volumeStart), reason.c_str());
    return false;
}

} // namespace

int64_t ntfsClusterSize(Device &device, int64_t volumeStart, EngineLog &log) {
    NtfsBoot boot;
    return readNtfsBoot(device, log, volumeStart, boot) ? boot.clusterSize : DefaultClusterSize;
}

bool readVolumeMft(Device &device, EngineLog &log, int64_t volumeStart, int64_t &clusterSize,
                   std::vector<DataRun> &mft) {
    NtfsBoot boot;
    std::vector<uint8_t> bytes(MftRecordSize);
    MftRecord record;
    // The first record of the MFT is "$MFT" itself. It must be non-resident and its runs must fit
    // the device.
    if (!readNtfsBoot(device, log, volumeStart, boot) ||
        !device.seek(volumeStart + boot.mftOffset) ||
        device.read(bytes.data(), MftRecordSize, log) != MftRecordSize ||
        !parseMftRecord(bytes.data(), record) || record.resident ||
        !deviceRuns(record.runs, volumeStart, boot.clusterSize, device.size(), mft))
        return false;
    // Set before the attribute list is followed, so a later failure still leaves it assigned.
    clusterSize = boot.clusterSize;
    // A fragmented MFT lists its later extents in records of its first one.
    return !record.hasAttributeList() ||
           (followAttributeList(device, log, mft, volumeStart, clusterSize, record) &&
            deviceRuns(record.runs, volumeStart, clusterSize, device.size(), mft));
}

namespace {

// The innermost located volume that holds `offset`.
NtfsVolume *volumeAt(FsRecords &fs, int64_t offset) {
    // The containing volume with the largest start wins; on equal starts, the one found later
    // wins.
    NtfsVolume *found = nullptr;
    for (NtfsVolume &volume : fs.ntfs.volumes) {
        if (volume.contains(offset) && (!found || volume.start >= found->start))
            found = &volume;
    }
    return found;
}

void addVolume(RunState &run, const NtfsBoot &boot, int64_t offset) {
    // Any boot sector matching a known volume's serial and size is skipped, wherever it lies.
    for (const NtfsVolume &known : run.fs.ntfs.volumes) {
        if (known.serial == boot.serial && known.size == boot.size)
            return; // the backup boot sector at the end of a known volume
    }
    run.log.debug("NTFS boot sector detected");
    NtfsVolume volume;
    volume.start = offset;
    volume.size = boot.size;
    volume.mftOffset = offset + boot.mftOffset;
    volume.mirrorOffset = offset + boot.mirrorOffset;
    volume.clusterSize = boot.clusterSize;
    volume.serial = boot.serial;
    run.log.info("NTFS BS: %lld, size: %lld, mft: %lld, mirror: %lld", (long long)volume.start,
                 (long long)volume.size, (long long)volume.mftOffset,
                 (long long)volume.mirrorOffset);
    run.fs.ntfs.volumes.push_back(std::move(volume));
}

void addMft(RunState &run, NtfsVolume *volume, const std::vector<DataRun> &runs, int64_t offset) {
    // A null `volume` files the descriptor with the dangling records.
    std::vector<MftDescriptor> &mfts = volume ? volume->mfts : run.fs.ntfs.dangling.mfts;
    for (const MftDescriptor &known : mfts) {
        // Two descriptors with identical extents count as one.
        if (known.runs == runs)
            return; // the copy in the MFT mirror
    }
    mfts.push_back({offset, runs});
    if (volume)
        run.log.info("Volume NTFS MFT: %lld", (long long)offset);
    else
        run.log.info("Dangling NTFS MFT: %lld", (long long)offset);
}

// Case-insensitive on the name side only.
bool endsWith(const std::string &name, const char *suffix) {
    const std::size_t n = std::strlen(suffix);
    if (name.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i])
            return false;
    }
    return true;
}

// Forensic search: the data of the file, read through its runs in 32 KiB
// pieces, holds the search text. A match across two pieces is found because
// each piece overlaps the one before by the text's length.
bool dataContains(RunState &run, const MftRecord &record, const std::vector<DataRun> &runs) {
    const std::string &text = run.searchText;
    if (record.resident)
        return record.residentData.find(text) != std::string::npos;
    // Sized for a full piece plus the text. `carried` holds the last `text.size()` bytes of the
    // previous window. Example: with text "secret" and a piece ending "…sec", the next window
    // "…secret…" finds it. `left` stops the search at `record.size`, so slack past the end of the
    // file is never searched.
    std::vector<uint8_t> piece(ForensicPiece + text.size());
    std::string carried;
    int64_t left = record.size;
    for (const DataRun &extent : runs) {
        for (int64_t done = 0; done < extent.length && left > 0;) {
            const int64_t length = std::min<int64_t>({ForensicPiece, extent.length - done, left});
            std::string bytes;
            if (extent.start < 0) {
                bytes.assign(std::size_t(length), '\0');
            } else {
                // Only a negative read result fails. The piece is taken as `length` bytes either
                // way.
                if (!run.device.seek(extent.start + done) ||
                    run.device.read(piece.data(), length, run.log) < 0)
                    return false;
                bytes.assign(reinterpret_cast<const char *>(piece.data()), std::size_t(length));
            }
            const std::string window = carried + bytes;
            if (window.find(text) != std::string::npos)
                return true;
            carried = window.substr(window.size() - std::min(window.size(), text.size()));
            done += length;
            left -= length;
        }
    }
    return false;
}

bool forensicMatch(RunState &run, const MftRecord &record, const std::vector<DataRun> &runs) {
    // Deleted records and folders never match in forensic mode.
    if (!record.inUse || record.isDirectory)
        return false;
    const bool listed = std::any_of(std::begin(ForensicExtensions), std::end(ForensicExtensions),
                                    [&](const char *ext) { return endsWith(record.name, ext); });
    return listed && dataContains(run, record, runs);
}

// A "$I" record holds the former path of its "$R" file.
void addRecycleEntry(NtfsVolume &volume, const MftRecord &record) {
    // An empty converted path adds no entry.
    const std::u16string former = ntfs::recycleBinPath(record.residentData);
    const std::string path =
        utf16ToUtf8(reinterpret_cast<const uint8_t *>(former.data()), former.size(), false);
    if (!path.empty())
        volume.recycleIndex.push_back({record.name.substr(2), path});
}

FoundFile foundFile(const MftRecord &record, int64_t pointer, int64_t volumeStart,
                    const std::vector<DataRun> &runs) {
    FoundFile file;
    file.pointer = pointer;
    file.size = record.size;
    // `dataOffset` becomes the lowest start among non-sparse extents, and 0 when there is none.
    // Example: starts 900000, -1 and 500000 give 500000.
    for (const DataRun &extent : runs) {
        if (extent.start >= 0 && (file.dataOffset == 0 || extent.start < file.dataOffset))
            file.dataOffset = extent.start;
    }
    file.volumeStart = volumeStart;
    file.created = record.created;
    file.modified = record.modified;
    file.accessed = record.accessed;
    file.index = int32_t(record.index);
    file.parent = int32_t(record.parent);
    file.setName(record.name);
    file.deleted = record.inUse ? 0 : 1;
    file.isDirectory = record.isDirectory;
    return file;
}

void addToVolume(RunState &run, NtfsVolume &volume, const MftRecord &record, FoundFile file) {
    // Non-directory "$I" records feed only the recycle index and never enter `records`.
    if (record.name.rfind("$I", 0) == 0 && !record.isDirectory) {
        addRecycleEntry(volume, record);
        return;
    }
    const bool directory = file.isDirectory;
    const int64_t dataOffset = file.dataOffset;
    run.log.info("NTFS(Vol) :: %s found (%s, Pointer: %lld, Data: %lld, Size: %lld, Index: %lld, "
                 "Parent: %lld)",
                 "MFT Record", file.name.c_str(), (long long)file.pointer, (long long)dataOffset,
                 (long long)file.size, (long long)file.index, (long long)file.parent);
    // Keyed by MFT index. `treeLookup` in paths.cpp walks every entry sharing one index.
    volume.records.emplace(file.index, std::move(file));
    // Folders, and files with no non-sparse extent, claim no data offset.
    if (directory || dataOffset == 0)
        return;
    // A carved file at the same data offset is dropped in favour of this record.
    run.signatureFiles.erase(dataOffset); // the record supersedes a carved copy
    volume.dataOffsets.insert(dataOffset);
}

void addDangling(RunState &run, FoundFile file) {
    DanglingMfts &dangling = run.fs.ntfs.dangling;
    if (file.isDirectory) {
        dangling.folders.emplace(file.index, std::move(file));
        return;
    }
    run.log.info("NTFS :: %s found (%s, Pointer: %lld, Size: %lld)", "MFT Record",
                 file.name.c_str(), (long long)file.pointer, (long long)file.size);
    // The first file with a given data offset goes to `newFiles`. Later ones with that offset, and
    // files without data, go to `files`.
    if (file.dataOffset != 0 && dangling.claimed.insert(file.dataOffset).second)
        dangling.newFiles.push_back(std::move(file));
    else
        dangling.files.push_back(std::move(file));
}

bool isSystemName(const std::string &name) {
    // Assumes a non-empty name; `handleRecord` rejects empty names first. Recycle-bin "$R" and
    // "$I" names are not system names.
    return name[0] == '$' && name.rfind("$R", 0) != 0 && name.rfind("$I", 0) != 0;
}

// Adds what the extension records of a record of `volume` hold, read through
// the volume's MFT: the first one found on it, or for the "$MFT" record itself
// its own first extent. Without a known MFT the record stays as it is. False
// when the extension records cannot be read, or the data runs then still end
// before the data does (a copy would hold other bytes than the file's).
bool followInVolume(RunState &run, const NtfsVolume &volume, MftRecord &record) {
    // For "$MFT", its own runs serve as the MFT to read its extension records. Example of the
    // final check: 2000 clusters of 4096 bytes (8192000) cannot hold a 10485760-byte file, so it
    // fails.
    std::vector<DataRun> own;
    const std::vector<DataRun> *mft = &own;
    if (record.name == "$MFT") {
        if (!deviceRuns(record.runs, volume.start, volume.clusterSize, run.device.size(), own))
            return false;
    } else if (!volume.mfts.empty()) {
        mft = &volume.mfts.front().runs;
    } else {
        // With no "$MFT" found on the volume yet, the attribute list is left unread.
        return true;
    }
    if (!followAttributeList(run.device, run.log, *mft, volume.start, volume.clusterSize, record))
        return false;
    return record.resident || !record.hasData ||
           ntfs::clusterCount(record.runs) * volume.clusterSize >= record.size;
}

void handleRecord(RunState &run, DetectorSlot &slot, const Sector &sector) {
    MftRecord record;
    if (!parseMftRecord(sector.data, record))
        return;
    run.log.debug("NTFS file record detected");
    // Nonzero means an extension record.
    if (record.baseRecord != 0)
        return; // an extension record: its base record stands for the file
    NtfsVolume *volume = volumeAt(run.fs, sector.offset);
    // Dangling records keep their attribute lists unfollowed.
    if (volume && record.hasAttributeList() && !followInVolume(run, *volume, record))
        return;
    if (record.name.empty())
        return;
    const bool file = !record.isDirectory;
    // Size and run checks apply to files only; folders pass them.
    if (file && (record.size <= 0 || record.size > MaxFileSize ||
                 (!record.resident && record.runs.empty())))
        return;
    // Dangling records are mapped as if their volume started at byte 0.
    const int64_t volumeStart = volume ? volume->start : 0;
    const int64_t clusterSize = volume ? volume->clusterSize : DefaultClusterSize;
    std::vector<DataRun> runs;
    if (!deviceRuns(record.runs, volumeStart, clusterSize, run.device.size(), runs))
        return;
    // Checked before `isSystemName`, which would otherwise drop "$MFT".
    if (record.name == "$MFT") {
        addMft(run, volume, runs, sector.offset);
        return;
    }
    if (isSystemName(record.name))
        return;
    if (run.mode == ModeForensic && !forensicMatch(run, record, runs))
        return;
    FoundFile found = foundFile(record, sector.offset, volumeStart, runs);
    if (volume)
        addToVolume(run, *volume, record, std::move(found));
    else
        addDangling(run, std::move(found));
    // Counts records passed to `addToVolume` or `addDangling`, including "$I" records; "$MFT" and
    // system records are not counted.
    ++slot.counters[0];
}

// A sector with the NTFS boot signature: a volume starts there, unless a
// field is out of range.
void takeBootSector(RunState &run, const Sector &sector) {
    NtfsBoot boot;
    std::string reason;
    if (parseNtfsBoot(sector.data, boot, &reason))
        addVolume(run, boot, sector.offset);
    else
        run.log.info("NTFS boot sector at byte %lld passed over: %s",
                     static_cast<long long>(sector.offset), reason.c_str());
}

int detectMftRecord(RunState &run, DetectorSlot &slot, const Sector &sector) {
    // Returns 0 on every path.
    if (run.probing || sector.available < 512)
        return 0;
    // A boot sector is checked first and never parsed as a file record.
    if (ntfs::hasBootSignature(sector.data)) {
        takeBootSector(run, sector);
        return 0;
    }
    // The full 1024-byte record must be available.
    if (sector.available >= MftRecordSize && std::memcmp(sector.data, "FILE", 4) == 0)
        handleRecord(run, slot, sector);
    return 0;
}

} // namespace

const Detector MftRecordDetector{"MFT Record", MftTypes, nullptr, detectMftRecord};

} // namespace qzr
