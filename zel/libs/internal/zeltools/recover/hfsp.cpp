/*
 * Scans an HFS+ or HFSX volume opened through hfs::Volume, whose reads go through readVolume and
 * its cached window. scan walks the catalogue's leaf chain once, keeping folder records by id and
 * holding back file records, then builds each file's path from its parent chain and hands the
 * files over with fileFound. Recovery and preview both find the file's catalogue record again at
 * its stored location, complete its data fork, and copy the fork's runs through copyData. All of
 * them use the volume loadData leaves in m_volume.
 */
#include "hfsp.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Files whose folder chain cannot be followed to the root are put under this prefix, with any
// folders found below the break, e.g. "/__unknown/Docs/a.txt".
const QByteArray UnknownFolder = QByteArrayLiteral("/__unknown/");

QByteArray displayName(const std::u16string &name) {
    return QByteArray::fromStdString(hfs::displayName(name));
}

qint64 msecs(quint32 hfsDate) {
    return hfs::unixTime(hfsDate) * 1000;
}

} // namespace

HFSP::HFSP(std::unique_ptr<EngineControl> engine, QObject *parent, DevicePlatform &platform)
    : ZelScan(std::move(engine), parent, platform) {}

HFSP::~HFSP() {
    // The scan's thread runs this class's overrides on its members: end it
    // while both are still whole.
    ZelTask::stop(true);
}

// Serves a read from the window when it lies wholly inside it; otherwise loads the window-aligned
// block holding offset (offset 1,500,000 gives window 1,048,576) unless that block failed before.
// held() is re-evaluated after loading, as it captures by reference.
bool HFSP::readVolume(qint64 offset, uint8_t *buffer, std::size_t length) {
    const qint64 count = qint64(length);
    const auto held = [&] {
        return m_windowLength > 0 && offset >= m_windowStart &&
               offset + count <= m_windowStart + m_windowLength;
    };
    const qint64 window = offset / WindowSize * WindowSize;
    if (!held() && window != m_failedWindow) {
        m_windowStart = window;
        // Near the device's end the window is shorter; past the end the length is zero or
        // negative, no read is tried and held() stays false.
        m_windowLength = std::min(WindowSize, device().size() - window);
        m_window.resize(WindowSize);
        if (m_windowLength > 0 &&
            !device().read(m_window.data(), quint32(m_windowLength), window)) {
            m_windowLength = 0;
            // Marking the failed block keeps later reads in it from retrying the whole window;
            // they go straight to the device instead.
            m_failedWindow = window;
        }
    }
    // Across a window's end, beyond the device or in a window with a bad
    // sector: the bytes alone.
    if (!held())
        return count <= WindowSize && device().read(buffer, quint32(count), offset);
    std::memcpy(buffer, m_window.constData() + (offset - m_windowStart), length);
    return true;
}

bool HFSP::loadData() {
    // Clears the window and failure mark of an earlier load, which would otherwise serve stale
    // bytes to the new volume.
    m_windowLength = 0;
    m_failedWindow = -1;
    m_volume =
        std::make_unique<hfs::Volume>([this](int64_t offset, uint8_t *buffer, std::size_t length) {
            return readVolume(offset, buffer, length);
        });
    std::string reason;
    if (!m_volume->open(&reason)) {
        qWarning("HFSP::loadData Unable to parse HFSP Volume Header: %s", reason.c_str());
        m_volume.reset();
        return false;
    }
    const hfs::VolumeHeader &header = m_volume->header();
    qDebug("HFSP::loadData HFS%s volume: block size %u, %u blocks, %u free, catalogue %llu bytes",
           header.hfsx ? "X" : "+", header.blockSize, header.totalBlocks, header.freeBlocks,
           (unsigned long long)header.catalogFile.logicalSize);
    return true;
}

void HFSP::scan() {
    if (!files())
        return;
    m_folders.clear();
    m_folderPaths.clear();
    QList<Entry> entries;
    const hfs::BTree &catalog = m_volume->catalog();
    // At least 1, so the progress division below never divides by zero.
    const quint32 used =
        std::max<quint32>(1, catalog.header().totalNodes - catalog.header().freeNodes);
    hfs::LeafChain chain(catalog);
    hfs::Node node;
    hfs::CatalogRecord record;
    while (isActive() && chain.next(node)) {
        for (const hfs::Record &bytes : node.records) {
            if (hfs::parseCatalogRecord(bytes.bytes, bytes.length, record))
                collect(record, catalog.volumeOffset(node.number, bytes.offset), entries);
        }
        // The walk fills the first 80% of progress: 50 of 200 used nodes gives 0.2; min caps it
        // when the chain visits more nodes than counted.
        setProgress(0.8f * std::min(1.0f, float(chain.visited()) / float(used)));
        waitWhilePaused();
    }
    // isActive is checked because a stop also ends the chain early and must not be reported as a
    // broken catalogue.
    if (isActive() && chain.end() != hfs::LeafChain::Complete) {
        qWarning("HFSP::scan The catalogue's leaf chain broke off after %u nodes (end %d)",
                 chain.visited(), int(chain.end()));
        setResult(ResultCatalogIncomplete);
    }
    // Files are reported only after the walk, once every folder record is known; this pass fills
    // the last 20% of progress.
    for (qsizetype i = 0; i < entries.size() && isActive(); ++i) {
        waitWhilePaused(); // the views index the files found so far
        FileDetail *file = entries[i].file;
        file->path = folderPath(entries[i].parent) + entries[i].name;
        files()->append(file);
        // Ownership passes to files(); nulling the entry keeps the cleanup loop below from
        // deleting it.
        entries[i].file = nullptr;
        emit fileFound(file);
        setProgress(0.8f + 0.2f * float(i + 1) / float(entries.size()));
    }
    for (const Entry &entry : std::as_const(entries))
        delete entry.file; // left over by a stop
    m_folders.clear();
    m_folderPaths.clear();
    setProgress(1.0f);
}

void HFSP::collect(const hfs::CatalogRecord &record, qint64 location, QList<Entry> &entries) {
    if (record.type == hfs::FolderRecord) {
        m_folders.insert(record.id, {record.parent, displayName(record.name)});
        return;
    }
    const QByteArray name = displayName(record.name);
    // A size beyond the volume is damage, not a file.
    if (record.dataFork.logicalSize > quint64(m_volume->header().volumeSize()) ||
        !passesFilter(name))
        return;
    entries.append({record.parent, name, makeFileDetail(record, location)});
}

// Walks up the parent chain to the root folder, whose name is the volume's.
// Folder paths are kept for the rest of the scan; a parent that is missing or
// a chain that runs in a circle ends the path under "/__unknown/".
QByteArray HFSP::folderPath(quint32 id) {
    QList<quint32> chain;
    QSet<quint32> seen;
    QByteArray path;
    // Collects the uncached folders from the file's folder upward, each prepended so the list runs
    // from the top down; seen ends a cycle such as 5, 6, 5 at the second visit of 5.
    for (quint32 at = id;;) {
        if (const auto known = m_folderPaths.constFind(at); known != m_folderPaths.cend()) {
            path = *known;
            break;
        }
        const auto folder = m_folders.constFind(at);
        if (folder == m_folders.cend() || seen.contains(at)) {
            path = UnknownFolder;
            break;
        }
        // The folder whose parent is RootParentId is the root: its own name is left out and its
        // path is "/".
        if (folder->parent == hfs::RootParentId) {
            path = QByteArrayLiteral("/");
            m_folderPaths.insert(at, path);
            break;
        }
        seen.insert(at);
        chain.prepend(at);
        at = folder->parent;
    }
    // Each folder's path is cached as it is built, so later files stop at the first cache hit;
    // "Docs" under the root becomes "/Docs/".
    for (quint32 at : std::as_const(chain)) {
        path += m_folders.value(at).name + '/';
        m_folderPaths.insert(at, path);
    }
    return path;
}

FileDetail *HFSP::makeFileDetail(const hfs::CatalogRecord &record, qint64 location) const {
    auto *file = new FileDetail;
    file->index = record.id;
    file->location = quint64(location);
    file->size = record.dataFork.logicalSize;
    file->created = msecs(record.createDate);
    file->modified = msecs(record.contentModDate);
    file->accessed = msecs(record.accessDate);
    file->flags = 10;
    file->deleted = 0;
    return file;
}

int HFSP::readFailure() const {
    // Tells damaged data, with the device still present, apart from a source that is gone.
    return deviceStillThere() ? int(ResultDataFailed) : int(FileSourceGone);
}

int HFSP::loadFork(const FileDetail *file, hfs::Fork &fork) {
    hfs::CatalogRecord record;
    // The record must still be a file record with the same id; a changed catalogue or a wrong
    // location counts as a read failure.
    if (!m_volume->recordAt(qint64(file->location), record) || record.type != hfs::FileRecord ||
        record.id != file->index) {
        qWarning("HFSP::loadFork No record of file %llu at %llu", (unsigned long long)file->index,
                 (unsigned long long)file->location);
        return readFailure();
    }
    std::string reason;
    if (!m_volume->completeFork(record.dataFork, record.id, hfs::DataFork, fork, &reason)) {
        qWarning("HFSP::loadFork File %llu: %s", (unsigned long long)file->index, reason.c_str());
        return readFailure();
    }
    return 0;
}

int HFSP::copyData(const hfs::Fork &fork, const std::function<bool(const QByteArray &)> &write,
                   float share, qint64 length) {
    // Copies at most the fork's logical size; a size of 0 copies nothing, so the progress division
    // never sees zero.
    const qint64 size = std::min(length, qint64(fork.logicalSize()));
    QByteArray buffer;
    qint64 copied = 0;
    for (const hfs::ByteRun &run : fork.runs()) {
        for (qint64 done = 0; done < run.length && copied < size && isActive();) {
            waitWhilePaused();
            // Each chunk ends at ChunkSize, the run's end or the requested size: 10 MiB in one run
            // reads 4, 4 and 2 MiB.
            const qint64 chunk = std::min({ChunkSize, run.length - done, size - copied});
            buffer.resize(chunk);
            if (!device().read(buffer.data(), quint32(chunk), run.offset + done)) {
                qWarning("HFSP::copyData Unable to read file data");
                return readFailure();
            }
            if (!write(buffer))
                return FileNotWritten;
            done += chunk;
            copied += chunk;
            setProgress(progress() + share * float(chunk) / float(size));
        }
    }
    return 0;
}

int HFSP::recoverFile(FileDetail *file, QFile &target, int total) {
    hfs::Fork fork;
    if (const int status = loadFork(file, fork))
        return status;
    const auto write = [&target](const QByteArray &data) {
        if (target.write(data) == data.size())
            return true;
        qWarning("HFSP::recoverFile Unable to write file data");
        return false;
    };
    // total is clamped to 1 so a zero count still gives a finite share; each file adds 1/total to
    // the progress.
    const int status =
        copyData(fork, write, 1.0f / float(std::max(total, 1)), qint64(fork.logicalSize()));
    qDebug("HFSP::recoverFile recoverFile complete");
    return status;
}

void HFSP::extract() {
    FileDetail *file = previewFile();
    hfs::Fork fork;
    if (!file)
        return;
    if (const int status = loadFork(file, fork)) {
        setResult(status);
        return;
    }
    const auto write = [this](const QByteArray &data) { return appendPreviewData(data); };
    // The preview copies only the length previewLength gives for the fork's size, appended through
    // appendPreviewData.
    if (const int status = copyData(fork, write, 1.0f, previewLength(qint64(fork.logicalSize()))))
        setResult(status);
    setProgress(1.0f);
    qDebug("HFSP::extract Extract complete");
}
