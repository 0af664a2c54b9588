/*
 * Saves a stopped scan's RunState to qzr.stt and reads it back for a resumed run. writeSavedState
 * builds the whole image in memory in one fixed field order and replaces the file through a
 * temporary. readSavedState parses the file in that same order and checks the header first, then
 * the lists, then the trailer, and only then the device. savedStateFits and restoreSavedState come
 * after a successful read: the first confirms that the detectors registered now match the saved
 * ones, and the second moves the parsed state into the run.
 */
#include "savedstate.h"

#include "bytes.h"
#include "runmode.h"
#include "runstate.h"
#include "statefile.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace qzr {

namespace {

// Header: device (32), mode (4), currentOffset (8), progressBase (4). Then the
// lists in the order of StateList, each an int32 count and its entries: the
// signature-found files and the sections of the file-system table's rows.
// Found files are 340-byte records. A trailer names the device in full with
// its size, since 32 bytes cannot tell two long image paths apart, keeps the
// search text of a forensic search, the smart-scan parameters, and each
// detector's skip offset and per-type counters.
constexpr std::size_t HeaderSize = 48;
constexpr char TrailerMagic[] = "QZRIDENT";
// The trailing NUL is left out. `out += TrailerMagic` also appends the letters without it, so
// reader and writer agree.
constexpr std::size_t TrailerMagicSize = sizeof TrailerMagic - 1;

bool readLists(StateReader &reader, SavedState &state, std::string &error) {
    for (int i = 0; i < int(StateList::End); ++i) {
        const StateList list = StateList(i);
        // The order of the lists must match appendLists exactly. Signature files are read as
        // records, and every other list is loaded by its section into state.fs.
        const bool ok = list == StateList::SignatureFiles
                            ? readRecords(reader, state.signatureFiles)
                            : stateSection(list)->load(reader, state.fs);
        if (!ok) {
            error = "found-file lists are cut short or out of range";
            return false;
        }
    }
    return true;
}

void appendLists(std::string &out, const RunState &run) {
    for (int i = 0; i < int(StateList::End); ++i) {
        const StateList list = StateList(i);
        if (list != StateList::SignatureFiles) {
            stateSection(list)->save(run.fs, out);
            continue;
        }
        // The count is a 4-byte little-endian value, followed by the records in the map's
        // iteration order.
        putLe(out, run.signatureFiles.size(), 4);
        for (const auto &[pointer, file] : run.signatureFiles)
            appendStateRecord(out, file);
    }
}

bool readDetectorProgress(StateReader &reader, SavedState &state, std::string &error) {
    uint32_t hits = 0, total = 0, slots = 0;
    // Each slot needs at least 12 bytes (an 8-byte skip offset and a 4-byte count), so this bound
    // stops a corrupt count from forcing a huge resize. With 100 bytes left, at most 8 slots are
    // accepted.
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
        // Each counter takes 4 bytes, so after this bound the reads below cannot run out, and
        // their results are not checked.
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
    // Only scanning modes can resume. The offset must lie on a 512-byte boundary (1,048,576
    // passes, 1,000 fails), and the base must stay within the 0..980 range that scanProgress uses.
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
    // The first 32 bytes are the device header, so mode, offset and base land at bytes 32, 36 and
    // 44, where readSavedState looks for them.
    std::string out = deviceHeader(run.devicePath);
    putLe(out, uint32_t(run.mode), 4);
    putLe(out, uint64_t(run.currentOffset), 8);
    putLe(out, uint32_t(run.progressBase), 4);
    appendLists(out, run);
    out += TrailerMagic;
    appendText(out, run.devicePath);
    putLe(out, uint64_t(run.device.size()), 8);
    appendText(out, run.searchText);
    putLe(out, uint32_t(run.smart.sMode), 4);
    putLe(out, run.smart.sPattern, 4);
    putLe(out, uint32_t(run.smart.blockCount), 4);
    putLe(out, uint32_t(run.smart.spotCount), 4);
    appendDetectorProgress(out, run);

    // Writing to a temporary file and renaming it means a failed write leaves any earlier qzr.stt
    // untouched.
    const std::string temporary = path + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    bool ok = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose still runs after a failed fwrite, so the handle is never leaked.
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
    // Short-circuiting stops at the first failure, so `error` holds only that first reason.
    const bool complete = checkHeader(state, error) && readLists(reader, state, error) &&
                          readTrailer(reader, state, error);
    if (!complete)
        return std::nullopt;
    // The device is checked only after a complete parse, against the 32-byte header, the full
    // argument and the size. This catches long image paths that share a 32-byte header.
    if (std::string(reinterpret_cast<const char *>(p), 32) != deviceHeader(device) ||
        state.device != device || state.deviceSize != deviceSize) {
        error = "saved state belongs to another device (" + state.device + ")";
        return std::nullopt;
    }
    return state;
}

bool savedStateFits(const SavedState &state, const RunState &run) {
    // Both the number of slots and each slot's counter count must match the registered detectors.
    // Otherwise the restored progress would pair counters with the wrong detector or type.
    if (state.detectors.size() != run.detectors.size())
        return false;
    for (std::size_t i = 0; i < run.detectors.size(); ++i) {
        if (state.detectors[i].counters.size() != run.detectors[i].detector->types.size())
            return false;
    }
    return true;
}

// `state` is taken by value, so its strings and vectors are moved into the run rather than copied.
void restoreSavedState(RunState &run, SavedState state) {
    run.mode = state.mode;
    run.currentOffset = state.currentOffset;
    run.progressBase = state.progressBase;
    run.searchText = std::move(state.searchText);
    run.smart = state.smart;
    run.hitCount = state.hitCount;
    run.totalFound = state.totalFound;
    restoreDetectorProgress(run, std::move(state.detectors));
    run.fs = std::move(state.fs);
    // The flat list of saved files is keyed again by each file's pointer.
    for (FoundFile &file : state.signatureFiles) {
        const int64_t pointer = file.pointer;
        run.signatureFiles.emplace(pointer, std::move(file));
    }
}

} // namespace qzr
