/*
 * Parses an APFS container read through the device and finds the regular files of its volumes,
 * then copies a found file's data back out. loadData reads the superblock at block 0, caps the
 * block count at the device's size and keeps each checkpoint whose object map loads and which
 * lists volumes. scan takes those checkpoints in stored order; for each volume it builds a Tree of
 * inodes and extents from leaves cached by block in m_leaves. It turns each regular file with
 * valid extents into a Record keyed by volume and inode id, and the first checkpoint to yield a
 * key wins. recoverFile and extract find a FileDetail's record again and copy its extents in
 * chunks.
 */
#include "apfs.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr quint64 RootFolder = 2;   // the volume's root folder
constexpr quint64 RootParent = 1;   // the parent of the root folder
constexpr qint64 NsPerMs = 1000000; // inode times are nanoseconds since 1970
// A file whose folder chain cannot be followed is kept under this path instead of being dropped.
const QByteArray UnknownFolder = QByteArrayLiteral("/__unknown/");

} // namespace

APFS::APFS(std::unique_ptr<EngineControl> engine, QObject *parent, DevicePlatform &platform)
    : ZelScan(std::move(engine), parent, platform) {}

APFS::~APFS() {
    // The scan's thread runs this class's overrides on its members: end it
    // while both are still whole.
    ZelTask::stop(true);
}

// A stopped job reads nothing more: walks of large trees end at once.
bool APFS::readBlock(quint64 block, std::vector<uint8_t> &bytes) {
    // Block 0 and any block at or past the block count, which loadData capped at the device's
    // size, are refused, so a bad pointer in a tree cannot read past the device.
    const qint64 size = m_container.blockSize;
    waitWhilePaused();
    if (!isActive() || block == 0 || block >= m_container.blockCount)
        return false;
    bytes.resize(std::size_t(size));
    if (!device().read(bytes.data(), quint32(size), qint64(block) * size)) {
        qWarning("APFS::readBlock readBlock :: Unable to read block");
        return false;
    }
    return true;
}

apfs::BlockReader APFS::blockReader() {
    // The reader captures this, so it is valid only while the scanner lives, and every read it
    // makes goes through readBlock's pause, stop and bounds checks.
    return [this](uint64_t block, std::vector<uint8_t> &bytes) { return readBlock(block, bytes); };
}

// The container superblock copy of block 0 leads to the checkpoint
// descriptor area; each checkpoint there whose checksum, type and object map
// hold is scanned. Block 0's copy stands in when the area yields none.
bool APFS::loadData() {
    // Only the smallest block size is read first, because the container's own block size is known
    // only once its superblock is parsed; the buffer grows to that size below.
    std::vector<uint8_t> first(apfs::MinBlockSize);
    if (!device().read(first.data(), quint32(first.size()), 0)) {
        qWarning("APFS::loadData Unable to load APFS Container");
        setResult(ResultNoContainer);
        return false;
    }
    if (!apfs::parseContainerSuperblock(first.data(), first.size(), m_container)) {
        qWarning("APFS::loadData Unable to parse APFS Container");
        setResult(ResultNoContainer);
        return false;
    }
    // A device shorter than the container (a cut-off image) holds only its
    // first blocks.
    const qint64 deviceSize = device().size();
    // Example: a 1 GiB image with 4096-byte blocks holds at most 262144 blocks, whatever the
    // superblock claims. A size of 0 or less leaves the count as parsed.
    if (deviceSize > 0)
        m_container.blockCount =
            std::min<quint64>(m_container.blockCount, quint64(deviceSize) / m_container.blockSize);
    // Cached leaves and records belong to the former checkpoint list, so an earlier load's state
    // is dropped.
    m_checkpoints.clear();
    m_leaves.clear();
    m_records.clear();
    m_recordsTaken = false;
    std::vector<apfs::Checkpoint> found = apfs::checkpoints(m_container, blockReader());
    first.resize(m_container.blockSize);
    // When the descriptor area yields no checkpoint, block 0 is read again at full block size and,
    // if it is a container object, its already parsed superblock serves as the only checkpoint.
    if (found.empty() && device().read(first.data(), quint32(first.size()), 0) &&
        apfs::isObject(first.data(), first.size(), apfs::TypeContainer))
        found.push_back({0, m_container});
    for (const apfs::Checkpoint &checkpoint : found) {
        // The object map is loaded here only to test it; takeFiles loads it again for the walk.
        apfs::ObjectMap omap;
        if (omap.load(blockReader(), checkpoint.superblock.objectMap, checkpoint.superblock.xid) &&
            !checkpoint.superblock.volumes.empty())
            m_checkpoints.push_back(checkpoint);
    }
    qDebug("APFS::loadData blockSize: %u, blockCount: %llu, checkpoints: %d", m_container.blockSize,
           (unsigned long long)m_container.blockCount, int(m_checkpoints.size()));
    if (m_checkpoints.empty()) {
        qWarning("APFS::loadData Unable to parse APFS Container");
        setResult(ResultNoContainer);
        return false;
    }
    return true;
}

bool APFS::readTree(const apfs::Checkpoint &checkpoint, const apfs::ObjectMap &omap, quint64 volume,
                    Tree &tree, quint64 &fileCount) {
    std::vector<uint8_t> bytes;
    apfs::VolumeSuperblock superblock;
    if (!readBlock(omap.lookup(volume), bytes) ||
        !apfs::parseVolumeSuperblock(bytes.data(), bytes.size(), superblock))
        return false;
    fileCount = superblock.fileCount;
    apfs::ObjectMap volumeMap;
    // The volume's nodes are resolved through the volume's own object map, loaded at the
    // checkpoint's transaction id.
    if (!volumeMap.load(blockReader(), superblock.objectMap, checkpoint.superblock.xid))
        return false;
    // Leaves read before are taken from the cache; those read now are kept
    // there and taken once the walk is done.
    std::vector<const Leaf *> read;
    Leaf *current = nullptr;
    // The first callback sees each node: a leaf (level 0) gets its entry in m_leaves, created by
    // operator[], and becomes current, while an interior node clears current so its entries are
    // not kept. The second adds each entry to the current leaf. The third, asked about a block,
    // adds a cached leaf's records to the tree and answers whether it was cached.
    const apfs::TreeVisitor visitor{[&](uint64_t block, const apfs::Node &node) {
                                        current = node.level == 0 ? &m_leaves[block] : nullptr;
                                        if (current)
                                            read.push_back(current);
                                    },
                                    [&](const apfs::Entry &entry) {
                                        if (current)
                                            current->add(entry);
                                    },
                                    [&](uint64_t block) {
                                        const auto known = m_leaves.find(block);
                                        if (known != m_leaves.end())
                                            known->second.addTo(tree);
                                        return known != m_leaves.end();
                                    }};
    apfs::walkTree(blockReader(), superblock.rootTree, apfs::SubtypeFileSystem, &volumeMap,
                   visitor);
    // Leaves read in this walk are added only after walkTree returns, when each holds all its
    // entries.
    for (const Leaf *leaf : read)
        leaf->addTo(tree);
    return true;
}

void APFS::Leaf::add(const apfs::Entry &entry) {
    apfs::RecordHeader header;
    apfs::Inode inode;
    apfs::FileExtent extent;
    // An entry counts as an inode only when its record header also parses, which gives the inode's
    // id; otherwise it is tried as a file extent, and any other entry is ignored.
    if (apfs::parseInode(entry, inode) && apfs::recordHeader(entry, header))
        inodes.emplace_back(header.oid, std::move(inode));
    else if (apfs::parseFileExtent(entry, extent))
        extents.emplace_back(extent.stream, Extent{extent.logical, extent.length, extent.block});
}

void APFS::Leaf::addTo(Tree &tree) const {
    // An inode of the same id from a later leaf replaces the earlier one. A stream's extents pile
    // up across leaves in walk order, which is why makeRecord sorts them.
    for (const auto &[oid, inode] : inodes)
        tree.inodes[oid] = inode;
    for (const auto &[stream, extent] : extents)
        tree.extents[stream].push_back(extent);
}

// The extents must lie in the container and not overlap; together they
// may leave holes, but not reach beyond what the container can hold.
bool APFS::validExtents(const std::vector<Extent> &extents, qint64 size) const {
    // The extents must come sorted by logical offset: logical < end catches an overlap with the
    // one before. Example with 4096-byte blocks and 1000 blocks: 10000 bytes at block 997 need 3
    // blocks and 3 > 1000 - 997 is false, so it fits; at block 998 it does not. A hole (block 0)
    // skips the range check.
    const quint64 blockSize = m_container.blockSize;
    quint64 end = 0;
    for (const Extent &extent : extents) {
        if (extent.logical < end || extent.length == 0 ||
            extent.length > std::numeric_limits<quint64>::max() - extent.logical)
            return false;
        const quint64 blocks = (extent.length + blockSize - 1) / blockSize;
        if (extent.block != 0 && (extent.block >= m_container.blockCount ||
                                  blocks > m_container.blockCount - extent.block))
            return false;
        end = extent.logical + extent.length;
    }
    return !extents.empty() && size > 0;
}

// Walks up the folder inodes of the tree to the root. A loop, a chain too
// deep, or a folder the tree no longer holds puts the file under
// "/__unknown/".
QByteArray APFS::folderPath(const Tree &tree, quint64 folder) const {
    // Names are gathered from the file's folder up to the root and prepended, so the path reads
    // from the root down. Example: folder 20 named "b" with parent 16 named "a", whose parent is
    // 2, gives "/a/b/". A folder of 2 or 1 gives "/".
    QList<QByteArray> names;
    QSet<quint64> seen;
    for (quint64 id = folder; id != RootFolder && id != RootParent;) {
        const auto it = tree.inodes.find(id);
        if (it == tree.inodes.end() || !it->second.isDirectory() || seen.contains(id) ||
            names.size() >= MaxPathDepth || it->second.name.empty())
            return UnknownFolder;
        seen.insert(id);
        names.prepend(QByteArray::fromStdString(it->second.name));
        id = it->second.parent;
    }
    QByteArray path = QByteArrayLiteral("/");
    for (const QByteArray &name : names)
        path += name + '/';
    return path;
}

bool APFS::makeRecord(const Tree &tree, const apfs::Inode &inode, bool deleted, Record &record) {
    // Only a regular file with a name and a size in (0, MaxFileSize] is taken. The inode's stream
    // id selects its extents in the tree.
    if (!inode.isRegular() || inode.name.empty() || inode.size <= 0 || inode.size > MaxFileSize)
        return false;
    const auto extents = tree.extents.find(inode.stream);
    if (extents == tree.extents.end())
        return false; // no data described: a compressed file, for one
    record.extents = extents->second;
    std::sort(record.extents.begin(), record.extents.end(),
              [](const Extent &a, const Extent &b) { return a.logical < b.logical; });
    if (!validExtents(record.extents, inode.size))
        return false;
    // folderPath ends with "/", so the name follows it directly.
    record.path = folderPath(tree, inode.parent) + QByteArray::fromStdString(inode.name);
    record.created = inode.created;
    record.modified = inode.modified;
    record.accessed = inode.accessed;
    record.size = inode.size;
    record.deleted = deleted;
    return true;
}

void APFS::takeFiles(const apfs::Checkpoint &checkpoint, bool deleted, bool announceFiles,
                     float progressStart, float share) {
    // Every checkpoint in m_checkpoints passed this load in loadData, so its result is not checked
    // again.
    apfs::ObjectMap omap;
    omap.load(blockReader(), checkpoint.superblock.objectMap, checkpoint.superblock.xid);
    const std::vector<uint64_t> &volumes = checkpoint.superblock.volumes;
    // Example: a share of 0.5 over 2 volumes gives 0.25 each, and the second volume's progress
    // starts at progressStart + 0.25.
    const float volumeShare = share / float(volumes.size());
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const quint64 volume = volumes[i];
        const float volumeStart = progressStart + float(i) * volumeShare;
        Tree tree;
        quint64 fileCount = 0;
        int taken = 0;
        const bool read = readTree(checkpoint, omap, volume, tree, fileCount);
        if (!isActive())
            return; // a stopped walk leaves a part of the tree: nothing of it is taken
        if (!read)
            continue;
        for (const auto &[oid, inode] : tree.inodes) {
            const apfs::RecordKey key{volume, oid};
            Record record;
            // Checkpoints are taken newest first, so a key already in m_records came from a newer
            // checkpoint. That version is kept and the file is reported only once.
            if (m_records.count(key) || !makeRecord(tree, inode, deleted, record))
                continue;
            const Record &kept = m_records.emplace(key, std::move(record)).first->second;
            if (!announceFiles)
                continue;
            waitWhilePaused();
            announce(key, kept);
            // The volume's count may be 0 while older copies still hold files.
            const float done =
                std::min(1.0f, float(++taken) / float(std::max<quint64>(fileCount, 1)));
            // Example: a fileCount of 200 and 50 files taken gives done 0.25. The max keeps the
            // progress from moving backward.
            setProgress(std::max(progress(), volumeStart + volumeShare * done));
        }
    }
}

// Reports a complete record once, if its name passes the type filter.
void APFS::announce(const apfs::RecordKey &key, const Record &record) {
    // The filter sees only the last component of the path.
    const QByteArray name = record.path.mid(record.path.lastIndexOf('/') + 1);
    if (!passesFilter(name))
        return;
    auto *file = new FileDetail;
    // index and extent carry the inode id and the volume, so recordOf can find the record again
    // from the FileDetail alone.
    file->index = key.oid;
    file->extent = key.volume;
    file->size = quint64(record.size);
    // The byte offset of the first extent in logical order; a file that begins with a hole gets 0.
    file->location = record.extents.front().block * m_container.blockSize;
    // Inode times are nanoseconds, and dividing by NsPerMs gives milliseconds since 1970.
    file->created = record.created / NsPerMs;
    file->modified = record.modified / NsPerMs;
    file->accessed = record.accessed / NsPerMs;
    file->flags = 10; // the share of reused blocks is not known: 0
    file->path = record.path;
    file->deleted = record.deleted ? 1 : 0;
    qDebug("APFS::getAPFSFileDetail File :: id: %llu, name: %s, size: %lld, start: %llu, "
           "startVolume: %llu",
           (unsigned long long)key.oid, record.path.constData(), record.size,
           (unsigned long long)file->location, (unsigned long long)key.volume);
    files()->append(file);
    emit fileFound(file);
    if (files()->size() % 500 == 0)
        qDebug("APFS::updateFileDetail Files found: %lld", (long long)files()->size());
}

void APFS::scan() {
    if (!files())
        return;
    m_records.clear();
    // Each checkpoint gets an equal part of the progress: with 4 checkpoints, 0.25 each.
    const float share = 1.0f / float(m_checkpoints.size());
    for (std::size_t i = 0; i < m_checkpoints.size() && isActive(); ++i) {
        waitWhilePaused();
        const apfs::Checkpoint &checkpoint = m_checkpoints[i];
        const std::size_t before = m_records.size();
        // Files that only checkpoints after the first still describe are reported as deleted.
        takeFiles(checkpoint, i > 0, true, float(i) * share, share);
        qDebug("APFS::scan scanAPFS ret: %d for CSB: %llu", int(m_records.size() - before),
               (unsigned long long)checkpoint.superblock.xid);
        setProgress(std::max(progress(), float(i + 1) * share));
    }
    // Records count as complete only when the scan was not stopped; otherwise recordOf builds them
    // again.
    m_recordsTaken = isActive();
}

const APFS::Record *APFS::recordOf(const FileDetail *file) {
    // After a stopped scan, or in a new scanner recovering files of an earlier scan, every
    // checkpoint is walked again without reports. The order stays newest first, so the same
    // version of each file wins.
    if (!m_recordsTaken) {
        for (std::size_t i = 0; i < m_checkpoints.size(); ++i)
            takeFiles(m_checkpoints[i], i > 0, false, 0, 0);
        m_recordsTaken = true;
    }
    const auto it = m_records.find({file->extent, file->index});
    return it == m_records.end() ? nullptr : &it->second;
}

bool APFS::readData(const Record &record, char *buffer, qint64 offset, qint64 count) {
    // The whole buffer is zeroed first, so holes and parts no extent covers read as zeros.
    // Example: with 4096-byte blocks, an extent at logical 4096, 8192 bytes long, at block 50,
    // read with offset 0 and count 8192, gives start 4096 and end 8192. It reads 4096 bytes at
    // byte 50 * 4096 into buffer + 4096.
    std::memset(buffer, 0, std::size_t(count)); // holes read as zeros
    const quint64 blockSize = m_container.blockSize;
    const quint64 from = quint64(offset), to = quint64(offset + count);
    for (const Extent &extent : record.extents) {
        const quint64 start = std::max(from, extent.logical);
        const quint64 end = std::min(to, extent.logical + extent.length);
        // Physical block 0 holds the container superblock, never file data.
        if (start >= end || extent.block == 0)
            continue;
        const qint64 at = qint64(extent.block * blockSize + (start - extent.logical));
        if (!device().read(buffer + (start - from), quint32(end - start), at))
            return false;
    }
    return true;
}

int APFS::readFailure() const {
    // When the device has gone, the status is FileSourceGone rather than a data failure.
    return deviceStillThere() ? int(ResultDataFailed) : int(FileSourceGone);
}

int APFS::copyData(const Record &record, const std::function<bool(const QByteArray &)> &write,
                   float share, qint64 length) {
    const qint64 size = std::min(length, record.size);
    // fromRawData below wraps this buffer without copying it, so write must use the data before
    // the next chunk refills it.
    QByteArray buffer(ChunkSize, Qt::Uninitialized);
    // A stop ends the loop and the status is still 0.
    for (qint64 offset = 0; offset < size && isActive(); offset += ChunkSize) {
        waitWhilePaused();
        const qint64 chunk = std::min(ChunkSize, size - offset);
        qDebug("APFS::extractFileChunk extractFileChunk :: offset: %lld, size: %lld", offset,
               chunk);
        if (!readData(record, buffer.data(), offset, chunk)) {
            qWarning("APFS::recoverFile Unable to read file data");
            return readFailure();
        }
        if (!write(QByteArray::fromRawData(buffer.constData(), chunk)))
            return FileNotWritten;
        // Example: a share of 0.25 and a size of 8 MiB move the progress by 0.125 for each 4 MiB
        // chunk.
        setProgress(progress() + share * float(chunk) / float(size));
    }
    return 0;
}

int APFS::recoverFile(FileDetail *file, QFile &target, int total) {
    qDebug("APFS::recoverFile APFS :: recoverFile :: filePath: %s, start: %llu, size: %llu, ID: "
           "%llu",
           file->path.constData(), (unsigned long long)file->location,
           (unsigned long long)file->size, (unsigned long long)file->index);
    const Record *record = recordOf(file);
    if (!record) {
        qWarning("APFS::recoverFile Unable to read file data");
        return readFailure();
    }
    const auto write = [&target](const QByteArray &data) {
        if (target.write(data) == data.size())
            return true;
        qWarning("APFS::recoverFile Unable to write file data");
        return false;
    };
    // Each file may move the progress by 1/total; a total of 0 counts as 1.
    const int status = copyData(*record, write, 1.0f / float(std::max(total, 1)), record->size);
    if (status == 0)
        qDebug("APFS::recoverFile recoverFile complete");
    return status;
}

void APFS::extract() {
    FileDetail *file = previewFile();
    if (!file)
        return;
    qDebug("APFS::extract APFS :: extract :: filePath: %s, start: %llu, size: %llu, ID: %llu",
           file->path.constData(), (unsigned long long)file->location,
           (unsigned long long)file->size, (unsigned long long)file->index);
    const Record *record = recordOf(file);
    if (!record) {
        setResult(readFailure());
        return;
    }
    const auto write = [this](const QByteArray &data) { return appendPreviewData(data); };
    // Only previewLength's part of the data is copied, and the whole of the progress goes to it.
    const int status = copyData(*record, write, 1.0f, previewLength(record->size));
    if (status != 0)
        setResult(status);
    // The progress reaches 1 even when the copy failed; the failure is in the result.
    setProgress(1.0f);
    qDebug("APFS::extract Extract complete");
}
