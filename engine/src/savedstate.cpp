#include "savedstate.h"

#include "bytes.h"
#include "runmode.h"
#include "runstate.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace qzr {

namespace {

// Header: device (32), mode (4), currentOffset (8), progressBase (4). Then the
// lists, each an int32 count and its entries, in this order: HFS+ volumes
// (fixed fields, folders, files), NTFS volumes (fixed fields, MFT descriptors
// with their runs, the record tree, the "$I" entries, the data offsets),
// signature-found files, the MFT records outside volumes (descriptors,
// folders, the two file lists, claimed offsets), FAT records, APFS containers
// (fixed fields, folders, files, extents, current and orphan tree nodes). Found files are 340-byte
// records. A trailer names the device in full with its size, since 32 bytes cannot tell two long
// image paths apart, keeps the search text of a forensic search, the smart-scan parameters, and
// each detector's skip offset and per-type counters.
constexpr std::size_t HeaderSize = 48;
constexpr char TrailerMagic[] = "QZRIDENT";
constexpr std::size_t TrailerMagicSize = sizeof TrailerMagic - 1;

class StateReader {
public:
    explicit StateReader(const std::string &data)
        : m_data(data) {}

    bool take(std::size_t count, const uint8_t *&out) {
        if (m_data.size() - m_position < count)
            return false;
        out = reinterpret_cast<const uint8_t *>(m_data.data()) + m_position;
        m_position += count;
        return true;
    }
    bool u32(uint32_t &value) {
        const uint8_t *p;
        if (!take(4, p))
            return false;
        value = le32(p);
        return true;
    }
    bool i64(int64_t &value) {
        const uint8_t *p;
        if (!take(8, p))
            return false;
        value = static_cast<int64_t>(le64(p));
        return true;
    }
    // A list count that `recordSize`-byte records could fill.
    bool count(uint32_t &value, std::size_t recordSize) {
        return u32(value) && value <= remaining() / recordSize;
    }
    std::size_t remaining() const { return m_data.size() - m_position; }

private:
    const std::string &m_data;
    std::size_t m_position = 0;
};

bool readRecord(StateReader &reader, FoundFile &file) {
    const uint8_t *record = nullptr;
    if (!reader.take(StateRecordSize, record))
        return false;
    file = parseStateRecord(record);
    return file.pointer >= 0 && file.size >= 0;
}

template <typename Add>
bool readRecords(StateReader &reader, Add add) {
    uint32_t count = 0;
    if (!reader.count(count, StateRecordSize))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        FoundFile file;
        if (!readRecord(reader, file))
            return false;
        add(std::move(file));
    }
    return true;
}

bool readVector(StateReader &reader, std::vector<FoundFile> &files) {
    return readRecords(reader, [&](FoundFile file) { files.push_back(std::move(file)); });
}

bool readTree(StateReader &reader, RecordTree &tree) {
    return readRecords(reader, [&](FoundFile file) {
        const int32_t index = file.index;
        tree.emplace(index, std::move(file));
    });
}

void appendRecords(std::string &out, const std::vector<FoundFile> &files) {
    putLe(out, files.size(), 4);
    for (const FoundFile &file : files)
        appendStateRecord(out, file);
}

void appendTree(std::string &out, const RecordTree &tree) {
    putLe(out, tree.size(), 4);
    for (const auto &[index, file] : tree)
        appendStateRecord(out, file);
}

void appendOffsets(std::string &out, const std::set<int64_t> &offsets) {
    putLe(out, offsets.size(), 4);
    for (int64_t offset : offsets)
        putLe(out, uint64_t(offset), 8);
}

bool readOffsets(StateReader &reader, std::set<int64_t> &offsets) {
    uint32_t count = 0;
    if (!reader.count(count, 8))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        int64_t offset = 0;
        reader.i64(offset);
        offsets.insert(offset);
    }
    return true;
}

void appendMfts(std::string &out, const std::vector<MftDescriptor> &mfts) {
    putLe(out, mfts.size(), 4);
    for (const MftDescriptor &mft : mfts) {
        putLe(out, uint64_t(mft.pointer), 8);
        putLe(out, mft.runs.size(), 4);
        for (const DataRun &extent : mft.runs) {
            putLe(out, uint64_t(extent.start), 8);
            putLe(out, uint64_t(extent.length), 8);
        }
    }
}

bool readMfts(StateReader &reader, std::vector<MftDescriptor> &mfts) {
    uint32_t count = 0;
    if (!reader.count(count, 12))
        return false;
    mfts.resize(count);
    for (MftDescriptor &mft : mfts) {
        uint32_t runs = 0;
        if (!reader.i64(mft.pointer) || !reader.count(runs, 16))
            return false;
        mft.runs.resize(runs);
        for (DataRun &extent : mft.runs) {
            reader.i64(extent.start);
            reader.i64(extent.length);
        }
    }
    return true;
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
    const std::string cut = text.substr(0, 0xFFFF);
    putLe(out, cut.size(), 2);
    out += cut;
}

void appendHfsVolumes(std::string &out, const std::vector<HfsVolume> &volumes) {
    putLe(out, volumes.size(), 4);
    for (const HfsVolume &volume : volumes) {
        putLe(out, uint64_t(volume.start), 8);
        putLe(out, uint64_t(volume.size), 8);
        putLe(out, volume.blockSize, 4);
        putLe(out, volume.hfsx ? 1 : 0, 4);
        putLe(out, volume.createDate, 4);
        out.append(reinterpret_cast<const char *>(volume.finderInfo.data()),
                   volume.finderInfo.size());
        putLe(out, volume.folders.size(), 4);
        for (const auto &[id, folder] : volume.folders)
            appendStateRecord(out, folder);
        appendRecords(out, volume.files);
    }
}

bool readHfsVolumes(StateReader &reader, std::vector<HfsVolume> &volumes) {
    uint32_t count = 0;
    if (!reader.count(count, 64))
        return false;
    volumes.resize(count);
    for (HfsVolume &volume : volumes) {
        uint32_t hfsx = 0;
        const uint8_t *info = nullptr;
        if (!reader.i64(volume.start) || !reader.i64(volume.size) ||
            !reader.u32(volume.blockSize) || !reader.u32(hfsx) || !reader.u32(volume.createDate) ||
            !reader.take(volume.finderInfo.size(), info))
            return false;
        volume.hfsx = hfsx != 0;
        std::copy(info, info + volume.finderInfo.size(), volume.finderInfo.begin());
        const bool ok = readRecords(reader, [&](FoundFile file) {
            const int32_t id = file.index;
            volume.folders.emplace(id, std::move(file));
        });
        if (!ok || !readVector(reader, volume.files))
            return false;
    }
    return true;
}

void appendNtfsVolumes(std::string &out, const std::vector<NtfsVolume> &volumes) {
    putLe(out, volumes.size(), 4);
    for (const NtfsVolume &volume : volumes) {
        for (int64_t value :
             {volume.start, volume.size, volume.mftOffset, volume.mirrorOffset, volume.clusterSize})
            putLe(out, uint64_t(value), 8);
        putLe(out, volume.serial, 8);
        appendMfts(out, volume.mfts);
        appendTree(out, volume.records);
        putLe(out, volume.recycleIndex.size(), 4);
        for (const RecycleEntry &entry : volume.recycleIndex) {
            appendText(out, entry.suffix);
            appendText(out, entry.formerPath);
        }
        appendOffsets(out, volume.dataOffsets);
    }
}

bool readNtfsVolumes(StateReader &reader, std::vector<NtfsVolume> &volumes) {
    uint32_t count = 0;
    if (!reader.count(count, 64))
        return false;
    volumes.resize(count);
    for (NtfsVolume &volume : volumes) {
        int64_t serial = 0;
        uint32_t entries = 0;
        if (!reader.i64(volume.start) || !reader.i64(volume.size) ||
            !reader.i64(volume.mftOffset) || !reader.i64(volume.mirrorOffset) ||
            !reader.i64(volume.clusterSize) || !reader.i64(serial) ||
            !readMfts(reader, volume.mfts) || !readTree(reader, volume.records) ||
            !reader.count(entries, 4))
            return false;
        volume.serial = uint64_t(serial);
        volume.recycleIndex.resize(entries);
        for (RecycleEntry &entry : volume.recycleIndex) {
            if (!readText(reader, entry.suffix) || !readText(reader, entry.formerPath))
                return false;
        }
        if (volume.size <= 0 || volume.clusterSize <= 0 || !readOffsets(reader, volume.dataOffsets))
            return false;
    }
    return true;
}

void appendDangling(std::string &out, const DanglingMfts &dangling) {
    appendMfts(out, dangling.mfts);
    appendTree(out, dangling.folders);
    appendRecords(out, dangling.files);
    appendRecords(out, dangling.newFiles);
    appendOffsets(out, dangling.claimed);
}

bool readDangling(StateReader &reader, DanglingMfts &dangling) {
    return readMfts(reader, dangling.mfts) && readTree(reader, dangling.folders) &&
           readVector(reader, dangling.files) && readVector(reader, dangling.newFiles) &&
           readOffsets(reader, dangling.claimed);
}

void appendApfsContainers(std::string &out, const std::vector<ApfsContainer> &containers) {
    putLe(out, containers.size(), 4);
    for (const ApfsContainer &container : containers) {
        putLe(out, uint64_t(container.start), 8);
        putLe(out, container.blockSize, 4);
        putLe(out, uint64_t(container.blockCount), 8);
        putLe(out, uint64_t(container.end), 8);
        appendTree(out, container.folders);
        appendRecords(out, container.files);
        appendOffsets(out, container.extents);
        appendOffsets(out, container.parsedNodes);
        appendOffsets(out, container.orphanNodes);
    }
}

bool readApfsContainers(StateReader &reader, std::vector<ApfsContainer> &containers) {
    uint32_t count = 0;
    if (!reader.count(count, 48))
        return false;
    containers.resize(count);
    for (ApfsContainer &container : containers) {
        if (!reader.i64(container.start) || !reader.u32(container.blockSize) ||
            !reader.i64(container.blockCount) || !reader.i64(container.end) ||
            !readTree(reader, container.folders) || !readVector(reader, container.files) ||
            !readOffsets(reader, container.extents) ||
            !readOffsets(reader, container.parsedNodes) ||
            !readOffsets(reader, container.orphanNodes) || container.blockSize == 0 ||
            container.blockCount <= 0)
            return false;
    }
    return true;
}

bool readLists(StateReader &reader, SavedState &state, std::string &error) {
    FsRecords &fs = state.fs;
    const bool ok =
        readHfsVolumes(reader, fs.hfsVolumes) && readNtfsVolumes(reader, fs.ntfsVolumes) &&
        readVector(reader, state.signatureFiles) && readDangling(reader, fs.dangling) &&
        readVector(reader, fs.fatFiles) && readApfsContainers(reader, fs.apfsContainers);
    if (!ok)
        error = "found-file lists are cut short or out of range";
    return ok;
}

bool readDetectorProgress(StateReader &reader, SavedState &state, std::string &error) {
    uint32_t hits = 0, total = 0, slots = 0;
    if (!reader.u32(hits) || !reader.u32(total) || !reader.u32(slots) ||
        slots > reader.remaining() / 12) {
        error = "detector state cut short";
        return false;
    }
    state.hitCount = static_cast<int32_t>(hits);
    state.totalFound = static_cast<int32_t>(total);
    state.detectors.resize(slots);
    for (DetectorProgress &detector : state.detectors) {
        const uint8_t *p;
        uint32_t types = 0;
        if (!reader.take(8, p) || !reader.u32(types) || types > reader.remaining() / 4) {
            error = "detector state cut short";
            return false;
        }
        detector.skipUntil = static_cast<int64_t>(le64(p));
        detector.counters.resize(types);
        for (int32_t &counter : detector.counters) {
            uint32_t value = 0;
            reader.u32(value);
            counter = static_cast<int32_t>(value);
        }
    }
    return true;
}

void appendDetectorProgress(std::string &out, const RunState &run) {
    putLe(out, uint32_t(run.hitCount), 4);
    putLe(out, uint32_t(run.totalFound), 4);
    putLe(out, run.detectors.size(), 4);
    for (const DetectorSlot &slot : run.detectors) {
        putLe(out, uint64_t(slot.skipUntil), 8);
        putLe(out, slot.counters.size(), 4);
        for (int32_t counter : slot.counters)
            putLe(out, uint32_t(counter), 4);
    }
}

bool readTrailer(StateReader &reader, SavedState &state, std::string &error) {
    const uint8_t *p;
    const bool ok =
        reader.take(TrailerMagicSize, p) &&
        std::string(reinterpret_cast<const char *>(p), TrailerMagicSize) == TrailerMagic &&
        readText(reader, state.device) && reader.take(8, p);
    if (!ok) {
        error = "device identity missing";
        return false;
    }
    state.deviceSize = static_cast<int64_t>(le64(p));
    uint32_t sMode = 0, pattern = 0, blocks = 0, spots = 0;
    if (!readText(reader, state.searchText) || !reader.u32(sMode) || !reader.u32(pattern) ||
        !reader.u32(blocks) || !reader.u32(spots)) {
        error = "search text or smart-scan parameters cut short";
        return false;
    }
    const char *problem =
        setSmartParams(state.smart, int32_t(sMode), pattern, 0, 0, int32_t(blocks), int32_t(spots));
    if (*problem) {
        error = problem;
        return false;
    }
    return readDetectorProgress(reader, state, error);
}

bool checkHeader(const SavedState &state, std::string &error) {
    if (!isScanningMode(state.mode))
        error = "saved mode " + std::to_string(state.mode) + " is not a scan";
    else if (state.currentOffset < 0 || state.currentOffset % 512 != 0)
        error = "saved offset " + std::to_string(state.currentOffset) + " is not a sector";
    else if (state.progressBase < 0 || state.progressBase > 980)
        error = "saved progress base out of range";
    return error.empty();
}

} // namespace

bool writeSavedState(const RunState &run, const std::string &path, std::string &error) {
    std::string out = deviceHeader(run.devicePath);
    putLe(out, uint32_t(run.mode), 4);
    putLe(out, uint64_t(run.currentOffset), 8);
    putLe(out, uint32_t(run.progressBase), 4);
    appendHfsVolumes(out, run.fs.hfsVolumes);
    appendNtfsVolumes(out, run.fs.ntfsVolumes);
    putLe(out, run.signatureFiles.size(), 4);
    for (const auto &[pointer, file] : run.signatureFiles)
        appendStateRecord(out, file);
    appendDangling(out, run.fs.dangling);
    appendRecords(out, run.fs.fatFiles);
    appendApfsContainers(out, run.fs.apfsContainers);
    out += TrailerMagic;
    appendText(out, run.devicePath);
    putLe(out, uint64_t(run.device.size()), 8);
    appendText(out, run.searchText);
    putLe(out, uint32_t(run.smart.sMode), 4);
    putLe(out, run.smart.sPattern, 4);
    putLe(out, uint32_t(run.smart.blockCount), 4);
    putLe(out, uint32_t(run.smart.spotCount), 4);
    appendDetectorProgress(out, run);

    const std::string temporary = path + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    bool ok = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    ok = file && std::fclose(file) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        error = "cannot write " + path;
    }
    return ok;
}

std::optional<SavedState> readSavedState(const std::string &path, const std::string &device,
                                         int64_t deviceSize, std::string &error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    const std::string data((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    StateReader reader(data);
    const uint8_t *p;
    if (!reader.take(HeaderSize, p)) {
        error = path + " is too short";
        return std::nullopt;
    }
    SavedState state;
    state.mode = static_cast<int32_t>(le32(p + 32));
    state.currentOffset = static_cast<int64_t>(le64(p + 36));
    state.progressBase = static_cast<int32_t>(le32(p + 44));
    const bool complete = checkHeader(state, error) && readLists(reader, state, error) &&
                          readTrailer(reader, state, error);
    if (!complete)
        return std::nullopt;
    if (std::string(reinterpret_cast<const char *>(p), 32) != deviceHeader(device) ||
        state.device != device || state.deviceSize != deviceSize) {
        error = "saved state belongs to another device (" + state.device + ")";
        return std::nullopt;
    }
    return state;
}

bool savedStateFits(const SavedState &state, const RunState &run) {
    if (state.detectors.size() != run.detectors.size())
        return false;
    for (std::size_t i = 0; i < run.detectors.size(); ++i) {
        if (state.detectors[i].counters.size() != run.detectors[i].detector->types.size())
            return false;
    }
    return true;
}

void restoreSavedState(RunState &run, SavedState state) {
    run.mode = state.mode;
    run.currentOffset = state.currentOffset;
    run.progressBase = state.progressBase;
    run.searchText = std::move(state.searchText);
    run.smart = state.smart;
    run.hitCount = state.hitCount;
    run.totalFound = state.totalFound;
    for (std::size_t i = 0; i < run.detectors.size(); ++i) {
        run.detectors[i].skipUntil = state.detectors[i].skipUntil;
        run.detectors[i].counters = std::move(state.detectors[i].counters);
    }
    run.fs = std::move(state.fs);
    for (FoundFile &file : state.signatureFiles) {
        const int64_t pointer = file.pointer;
        run.signatureFiles.emplace(pointer, std::move(file));
    }
}

} // namespace qzr
