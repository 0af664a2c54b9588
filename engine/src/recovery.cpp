/*
 * Copies found files off the scanned device into output files, for single-file, appended-chunk and
 * list-driven jobs. copyFile asks each file-system row in turn for the file's extents, falls back
 * to a raw range from the pointer, opens the output, then streams the extents through a reused 4
 * MiB buffer, retrying failed reads sector by sector. recoveryBatch parses the whole list first,
 * then copies entry by entry, reporting progress in thousandths and stopping early only when the
 * device disappears.
 */
#include "recovery.h"

#include "bytes.h"
#include "filesystem.h"
#include "runstate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace qzr {

namespace {

// Bytes read and written per step; writeExtents sizes the reused buffer to this.
constexpr int64_t CopyPiece = 4 * 1024 * 1024;
// Largest list read; bytes past 32 MiB are ignored, so records beyond them read as a cut list.
constexpr std::size_t MaxListBytes = 32 * 1024 * 1024;
constexpr int MaxPathLength = 259;

enum class Read { Ok, Lost };

// Reads one piece; when the piece as a whole fails, reads it again sector by
// sector so that one bad sector costs 512 zero bytes, not 4 MiB.
Read readPiece(RunState &run, int64_t at, int64_t length, uint8_t *buffer) {
    if (run.device.seek(at) && run.device.read(buffer, length, run.log) >= 0)
        return Read::Ok;
    // A vanished device cannot be retried sector by sector, so the copy is abandoned at once.
    if (run.device.isGone())
        return Read::Lost;
    for (int64_t done = 0; done < length; done += Device::SectorSize) {
        if (run.device.seek(at + done) && run.device.read(buffer + done, 512, run.log) >= 0)
            continue;
        if (run.device.isGone())
            return Read::Lost;
        // An unreadable sector becomes zeros, so the output keeps its size and later bytes stay at
        // their offsets.
        std::memset(buffer + done, 0, 512);
    }
    return Read::Ok;
}

bool writeAll(int fd, const uint8_t *data, int64_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(length));
        // An interrupted write is retried; a zero return counts as failure, so the loop cannot
        // spin forever.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= written;
    }
    return true;
}

// Opens the output exactly at `path`: parent folders are made, a symbolic
// link in its place is not followed.
int openOutput(RunState &run, const CopyRequest &request) {
    const std::string &path = request.outputPath;
    if (path.empty() || path.find('\0') != std::string::npos) {
        run.log.error("copyFile :: invalid output path");
        return -1;
    }
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code error;
    // Files of a batch mostly share their folder: make each folder once.
    static std::filesystem::path lastParent;
    if (!parent.empty() && parent != lastParent)
        std::filesystem::create_directories(parent, error);
    // Only a successful creation is remembered, so a folder that failed is tried again for the
    // next file.
    if (!error)
        lastParent = parent;
    if (error) {
        run.log.error("copyFile :: %s: cannot create its folder (error: %d)", path.c_str(),
                      error.value());
        return -1;
    }
    // O_NOFOLLOW makes open fail if the final path part is a symbolic link; append keeps earlier
    // chunks, otherwise the file is emptied.
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (request.append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        run.log.error("copyFile :: cannot open %s (error: %d)", path.c_str(), errno);
    return fd;
}

// The file-system step before a raw copy: a file record of one of the table's
// file systems at the pointer.
bool fileSystemExtents(RunState &run, const CopyRequest &request, FileExtents &extents) {
    // The first row that recognises a record at the pointer wins, in table order; rows without an
    // extents function are passed over.
    for (const FileSystem *fs : fileSystems()) {
        if (fs->extents && fs->extents(run, request, extents))
            return true;
    }
    return false;
}

// The part of the request that exists on the device.
int64_t existingLength(RunState &run, const CopyRequest &request) {
    const int64_t start = request.pointer + request.offsetInFile;
    // For example, a 1000-byte device, start 900 and size 300 give 100; a start past the end gives
    // 0.
    const int64_t length = std::clamp<int64_t>(run.device.size() - start, 0, request.size);
    if (length < request.size)
        run.log.error("copyFile :: %s: only %lld of %lld bytes exist on the device",
                      request.outputPath.c_str(), (long long)length, (long long)request.size);
    return length;
}

// The raw copy: `size` bytes from `pointer` + `offsetInFile`.
FileExtents rawExtents(RunState &run, const CopyRequest &request) {
    FileExtents extents;
    // The run starts at the pointer and also covers the offset, because writeExtents drops
    // offsetInFile bytes from the front of the runs.
    extents.runs.push_back({request.pointer, request.offsetInFile + existingLength(run, request)});
    return extents;
}

CopyResult writeExtents(RunState &run, const CopyRequest &request, const FileExtents &extents,
                        int fd, std::vector<uint8_t> &buffer) {
    buffer.resize(CopyPiece);
    int64_t skip = request.offsetInFile;
    int64_t left = request.size;
    if (extents.isResident) {
        const int64_t size = int64_t(extents.resident.size());
        // Resident bytes come straight from the record: 100 resident bytes with offset 40 and size
        // 100 write bytes 40 to 99, 60 bytes.
        const int64_t from = std::min(skip, size);
        const int64_t length = std::min(left, size - from);
        return writeAll(fd, reinterpret_cast<const uint8_t *>(extents.resident.data()) + from,
                        length)
                   ? CopyResult::Copied
                   : CopyResult::OutputFailed;
    }
    for (const DataRun &extent : extents.runs) {
        // Each run first uses up what is left of the skip: with skip 5000 and runs of 4096 and
        // 8192, the first run is passed entirely and the second starts at 904.
        const int64_t from = std::min(skip, extent.length);
        skip -= from;
        for (int64_t done = from; done < extent.length && left > 0;) {
            // A piece stops at 4 MiB, at the run's end or at the bytes still owed, whichever comes
            // first.
            const int64_t piece = std::min({CopyPiece, extent.length - done, left});
            // A run with a negative start is a hole in the file and is written as zeros without
            // touching the device.
            if (extent.start < 0) {
                std::memset(buffer.data(), 0, std::size_t(piece));
            } else if (readPiece(run, extent.start + done, piece, buffer.data()) == Read::Lost) {
                run.log.error("copyFile :: the device is gone");
                return CopyResult::DeviceLost;
            }
            if (!writeAll(fd, buffer.data(), piece)) {
                run.log.error("copyFile :: cannot write %s (error: %d)", request.outputPath.c_str(),
                              errno);
                return CopyResult::OutputFailed;
            }
            done += piece;
            left -= piece;
        }
    }
    return CopyResult::Copied;
}

} // namespace

RecoveryList parseRecoveryList(std::string_view data, int64_t count) {
    RecoveryList list;
    const auto *p = reinterpret_cast<const uint8_t *>(data.data());
    std::size_t at = 0;
    for (int64_t k = 0; k < count; ++k) {
        // Each record needs at least its two-byte length; fewer bytes mean the list was cut, and
        // parsing stops, keeping the records read so far.
        if (data.size() - at < 2) {
            list.error = "the list ends after " + std::to_string(k) + " of " +
                         std::to_string(count) + " records";
            list.result = BatchBadPathLength;
            break;
        }
        const auto length = static_cast<int16_t>(le16(p + at));
        // The length must be 1..259 and the path plus its 24 bytes of numbers must fit in what
        // remains, checked by subtraction so nothing wraps.
        if (length <= 0 || length > MaxPathLength ||
            data.size() - at - 2 < std::size_t(length) + 24) {
            list.error =
                "record " + std::to_string(k) + ": path length " + std::to_string(length) +
                (length > 0 && length <= MaxPathLength ? " runs past the list" : " not in 1..259");
            list.result = BatchBadPathLength;
            break;
        }
        at += 2;
        RecoveryEntry entry;
        entry.path.assign(data.substr(at, std::size_t(length)));
        at += std::size_t(length);
        entry.pointer = static_cast<int64_t>(le64(p + at));
        entry.size = static_cast<int64_t>(le64(p + at + 8));
        entry.volumeStart = std::max<int64_t>(0, static_cast<int64_t>(le64(p + at + 16)));
        at += 24;
        list.entries.push_back(std::move(entry));
    }
    return list;
}

CopyResult copyFile(RunState &run, const CopyRequest &request, std::vector<uint8_t> &buffer) {
    FileExtents extents;
    if (!fileSystemExtents(run, request, extents))
        extents = rawExtents(run, request);
    const int fd = openOutput(run, request);
    if (fd < 0)
        return CopyResult::OutputFailed;
    CopyResult result = writeExtents(run, request, extents, fd, buffer);
    // A failing close can report a deferred write error, so it turns an otherwise successful copy
    // into an output failure; an earlier failure keeps its own result.
    if (::close(fd) != 0 && result == CopyResult::Copied) {
        run.log.error("copyFile :: cannot write %s (error: %d)", request.outputPath.c_str(), errno);
        result = CopyResult::OutputFailed;
    }
    // A fresh file that is incomplete must not pass for a recovered one.
    if (result != CopyResult::Copied && !request.append)
        ::unlink(request.outputPath.c_str());
    return result;
}

CopyResult recoverFile(RunState &run, const CopyRequest &request) {
    reportProgress(run, 0);
    run.log.info("Recovering %s, pointer: %lld, size: %lld", request.outputPath.c_str(),
                 (long long)request.pointer, (long long)request.size);
    std::vector<uint8_t> buffer;
    const CopyResult result = copyFile(run, request, buffer);
    reportProgress(run, 1000);
    return result;
}

BatchOutcome recoveryBatch(RunState &run, const std::string &listPath, int64_t count) {
    BatchOutcome outcome;
    reportProgress(run, 0);
    std::ifstream file(listPath, std::ios::binary);
    if (!file) {
        run.log.error("recoveryBatch :: cannot open %s", listPath.c_str());
        outcome.result = BatchListUnreadable;
        return outcome;
    }
    std::string data(MaxListBytes, '\0');
    file.read(data.data(), std::streamsize(data.size()));
    data.resize(std::size_t(file.gcount()));
    const RecoveryList list = parseRecoveryList(data, count);
    // A parse error becomes the batch result, but the records parsed before it are still copied.
    outcome.result = list.result;

    std::vector<uint8_t> buffer;
    for (std::size_t k = 0; k < list.entries.size(); ++k) {
        const RecoveryEntry &entry = list.entries[k];
        // Entries outside the scanned range or with no size are logged and skipped; the batch goes
        // on, but its result becomes BatchOutOfRange.
        if (entry.pointer < 0 || entry.pointer >= run.scanEnd || entry.size <= 0) {
            run.log.error("recoveryBatch :: %s: pointer %lld, size %lld outside the device",
                          entry.path.c_str(), (long long)entry.pointer, (long long)entry.size);
            outcome.result = BatchOutOfRange;
        } else {
            run.log.info("Recovering %s, pointer: %lld, size: %lld", entry.path.c_str(),
                         (long long)entry.pointer, (long long)entry.size);
            const CopyResult copied = copyFile(
                run,
                CopyRequest{entry.path, entry.pointer, entry.size, 0, false, entry.volumeStart},
                buffer);
            outcome.outputFailed |= copied == CopyResult::OutputFailed;
            if (copied == CopyResult::DeviceLost) {
                outcome.deviceLost = true;
                return outcome;
            }
        }
        // Progress is in thousandths, rounded down to a multiple of 4: entry 1 of 3 gives 1000 / 3
        // = 333, then 332.
        reportProgress(run, int32_t((int64_t(k) + 1) * 1000 / count / 4 * 4));
    }
    // The parse error is logged after the copies, so it follows the per-entry lines in the log.
    if (!list.error.empty())
        run.log.error("recoveryBatch :: %s", list.error.c_str());
    reportProgress(run, 1000);
    return outcome;
}

} // namespace qzr
