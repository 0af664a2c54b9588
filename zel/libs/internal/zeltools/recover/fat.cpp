/*
 * Lists the live and deleted files of a FAT16 or FAT32 volume and copies their data back. loadData
 * must run first, because it fills m_boot and the in-memory table m_table that every later step
 * reads. scan walks folders depth-first from the root, using m_pending as a stack and m_visited so
 * that each cluster is read as a folder at most once; report adds each accepted file to files()
 * and emits fileFound. recoverFile and extract both go through copyData, which turns a file's
 * first cluster and size into extents with dataExtents and reads them with readClusters.
 */
#include "fat.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 UnixEpochJulianDay = 2440588;
constexpr qint64 MsecsPerDay = 86400000;

} // namespace

FAT::FAT(std::unique_ptr<EngineControl> engine, QObject *parent, DevicePlatform &platform)
    : ZelScan(std::move(engine), parent, platform) {}

FAT::~FAT() {
    // The scan's thread runs this class's overrides on its members: end it
    // while both are still whole.
    ZelTask::stop(true);
}

bool FAT::read(qint64 offset, qint64 size, void *into) {
    auto *bytes = static_cast<char *>(into);
    // DeviceIO reads at most 4 GiB at once.
    for (qint64 done = 0; done < size; done += ChunkSize) {
        // The size is split into pieces of at most ChunkSize, each read at its own offset. The
        // first failing piece ends the read and leaves the rest of `into` as it was.
        const qint64 piece = std::min(ChunkSize, size - done);
        if (!device().read(bytes + done, quint32(piece), offset + done))
            return false;
    }
    return true;
}

bool FAT::loadData() {
    if (!readBootSector([this](const uint8_t *sector, std::string *reason) {
            return fat::parseBootSector(sector, m_boot, reason);
        }))
        return false;
    // Adapts this class's chunked read to the callback type that fat::loadTable takes.
    const fat::ReadAt readAt = [this](int64_t offset, int64_t size, uint8_t *into) {
        return read(offset, size, into);
    };
    if (!fat::loadTable(m_boot, readAt, m_table)) {
        qWarning("FAT::loadData Unable to read the FAT");
        return false;
    }
    qDebug("FAT::loadData FAT%d, %u clusters of %lld bytes", m_boot.fat32 ? 32 : 16,
           m_boot.clusterCount, (long long)m_boot.clusterSize);
    return true;
}

// DOS times are local time. The zone's offset is looked up once per hour of
// the calendar: a lookup for each of a volume's times would take most of a
// scan's time.
qint64 FAT::msecsOf(const fat::DosTime &time) {
    if (!time.isSet())
        return 0;
    const QDate date(time.year, time.month, time.day);
    // The cache key counts hours from the start of the Julian day count, so each local calendar
    // hour gets one entry.
    const qint64 hour = date.toJulianDay() * 24 + time.hour;
    auto offset = m_zoneOffsets.constFind(hour);
    if (offset == m_zoneOffsets.cend())
        offset = m_zoneOffsets.insert(
            hour, qint64(QDateTime(date, QTime(time.hour, 0)).offsetFromUtc()) * 1000);
    const qint64 clock = ((time.hour * 60 + time.minute) * 60 + time.second) * qint64(1000);
    // For example, 01:00:00 on Julian day 2440588 in a zone one hour ahead of UTC gives 0 days, a
    // clock of 3600000 ms and an offset of 3600000 ms, so the result is 0.
    return (date.toJulianDay() - UnixEpochJulianDay) * MsecsPerDay + clock + time.millisecond -
           *offset;
}

// The entry's creation, modification and access times; false when one is
// set but invalid.
bool FAT::entryTimes(const fat::DirEntry &entry, qint64 times[3]) {
    fat::DosTime created, modified, accessed;
    // Access times carry only a date and modification times carry no hundredths; `times` is
    // written only when all three decode.
    if (!fat::decodeDosTime(entry.createdDate, entry.createdTime, entry.createdHundredths,
                            created) ||
        !fat::decodeDosTime(entry.modifiedDate, entry.modifiedTime, 0, modified) ||
        !fat::decodeDosTime(entry.accessedDate, 0, 0, accessed))
        return false;
    times[0] = msecsOf(created);
    times[1] = msecsOf(modified);
    times[2] = msecsOf(accessed);
    return true;
}

bool FAT::visit(quint32 cluster) {
    // m_visited holds clusterCount + 2 flags, so `cluster` must be below that. The call gives true
    // the first time and false after.
    if (m_visited[cluster])
        return false;
    m_visited[cluster] = true;
    return true;
}

void FAT::scan() {
    if (!files())
        return;
    // The vector is resized and cleared on every scan; the two extra flags let FAT cluster
    // numbers, which start at 2, index it directly.
    m_visited.assign(std::size_t(m_boot.clusterCount) + 2, false);
    // The root is cluster 0 on FAT16, meaning the fixed root area, and its own chain's first
    // cluster on FAT32.
    m_pending = {Folder{{}, m_boot.fat32 ? m_boot.rootCluster : 0, false, 0}};
    m_foldersRead = 0;
    int done = 0;
    QByteArray bytes;
    while (!m_pending.isEmpty()) {
        waitWhilePaused();
        if (!isActive())
            return;
        // takeLast makes m_pending a stack, so the last folder queued is read next: the walk is
        // depth-first.
        const Folder folder = m_pending.takeLast();
        if (readFolder(folder, bytes)) {
            ++m_foldersRead;
            walkEntries(folder, bytes);
        }
        ++done;
        // Progress is folders done over done plus pending and is never lowered: 3 done with 1
        // pending gives 0.75, even if more folders turn up later.
        setProgress(std::max(progress(), float(done) / float(done + m_pending.size())));
    }
    if (m_foldersRead == 0)
        setResult(ResultNothingRead);
    setProgress(1.0f);
    qDebug("FAT::scan Scan complete");
}

bool FAT::readFolder(const Folder &folder, QByteArray &bytes) {
    bytes.clear();
    if (folder.cluster == 0) {
        // The fixed root area has its own offset and size outside the cluster area.
        bytes.resize(m_boot.rootSize);
        if (read(m_boot.rootOffset, m_boot.rootSize, bytes.data()))
            return true;
        qWarning("FAT::readFolder Unable to read the root folder");
        setResult(ResultDataFailed);
        return false;
    }
    if (!folder.deleted)
        return readFolderChain(folder.cluster, bytes);
    // A deleted folder's chain was freed: its first cluster is all it has.
    if (!visit(folder.cluster))
        return false;
    bytes.resize(m_boot.clusterSize);
    if (readClusters(folder.cluster, 1, bytes.data()))
        return true;
    setResult(ResultDataFailed);
    return false;
}

bool FAT::readFolderChain(quint32 first, QByteArray &bytes) {
    const fat::Table table(m_boot, m_table.data(), m_table.size());
    // The chain is capped at one cluster more than MaxFolderSize holds.
    fat::Chain chain(table, m_boot, first, quint64(MaxFolderSize / m_boot.clusterSize) + 1);
    // A cluster met before in this scan ends the folder: folders never share one.
    std::vector<fat::Extent> extents;
    for (quint32 cluster = 0; chain.next(cluster) && visit(cluster);) {
        // Consecutive clusters merge into runs: 5, 6, 7, 10 give {5, 3} and {10, 1}, so each run
        // takes one read.
        if (!extents.empty() && extents.back().first + extents.back().count == cluster)
            ++extents.back().count;
        else
            extents.push_back({cluster, 1});
    }
    qint64 clusters = 0;
    for (const fat::Extent &extent : extents)
        clusters += extent.count;
    bytes.resize(clusters * m_boot.clusterSize);
    char *at = bytes.data();
    for (const fat::Extent &extent : extents) {
        // A failed run is still used, because readClusters zeroes its unreadable clusters; the
        // folder counts as read whenever it has any cluster.
        if (!readClusters(extent.first, extent.count, at))
            setResult(ResultDataFailed);
        at += qint64(extent.count) * m_boot.clusterSize;
    }
    return !bytes.isEmpty();
}

void FAT::walkEntries(const Folder &folder, const QByteArray &bytes) {
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    fat::LongName longName;
    quint32 previous = 0; // the cluster of the entry before, for the high-word guess
    for (qsizetype at = 0; at + qsizetype(fat::EntrySize) <= bytes.size(); at += fat::EntrySize) {
        const uint8_t *raw = data + at;
        const fat::DirEntry entry = fat::decodeEntry(raw);
        if (entry.kind == fat::DirEntry::EndOfFolder)
            return;
        if (entry.kind == fat::DirEntry::Piece) {
            longName.add(raw);
            continue;
        }
        QByteArray name;
        if (entry.kind == fat::DirEntry::File)
            name = QByteArray::fromStdString(longName.take(raw));
        // The buffer is cleared after every non-piece entry, so pieces never carry over to a later
        // entry.
        longName.clear();
        qint64 times[3];
        // Only File entries, which include folders, go on, and only when all their times decode.
        if (entry.kind != fat::DirEntry::File || !entryTimes(entry, times))
            continue;
        if (name.isEmpty())
            name = QByteArray::fromStdString(fat::shortName(raw));
        quint32 cluster = entry.cluster();
        if (entry.isDirectory) {
            // A folder in a deleted one was freed with it, whatever its entry says.
            const bool deleted = entry.deleted || folder.deleted;
            cluster = deleted ? deletedFolderCluster(entry) : cluster;
            // A folder is queued only if it has a data cluster, is below MaxDepth and has not been
            // read yet. Its path joins the parent's with '/', so children of the root get "/name".
            if (m_boot.isDataCluster(cluster) && folder.depth < MaxDepth && !m_visited[cluster])
                m_pending.append({folder.path + '/' + name, cluster, deleted, folder.depth + 1});
        } else {
            if (entry.deleted && fat::mayHaveLostHighWord(m_boot, entry))
                cluster = guessFileCluster(entry, folder.cluster, previous);
            // A file holds no more than the data clusters, and clusters only
            // when it has bytes.
            const bool fits = entry.size == 0 || (m_boot.isDataCluster(cluster) &&
                                                  entry.size <= quint64(m_boot.clusterCount) *
                                                                    quint64(m_boot.clusterSize));
            if (fits)
                report(folder, entry, cluster, name, times);
        }
        // Every entry with a data cluster, folder or file, becomes the reference for the next
        // guess.
        if (m_boot.isDataCluster(cluster))
            previous = cluster;
    }
}

// The smallest cluster with a high word from the folder's own on that is not
// below the entry before it; files of a folder are mostly written in order.
quint32 FAT::guessFileCluster(const fat::DirEntry &entry, quint32 folderCluster, quint32 previous) {
    const std::vector<quint32> candidates =
        fat::highWordCandidates(m_boot, entry.lowCluster, quint16(folderCluster >> 16));
    // Takes the first candidate, in the order highWordCandidates returns them, that is not below
    // `previous`. Otherwise it takes the first candidate, or the entry's own cluster when there
    // are none.
    const auto after = std::find_if(candidates.begin(), candidates.end(),
                                    [previous](quint32 cluster) { return cluster >= previous; });
    if (after != candidates.end())
        return *after;
    return candidates.empty() ? entry.cluster() : candidates.front();
}

quint32 FAT::deletedFolderCluster(const fat::DirEntry &entry) {
    if (!fat::mayHaveLostHighWord(m_boot, entry))
        return holdsDeletedFolder(entry.cluster()) ? entry.cluster() : 0;
    // The search starts from high word 0, and the first candidate that holds a deleted folder
    // wins; 0 means none did.
    for (quint32 cluster : fat::highWordCandidates(m_boot, entry.lowCluster, 0)) {
        if (holdsDeletedFolder(cluster))
            return cluster;
    }
    return 0;
}

// A free cluster, not read yet, that starts with a "." naming it: a cluster
// given to other data since holds no such entry.
bool FAT::holdsDeletedFolder(quint32 cluster) {
    const fat::Table table(m_boot, m_table.data(), m_table.size());
    // Only the cluster's first sector is read and checked.
    if (!m_boot.isDataCluster(cluster) || m_visited[cluster] || !table.isFree(cluster))
        return false;
    std::vector<uint8_t> sector(m_boot.bytesPerSector);
    return read(m_boot.clusterOffset(cluster), qint64(sector.size()), sector.data()) &&
           fat::dotNames(sector.data(), sector.size(), cluster);
}

void FAT::report(const Folder &folder, const fat::DirEntry &entry, quint32 cluster,
                 const QByteArray &name, const qint64 times[3]) {
    if (!passesFilter(name))
        return;
    // A file in a deleted folder counts as deleted even when its own entry is live.
    const bool deleted = entry.deleted || folder.deleted;
    auto *file = new FileDetail;
    // index holds the first cluster, or 0 for an empty file; dataExtents and copyData read from it
    // later.
    file->index = entry.size == 0 ? 0 : cluster;
    file->size = entry.size;
    file->created = times[0];
    file->modified = times[1];
    file->accessed = times[2];
    file->deleted = deleted ? 1 : 0;
    file->flags = quint8(integrity(cluster, entry.size, deleted));
    file->path = folder.path + '/' + name;
    files()->append(file);
    emit fileFound(file);
}

// 10 for a live file; for a deleted one the share of its clusters, counted
// on from its first, that the FAT still marks free.
int FAT::integrity(quint32 first, quint64 size, bool deleted) const {
    if (!deleted)
        return 10;
    // For example, a size of 10000 with 4096-byte clusters is 3 clusters; if 2 of them are free, 2
    // * 10 / 3 gives 6.
    const quint64 clusters = (size + quint64(m_boot.clusterSize) - 1) / quint64(m_boot.clusterSize);
    if (clusters == 0)
        return 0;
    const fat::Table table(m_boot, m_table.data(), m_table.size());
    quint64 free = 0;
    for (quint64 i = 0; i < clusters; ++i) {
        const quint64 cluster = quint64(first) + i;
        // Clusters past the last one, clusterCount + 1, are never counted as free but still count
        // toward the total, which lowers the score.
        if (cluster > quint64(m_boot.clusterCount) + 1)
            break;
        free += table.isFree(quint32(cluster)) ? 1 : 0;
    }
    return int(free * 10 / clusters);
}

std::vector<fat::Extent> FAT::dataExtents(const FileDetail &file, bool &complete) const {
    const quint64 clusters =
        (file.size + quint64(m_boot.clusterSize) - 1) / quint64(m_boot.clusterSize);
    const quint32 first = quint32(file.index);
    std::vector<fat::Extent> extents;
    if (clusters == 0 || !m_boot.isDataCluster(first)) {
        // An empty file is complete with no extents; a first cluster that is not a data cluster
        // gives no extents and is incomplete.
        complete = clusters == 0;
        return extents;
    }
    if (!file.deleted) {
        const fat::Table table(m_boot, m_table.data(), m_table.size());
        extents = fat::chainExtents(table, m_boot, first, clusters);
    } else {
        // A deleted file's chain is gone: its clusters are taken as consecutive.
        const quint64 left = quint64(m_boot.clusterCount) + 2 - first;
        // The run is clamped at the volume's end: with clusterCount 100, first 100 and 5 clusters,
        // left is 2, giving {100, 2} and an incomplete result.
        extents.push_back({first, quint32(std::min(clusters, left))});
    }
    quint64 covered = 0;
    for (const fat::Extent &extent : extents)
        covered += extent.count;
    complete = covered == clusters;
    return extents;
}

bool FAT::readClusters(quint32 first, quint32 count, char *into) {
    const qint64 size = qint64(count) * m_boot.clusterSize;
    // The whole run is tried in one read first.
    if (read(m_boot.clusterOffset(first), size, into))
        return true;
    // Cluster by cluster: only the unreadable ones are lost.
    bool whole = true;
    for (quint32 i = 0; i < count; ++i) {
        char *cluster = into + qint64(i) * m_boot.clusterSize;
        if (!read(m_boot.clusterOffset(first + i), m_boot.clusterSize, cluster)) {
            qWarning("FAT::readClusters Unable to read file data");
            std::memset(cluster, 0, std::size_t(m_boot.clusterSize));
            whole = false;
        }
    }
    // False when any cluster failed; the readable clusters keep their data.
    return whole;
}

int FAT::copyData(const FileDetail &file, const std::function<bool(const QByteArray &)> &write,
                  float share, qint64 length) {
    bool complete = false;
    const std::vector<fat::Extent> extents = dataExtents(file, complete);
    const qint64 size = std::min(length, qint64(file.size));
    // This is the number of clusters per buffer, at least 1 even when a cluster is larger than
    // ChunkSize.
    const qint64 perChunk = std::max<qint64>(1, ChunkSize / m_boot.clusterSize);
    QByteArray buffer(perChunk * m_boot.clusterSize, Qt::Uninitialized);
    bool whole = complete;
    qint64 written = 0;
    for (const fat::Extent &extent : extents) {
        for (quint32 done = 0; done < extent.count && written < size; done += quint32(perChunk)) {
            waitWhilePaused();
            // A stopped copy returns 0, the same value as success.
            if (!isActive())
                return 0;
            const quint32 count = quint32(std::min<qint64>(perChunk, extent.count - done));
            if (!readClusters(extent.first + done, count, buffer.data())) {
                // A read failure with the device gone ends the copy as FileSourceGone; otherwise
                // the zeroed clusters are written and the copy goes on.
                if (!deviceStillThere())
                    return FileSourceGone;
                whole = false;
            }
            // The last piece is cut to the file size, so the slack at the end of the cluster is
            // not written.
            const qint64 piece = std::min(qint64(count) * m_boot.clusterSize, size - written);
            if (!write(QByteArray::fromRawData(buffer.constData(), piece)))
                return FileNotWritten;
            written += piece;
            // Over a whole file, progress rises by `share`.
            setProgress(progress() + share * float(piece) / float(size));
        }
    }
    // What the clusters do not cover is written as zeros, so that the rest
    // of the file keeps its place.
    buffer.fill('\0');
    // For example, a deleted file of 3 clusters clamped to 2 gets its third cluster's bytes
    // written as zeros and ends with ResultDataFailed.
    while (written < size) {
        const qint64 piece = std::min<qint64>(buffer.size(), size - written);
        if (!write(QByteArray::fromRawData(buffer.constData(), piece)))
            return FileNotWritten;
        written += piece;
    }
    // Returns 0 only when the extents covered the file and every read succeeded.
    if (whole)
        return 0;
    setResult(ResultDataFailed);
    return ResultDataFailed;
}

int FAT::recoverFile(FileDetail *file, QFile &target, int total) {
    const auto write = [&target](const QByteArray &data) {
        if (target.write(data) == data.size())
            return true;
        qWarning("FAT::recoverFile Unable to write file data");
        return false;
    };
    // Each of `total` files advances progress by 1/total; a total below 1 is treated as 1.
    return copyData(*file, write, 1.0f / float(std::max(total, 1)), qint64(file->size));
}

void FAT::extract() {
    const FileDetail *file = previewFile();
    if (!file)
        return;
    const auto write = [this](const QByteArray &data) { return appendPreviewData(data); };
    // previewLength limits how many bytes are copied, and any nonzero status becomes the task's
    // result.
    const int status = copyData(*file, write, 1.0f, previewLength(qint64(file->size)));
    if (status != 0)
        setResult(status);
    setProgress(1.0f);
    qDebug("FAT::extract Extract complete");
}
