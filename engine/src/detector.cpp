/*
 * Runs the registered detectors over the scan. addDetectors builds one slot per detector, and
 * initDetectors must then run before any position is offered, because it makes each detector's
 * state and sizes the per-type counters that reportFound indexes. offerSector hands each position
 * to every detector, which call insideOwnFile and reportFound; the latter records carved files in
 * run.signatureFiles. finishDetectors runs after the scan, and detectorProgress and
 * restoreDetectorProgress carry skipUntil and the counters across a probe.
 */
#include "detector.h"

#include "filesystem.h"
#include "runstate.h"

#include <cstdio>

namespace qzr {

void addDetectors(RunState &run, const DetectorList &list) {
    // Old slots and the states they own are dropped, so registering again does not duplicate
    // detectors.
    run.detectors.clear();
    for (const Detector *detector : list) {
        DetectorSlot slot;
        slot.detector = detector;
        run.detectors.push_back(std::move(slot));
    }
}

std::vector<DetectorProgress> detectorProgress(const RunState &run) {
    std::vector<DetectorProgress> progress;
    for (const DetectorSlot &slot : run.detectors)
        progress.push_back({slot.skipUntil, slot.counters});
    return progress;
}

void restoreDetectorProgress(RunState &run, std::vector<DetectorProgress> progress) {
    for (std::size_t i = 0; i < run.detectors.size(); ++i) {
        // Entries are matched by position, so progress must come from the same registration order
        // and hold at least as many entries as there are slots.
        run.detectors[i].skipUntil = progress[i].skipUntil;
        run.detectors[i].counters = std::move(progress[i].counters);
    }
}

void initDetectors(RunState &run) {
    int32_t nextType = 0;
    for (DetectorSlot &slot : run.detectors) {
        const Detector &detector = *slot.detector;
        slot.state = detector.makeState ? detector.makeState() : nullptr;
        // Type numbers run on across detectors: with 1, 3 and 2 types the slots get firstType 0, 1
        // and 4.
        slot.firstType = nextType;
        slot.skipUntil = 0;
        slot.counters.assign(detector.types.size(), 0);
        for (const FileType &type : detector.types)
            run.log.info("Initializing %s", type.name);
        nextType += static_cast<int32_t>(detector.types.size());
    }
}

void finishDetectors(RunState &run) {
    for (DetectorSlot &slot : run.detectors) {
        if (slot.detector->finish)
            slot.detector->finish(run, slot);
        for (std::size_t i = 0; i < slot.counters.size(); ++i) {
            if (slot.counters[i] > 0)
                run.log.info("Total %s files found: %d", slot.detector->types[i].name,
                             slot.counters[i]);
        }
    }
}

bool offerSector(RunState &run, const Sector &sector) {
    // insideFile starts each position cleared; insideOwnFile sets it when a detector is still
    // inside its last file.
    run.insideFile = false;
    bool hit = false;
    for (DetectorSlot &slot : run.detectors) {
        // Every detector sees the position even after another has hit, and hitCount grows once per
        // hitting detector.
        if (slot.detector->detect(run, slot, sector) != 0) {
            ++run.hitCount;
            hit = true;
        }
    }
    return hit;
}

bool insideOwnFile(RunState &run, DetectorSlot &slot) {
    // skipUntil is an end offset, so the position equal to it is already outside: with skipUntil
    // 4096, offset 3584 is inside and 4096 is not.
    if (run.currentOffset >= slot.skipUntil)
        return false;
    run.insideFile = true;
    return true;
}

namespace {

// Whether the records of a file system already describe a file starting at
// `offset`.
bool describedByFileSystem(const RunState &run, int64_t offset) {
    for (const FileSystem *fs : fileSystems()) {
        if (fs->describes && fs->describes(run.fs, offset))
            return true;
    }
    return false;
}

} // namespace

void reportFound(RunState &run, DetectorSlot &slot, FoundFile file, int typeIndex, bool withName) {
    // During a probe, or when a file-system record already starts a file at this pointer, nothing
    // is stored and the counter does not move, so names stay consecutive.
    if (run.probing || describedByFileSystem(run, file.pointer))
        return;
    const FileType &type = slot.detector->types[std::size_t(typeIndex)];
    // A carved file has no file-system metadata, so these fields are cleared and it is marked
    // deleted whatever the caller set.
    file.dataOffset = file.volumeStart = 0;
    file.created = file.modified = file.accessed = 0;
    file.index = file.parent = 0;
    file.reserved = 0;
    file.deleted = 1;
    file.isDirectory = file.pathDone = false;
    int32_t &counter = slot.counters[std::size_t(typeIndex)];
    if (withName) {
        char name[FoundFile::MaxNameBytes + 1];
        // The counter is read before it is incremented, so the first BMP is FileBMP-0000.bmp;
        // snprintf cuts longer names to the buffer.
        std::snprintf(name, sizeof name, "File%s-%04d.%s", type.name, counter, type.extension);
        file.setName(name);
    }
    run.log.info("%s file found (Pointer: %lld, Size: %lld)", type.name, (long long)file.pointer,
                 (long long)file.size);
    run.signatureFiles.emplace(file.pointer, std::move(file));
    ++run.totalFound;
    ++counter;
}

} // namespace qzr
