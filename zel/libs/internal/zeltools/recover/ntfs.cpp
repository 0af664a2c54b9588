/*
 * Scans an NTFS volume and copies files out of it. loadData must run first: it fills m_boot from
 * the boot sector, then m_mftRuns and m_mftSize from $MFT record 0, and every later read depends
 * on these. scan reads the $Bitmap record, then parses each user record through a cached 4 MiB
 * window of the $MFT. For each kept file it builds the folder path by walking up the parents and
 * maps Recycle Bin names back to their former paths. loadRecord and loadRecordDirectly fill
 * m_current and m_currentRuns, which makeFileDetail and copyData then read.
 */
#include "ntfs.h"

#include "recover/engineresults.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

// Record numbers inside the $MFT: 0 describes the $MFT itself, and 6 is the one scan reads as the
// cluster bitmap.
constexpr quint64 MftRecord = 0;
constexpr quint64 BitmapRecord = 6;
// The folder path given when a parent walk cannot reach the root; the folders collected so far are
// appended under it.
const QByteArray UnknownFolder = QByteArrayLiteral("/__unknown/");

// "$R" names the moved file and "$I" its companion record; these are the only "$" names loadRecord
// keeps.
bool isRecycleBinName(const QString &name) {
    return name.startsWith(QLatin1String("$R")) || name.startsWith(QLatin1String("$I"));
}

} // namespace

NTFS::NTFS(std::unique_ptr<EngineControl> engine, QObject *parent, DevicePlatform &platform)
    : ZelScan(std::move(engine), parent, platform) {}

NTFS::~NTFS() {
    // The scan's thread runs this class's overrides on its members: end it
    // while both are still whole.
    ZelTask::stop(true);
}

// The order matters: loadMft needs the cluster and record sizes that loadBootSector puts in
// m_boot.
bool NTFS::loadData() {
    return loadBootSector() && loadMft();
}

bool NTFS::loadBootSector() {
    // The lambda parses the sector it is given into m_boot; a false return leaves the $MFT
    // unloaded.
    if (!readBootSector([this](const uint8_t *sector, std::string *reason) {
            return ntfs::parseBootSector(sector, m_boot, reason);
        }))
        return false;
    qDebug("NTFS::loadBootSector ********** NTFS Boot Sector **********");
    qDebug("oemID: %s", m_boot.oemId.c_str());
    qDebug("bytesPerSector: %u", m_boot.bytesPerSector);
    qDebug("sectorsPerCluster: %u", m_boot.sectorsPerCluster);
    qDebug("mediaDescripter: %u", m_boot.mediaDescriptor);
    qDebug("sectorsPerTrack: %u", m_boot.sectorsPerTrack);
    qDebug("numberOfHeads: %u", m_boot.numberOfHeads);
    qDebug("hiddenSectors: %u", m_boot.hiddenSectors);
    qDebug("totalSectors: %llu", (unsigned long long)m_boot.totalSectors);
    qDebug("clusterNumberMFT: %llu", (unsigned long long)m_boot.mftCluster);
    qDebug("clusterNumberMFTMirror: %llu", (unsigned long long)m_boot.mirrorCluster);
    qDebug("clustersPerFileRecord: %d", m_boot.clustersPerFileRecord);
    qDebug("clustersPerIndexBuffer: %d", m_boot.clustersPerIndexBuffer);
    qDebug("volumeSerialNumber: %llu", (unsigned long long)m_boot.serial);
    qDebug("checksum: %u", m_boot.checksum);
    qDebug("**************************************");
    return true;
}

// Record 0 describes the $MFT itself: its runs lead to every other record.
bool NTFS::loadMft() {
    const qint64 recordSize = m_boot.recordSize;
    QByteArray bytes(recordSize, Qt::Uninitialized);
    ntfs::FileRecord record;
    // Record 0 is read at the $MFT's first cluster. It is rejected if it is resident, has no data,
    // or has a run that leaves the volume, because every other record is reached through those
    // runs.
    if (!device().read(bytes.data(), quint32(recordSize),
                       qint64(m_boot.mftCluster) * m_boot.clusterSize) ||
        !ntfs::parseFileRecord(reinterpret_cast<const uint8_t *>(bytes.constData()),
                               std::size_t(recordSize), record) ||
        !record.hasData || record.resident || !runsInsideVolume(record.runs)) {
        qWarning("NTFS::loadMft Unable to read the $MFT record");
        return false;
    }
    m_mftRuns = record.runs;
    // The size is capped at what the runs cover, so the record count never names records beyond
    // them. For example, a size of 10 MiB with runs covering 8 MiB gives 8 MiB.
    m_mftSize = std::min<qint64>(record.size, ntfs::clusterCount(record.runs) * m_boot.clusterSize);
    // A fragmented $MFT lists the rest of its runs in extension records.
    if (record.hasAttributeList()) {
        // addExtensions replaces record.runs with the full run list, so the bounds check is
        // repeated on the new list.
        if (!addExtensions(MftRecord, record) || !runsInsideVolume(record.runs))
            return false;
        m_mftRuns = record.runs;
        m_mftSize =
            std::min<qint64>(record.size, ntfs::clusterCount(record.runs) * m_boot.clusterSize);
    }
    // Drops any window cached from the previous runs.
    m_mftCache = Cache();
    // At least one whole record must fit.
    return m_mftSize >= recordSize;
}

// A negative lcn is sparse and has no clusters on disk. The test is written as a subtraction so
// that lcn + clusters cannot overflow. With clusterCount 1000 and lcn 990, up to 10 clusters pass
// and 11 fail.
bool NTFS::runsInsideVolume(const Runs &runs) const {
    return std::all_of(runs.begin(), runs.end(), [this](const ntfs::Run &run) {
        return run.lcn < 0 || run.clusters <= m_boot.clusterCount - run.lcn;
    });
}

// A file whose attributes do not fit one record lists them in an attribute
// list; its name and data runs may then lie in extension records.
bool NTFS::addExtensions(quint64 index, ntfs::FileRecord &record) {
    // The first callback reads a non-resident attribute list through its runs and needs all `size`
    // bytes. The second fetches an extension record by number.
    const ntfs::ExtensionReader reader{
        [this](const Runs &runs, int64_t size, std::string &bytes) {
            bytes.resize(std::size_t(size));
            // These runs come from the record being parsed, so they are checked before any read.
            return runsInsideVolume(runs) && readRuns(runs, size, bytes.data(), 0, size) == size;
        },
        [this](uint64_t number, std::vector<uint8_t> &bytes) {
            QByteArray record;
            if (!readRecord(number, record))
                return false;
            bytes.assign(record.cbegin(), record.cend());
            return true;
        }};
    return ntfs::addExtensions(index, record, reader);
}

bool NTFS::parseRecord(const char *bytes, quint64 index, NtfsRecordInfo &info, Runs &runs) {
    // Both outputs are cleared first, so a failed parse leaves no values from the previous record.
    info = NtfsRecordInfo();
    runs.clear();
    ntfs::FileRecord record;
    if (!ntfs::parseFileRecord(reinterpret_cast<const uint8_t *>(bytes),
                               std::size_t(m_boot.recordSize), record) ||
        record.baseRecord != 0)
        return false;
    if (record.hasAttributeList() && !addExtensions(index, record))
        return false;
    if (!runsInsideVolume(record.runs) ||
        (record.hasData && !record.resident && record.size > 0 && record.runs.empty()))
        return false;
    info.name = QString::fromStdU16String(record.fileName);
    info.created = record.created;
    info.modified = record.modified;
    info.accessed = record.accessed;
    info.size = record.size;
    info.validSize = record.validSize;
    info.index = index;
    info.parentIndex = record.parent;
    info.resident = record.resident;
    info.residentData = QByteArray::fromStdString(record.residentData);
    info.isDirectory = record.isDirectory;
    info.isDeleted = !record.inUse;
    runs = std::move(record.runs);
    return true;
}

bool NTFS::readRecord(quint64 index, QByteArray &bytes) {
    const qint64 recordSize = m_boot.recordSize;
    // With an 8 MiB $MFT and 1024-byte records there are 8192 records, so index 8192 and above
    // fails. This keeps the whole record inside m_mftSize.
    if (index >= quint64(m_mftSize / recordSize))
        return false;
    bytes.resize(recordSize);
    return readRuns(m_mftRuns, m_mftSize, bytes.data(), qint64(index) * recordSize, recordSize) ==
           recordSize;
}

bool NTFS::recordBytes(quint64 index, QByteArray &bytes) {
    const qint64 recordSize = m_boot.recordSize;
    // The cache is only read here, never refilled, so a parent walk does not move the scan's
    // window.
    if (index < quint64(m_mftSize / recordSize) &&
        m_mftCache.holds(qint64(index) * recordSize, recordSize)) {
        bytes = m_mftCache.data.mid(qint64(index) * recordSize - m_mftCache.start, recordSize);
        return true;
    }
    return readRecord(index, bytes);
}

bool NTFS::fillCache(Cache &cache, const Runs &runs, qint64 streamSize, qint64 offset) {
    // The window start is rounded down to a multiple of CacheSize. An offset of 5 MiB gives a
    // start of 4 MiB; in a 6 MiB stream that window is 2 MiB long.
    cache.start = offset / CacheSize * CacheSize;
    const qint64 length = std::min(CacheSize, streamSize - cache.start);
    cache.data.resize(CacheSize);
    // The length stays 0 unless the whole window was read, so holds() never serves partly read
    // bytes.
    cache.length =
        readRuns(runs, streamSize, cache.data.data(), cache.start, length) == length ? length : 0;
    return cache.length > 0;
}

qint64 NTFS::readRuns(const Runs &runs, qint64 validSize, char *buffer, qint64 offset,
                      qint64 count) {
    const qint64 clusterSize = m_boot.clusterSize;
    qint64 done = 0;
    qint64 runStart = 0; // the stream offset of the run at hand
    for (const ntfs::Run &run : runs) {
        if (done == count)
            break;
        const qint64 runBytes = run.clusters * clusterSize;
        const qint64 at = offset + done;
        // This run ends before the wanted offset; only its length is added to runStart.
        if (at >= runStart + runBytes) {
            runStart += runBytes;
            continue;
        }
        const qint64 inRun = at - runStart;
        // The piece is limited both by what is left of this run and by what is still wanted.
        const qint64 piece = std::min(runBytes - inRun, count - done);
        // Sparse runs and bytes beyond the valid data length read as zeros.
        const qint64 stored = run.lcn < 0 ? 0 : std::clamp(validSize - at, qint64(0), piece);
        if (stored > 0 &&
            !device().read(buffer + done, quint32(stored), run.lcn * clusterSize + inRun))
            return done;
        std::memset(buffer + done + stored, 0, std::size_t(piece - stored));
        done += piece;
        runStart += runBytes;
    }
    return done;
}

bool NTFS::loadRecord(quint64 index) {
    const qint64 recordSize = m_boot.recordSize;
    const qint64 offset = qint64(index) * recordSize;
    // This is cleared on every call, so scan warns only about unreadable records, not about
    // records that are skipped.
    m_mftReadFailed = false;
    if (index >= quint64(m_mftSize / recordSize)) {
        qWarning("NTFS::loadRecord MFT offset: %lld", offset);
        return false;
    }
    // When a window cannot be filled, its start is remembered in m_failedWindow. Later records in
    // that window skip the 4 MiB read and go straight to readRecord.
    const qint64 window = offset / CacheSize * CacheSize;
    QByteArray alone;
    const char *bytes = nullptr;
    if (m_mftCache.holds(offset, recordSize) ||
        (window != m_failedWindow && fillCache(m_mftCache, m_mftRuns, m_mftSize, offset))) {
        bytes = m_mftCache.data.constData() + (offset - m_mftCache.start);
    } else {
        // A window with an unreadable part: its records are read one by one.
        m_failedWindow = window;
        if (!readRecord(index, alone)) {
            qWarning("NTFS::loadRecord Extract MFT, offset: %lld", offset);
            m_mftReadFailed = true;
            return false;
        }
        bytes = alone.constData();
    }
    // Records without a name, and extension records, are not reported.
    if (!parseRecord(bytes, index, m_current, m_currentRuns) || m_current.name.isEmpty())
        return false;
    if (m_current.name.startsWith(QLatin1Char('$')) && !isRecycleBinName(m_current.name))
        return false; // a file of the file system
    // A resident "$I" record holds its file's former path. The path is stored under the name after
    // "$I" (for "$IAB12.txt" the key is "AB12.txt"), which matches the "$R" name that
    // applyRecyclePath looks up.
    if (m_current.name.startsWith(QLatin1String("$I")) && m_current.resident) {
        const QString former =
            QString::fromStdU16String(ntfs::recycleBinPath(m_current.residentData.toStdString()));
        m_current.originalPath = former.toUtf8().replace('\\', '/');
        if (!m_current.originalPath.isEmpty())
            m_recycle.insert(m_current.name.mid(2).toUtf8(), m_current.originalPath);
    }
    return true;
}

void NTFS::scan() {
    // Returns at once when files() gives no list to fill.
    if (!files())
        return;
    QByteArray bitmapRecord;
    NtfsRecordInfo bitmap;
    if (!readRecord(BitmapRecord, bitmapRecord) ||
        !parseRecord(bitmapRecord.constData(), BitmapRecord, bitmap, m_bitmapRuns) ||
        (bitmap.resident && bitmap.residentData.size() < bitmap.size)) {
        qWarning("NTFS::scan Unable to load bitmap");
        device().close();
        setResult(ResultRecordFailed);
        return;
    }
    m_bitmapSize = bitmap.size;
    m_bitmapCache = Cache();
    if (bitmap.resident) // a small volume's bitmap fits its record
        m_bitmapCache = {bitmap.residentData, 0, bitmap.size};
    m_recycle.clear();
    m_inRecycleBin.clear();
    m_folderPaths.clear();
    // -1 never equals a window start, which is always a multiple of CacheSize and at least 0.
    m_failedWindow = -1;
    const quint64 count = quint64(m_mftSize / m_boot.recordSize);
    for (quint64 index = FirstUserRecord; index < count; ++index) {
        // The wait comes before the isActive check, so a stop requested during a pause ends the
        // loop.
        waitWhilePaused();
        if (!isActive())
            break;
        if (!loadRecord(index)) {
            if (m_mftReadFailed)
                qWarning("NTFS::scan Unable to loadRecord %llu", (unsigned long long)index);
        } else if (m_current.name.startsWith(QLatin1String("$I"))) {
            // The former path of a Recycle Bin file or folder found before.
            m_inRecycleBin.removeIf([this](FileDetail *file) { return applyRecyclePath(file); });
        } else if (!m_current.isDirectory && passesFilter(m_current.name.toUtf8())) {
            m_current.usedPercent =
                m_current.isDeleted ? quint8(checkUsedClusters(m_currentRuns)) : 0;
            m_current.path = fullPath(m_current.parentIndex);
            FileDetail *file = makeFileDetail();
            if (file->path.contains("/$R") && !applyRecyclePath(file))
                m_inRecycleBin.append(file); // its "$I" companion may come later
            files()->append(file);
            emit fileFound(file);
        }
        setProgress(float(index + 1) / float(count));
    }
}

// Each bitmap bit marks one cluster, lowest bit first: cluster 13 is bit 5 of byte 1. The result
// is the share of set bits over all non-sparse clusters, rounded down (3 of 8 gives 37). It is 0
// when every run is sparse.
int NTFS::checkUsedClusters(const Runs &runs) {
    qint64 all = 0;
    qint64 used = 0;
    for (const ntfs::Run &run : runs) {
        if (run.lcn < 0)
            continue; // sparse: nothing on the disk to be reused
        for (qint64 cluster = run.lcn; cluster < run.lcn + run.clusters; ++cluster) {
            const qint64 byte = cluster / 8;
            if (byte >= m_bitmapSize ||
                (!m_bitmapCache.holds(byte, 1) &&
                 !fillCache(m_bitmapCache, m_bitmapRuns, m_bitmapSize, byte))) {
                qWarning("NTFS::checkUsedClusters Extract Bitmap, offset: %lld", byte);
                // A bitmap byte that cannot be read is counted as fully reused.
                return 100;
            }
            const quint8 bits = quint8(m_bitmapCache.data[byte - m_bitmapCache.start]);
            used += (bits >> (cluster % 8)) & 1;
        }
        all += run.clusters;
    }
    return all == 0 ? 0 : int(used * 100 / all);
}

// Walks up the parent chain to the root. Folder paths are kept for the rest
// of the scan; a loop, a chain too deep, or a parent that is no folder any
// more ends the walk under "/__unknown/".
QByteArray NTFS::fullPath(quint64 parentIndex) {
    QList<QByteArray> names;
    QList<quint64> chain;
    QSet<quint64> seen;
    QByteArray path = QByteArrayLiteral("/");
    for (quint64 index = parentIndex;;) {
        // A folder path cached by an earlier walk ends this walk and becomes the prefix.
        if (const auto known = m_folderPaths.constFind(index); known != m_folderPaths.cend()) {
            path = *known;
            break;
        }
        QByteArray bytes;
        NtfsRecordInfo folder;
        Runs runs;
        if (seen.contains(index) || chain.size() >= MaxPathDepth || !recordBytes(index, bytes) ||
            !parseRecord(bytes.constData(), index, folder, runs) || !folder.isDirectory) {
            path = UnknownFolder;
            break;
        }
        // The root is the record that is its own parent, or the one named "."; its path is "/".
        if (folder.parentIndex == index || folder.name == QLatin1String(".")) {
            m_folderPaths.insert(index, path); // the root
            break;
        }
        seen.insert(index);
        names.prepend(folder.name.toUtf8());
        chain.prepend(index);
        index = folder.parentIndex;
    }
    // Builds the paths from the top down and caches each folder on the way. For folders a (35) and
    // b (40) under the root, 35 gets "/a/" and 40 gets "/a/b/". After a failed walk they get
    // "/__unknown/a/" and so on.
    for (int i = 0; i < names.size(); ++i) {
        path += names.at(i) + '/';
        m_folderPaths.insert(chain.at(i), path);
    }
    return path;
}

FileDetail *NTFS::makeFileDetail() const {
    auto *file = new FileDetail;
    file->index = m_current.index;
    file->size = quint64(m_current.size);
    file->created = fileTimeToMsecs(m_current.created);
    file->modified = fileTimeToMsecs(m_current.modified);
    file->accessed = fileTimeToMsecs(m_current.accessed);
    // The flags hold the unreused share in tenths: a usedPercent of 37 gives 63/10 = 6, and 0
    // gives 10.
    file->flags = quint8(std::min(100 - int(m_current.usedPercent), 100) / 10);
    file->path = m_current.path + m_current.name.toUtf8();
    file->extra = m_current.originalPath;
    file->deleted = m_current.isDeleted ? 1 : 0;
    return file;
}

// A file moved to the Recycle Bin ("$R" + identifier), or one inside a folder
// moved there, gets the path it had before, as its "$I" companion tells.
bool NTFS::applyRecyclePath(FileDetail *file) const {
    // Takes the first "$R" component whose identifier is in m_recycle and appends the components
    // after it. For "/x/$RAB12/sub/a.txt" with AB12 mapped to "/docs", the result is
    // "/docs/sub/a.txt", written to both path and extra.
    const QList<QByteArray> parts = file->path.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!parts.at(i).startsWith("$R"))
            continue;
        const auto former = m_recycle.constFind(parts.at(i).mid(2));
        if (former == m_recycle.cend())
            continue;
        QByteArray path = *former;
        for (qsizetype rest = i + 1; rest < parts.size(); ++rest)
            path += '/' + parts.at(rest);
        file->path = file->extra = path;
        return true;
    }
    return false;
}

// Unlike loadRecord, this reads the record alone, bypasses the cache and applies no name filter;
// directories are refused.
bool NTFS::loadRecordDirectly(quint64 index) {
    if (index >= quint64(m_mftSize / m_boot.recordSize)) {
        qWarning("NTFS::loadRecordDirectly File record index %llu invalid!",
                 (unsigned long long)index);
        setResult(ResultIndexInvalid);
        return false;
    }
    QByteArray bytes;
    if (!readRecord(index, bytes)) {
        qWarning("NTFS::loadRecordDirectly Unable to read file record");
        return false;
    }
    if (!parseRecord(bytes.constData(), index, m_current, m_currentRuns) || m_current.isDirectory) {
        qWarning("NTFS::loadRecordDirectly Unable to get file metadata");
        return false;
    }
    return true;
}

int NTFS::readFailure() const {
    // Tells unreadable data apart from a volume that has gone away.
    return deviceStillThere() ? int(ResultDataFailed) : int(FileSourceGone);
}

int NTFS::copyData(const std::function<bool(const QByteArray &)> &write, float share,
                   qint64 length) {
    const qint64 size = std::min(length, qint64(m_current.size));
    QByteArray buffer(CacheSize, Qt::Uninitialized);
    // A stop ends the loop early and returns 0, with only part of the data copied.
    for (qint64 offset = 0; offset < size && isActive(); offset += CacheSize) {
        waitWhilePaused();
        const qint64 chunk = std::min(CacheSize, size - offset);
        const qint64 got =
            readRuns(m_currentRuns, m_current.validSize, buffer.data(), offset, chunk);
        // fromRawData wraps the reused buffer without copying, so the bytes are valid only during
        // the write call. A short read still writes what it got before reporting the failure.
        if (got > 0 && !write(QByteArray::fromRawData(buffer.constData(), got)))
            return FileNotWritten;
        if (got != chunk) {
            qWarning("NTFS::copyData Unable to read file data");
            return readFailure();
        }
        // With share 0.5 and a 10 MiB file, each full 4 MiB chunk adds 0.2.
        setProgress(progress() + share * float(chunk) / float(size));
    }
    return 0;
}

int NTFS::recoverFile(FileDetail *file, QFile &target, int total) {
    if (!loadRecordDirectly(file->index)) {
        qWarning("NTFS::recoverFile Unable to load record directly: %llu",
                 (unsigned long long)file->index);
        return deviceStillThere() ? int(ResultRecordFailed) : int(FileSourceGone);
    }
    const auto write = [&target](const QByteArray &data) {
        if (target.write(data) == data.size())
            return true;
        qWarning("NTFS::recoverFile Unable to write file data");
        return false;
    };
    if (m_current.resident)
        return write(m_current.residentData) ? 0 : int(FileNotWritten);
    if (m_current.size == 0)
        return ResultNothingToWrite;
    // total is clamped to 1 so the share never divides by zero.
    return copyData(write, 1.0f / float(std::max(total, 1)), qint64(m_current.size));
}

void NTFS::extract() {
    FileDetail *file = previewFile();
    if (!file || !loadRecordDirectly(file->index))
        return;
    const auto write = [this](const QByteArray &data) { return appendPreviewData(data); };
    // The record's size is passed to previewLength, which gives how much to show; resident data is
    // cut to that same length.
    const qint64 length = previewLength(qint64(m_current.size));
    const int status = m_current.resident
                           ? (write(m_current.residentData.left(length)) ? 0 : int(FileNotWritten))
                           : copyData(write, 1.0f, length);
    if (status != 0)
        setResult(status);
    // Progress is set to complete even when the copy failed.
    setProgress(1.0f);
    qDebug("NTFS::extract Extract complete");
}
