#include "zelerase.h"

#include "erase/erasepattern.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint64 SectorSize = 512;
constexpr int RetryDelayMs = 500;
// Blocks in a row that may fail to be written before the erase gives up.
constexpr int MaxFailedBlocks = 3;
constexpr int FileFailureDelayMs = 1000;
constexpr char NameCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Folds a new outcome into the result kept so far: the first failure stays,
// but a device that went away is what the erase ends with.
int worst(int kept, int outcome) {
    if (outcome == ZelErase::DeviceRemoved)
        return outcome;
    return kept != 0 ? kept : outcome;
}

} // namespace

ZelErase::ZelErase(QObject *parent, DevicePlatform &platform, EraseSystem &system)
    : ZelTask(parent)
    , m_platform(platform)
    , m_system(system)
    , m_device(platform) {}

ZelErase::~ZelErase() {
    stop(true);
}

void ZelErase::setDevice(const QString &path, quint64 size) {
    m_mode = DiskMode;
    m_devicePath = path;
    m_deviceSize = size;
}

void ZelErase::setDevice(const QString &path, quint64 size, const QString &label,
                         const QString &fileSystem) {
    m_mode = PartitionMode;
    m_devicePath = path;
    m_deviceSize = size;
    m_volumeLabel = label;
    m_fileSystem = fileSystem;
}

void ZelErase::setPasses(const QList<ErasePass> &passes, quint8 currentPass) {
    m_passes = passes;
    m_currentPass = currentPass < passes.size() ? currentPass : 0;
}

void ZelErase::setCustomPattern(const QString &text, bool isAscii) {
    m_customPattern = text;
    m_customBytes = customPatternBytes(text, isAscii, isAscii ? nullptr : &m_customPattern);
}

void ZelErase::setItems(const QList<EraseItem> &items, int currentItem) {
    m_mode = FilesMode;
    m_items = items;
    m_currentItem = std::clamp(currentItem, 0, int(items.size()));
    setProcessedBytes(0);
}

void ZelErase::setBlockOffset(quint64 blockOffset) {
    m_blockOffset = blockOffset;
}

ErasePosition ZelErase::flushedPosition() const {
    std::lock_guard lock(m_flushedMutex);
    return m_flushed;
}

QList<EraseItem> ZelErase::flushedItems() const {
    std::lock_guard lock(m_flushedMutex);
    return m_flushedItems;
}

void ZelErase::publishPosition(quint8 pass, quint64 blockOffset, int item) {
    std::lock_guard lock(m_flushedMutex);
    m_flushed = {pass, blockOffset, item, progress()};
}

void ZelErase::publishItem(int index) {
    std::lock_guard lock(m_flushedMutex);
    m_flushedItems[index] = m_items[index];
}

int ZelErase::runTask() {
    m_buffer = std::make_unique<AlignedBuffer>(BlockSize);
    m_lastFlush = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m_flushedMutex);
        m_flushedItems = m_items;
    }
    // The resume position is where the last run's flushed writes ended.
    publishPosition(m_currentPass, m_blockOffset, m_currentItem);
    int result = m_mode == FilesMode ? eraseFiles() : eraseDisk();
    // Only a partition that every pass went over is reformatted: one that was
    // refused, busy, gone or given up on is not touched again.
    if (m_mode == PartitionMode && !m_fileSystem.isEmpty() && isActive() && !m_passes.isEmpty() &&
        m_currentPass == m_passes.size())
        result = worst(result, formatPartition());
    m_buffer.reset();
    return result;
}

void ZelErase::fill(int type) {
    fillPattern(m_buffer->data(), m_buffer->size(), type, m_customBytes, m_random);
}

// ---- Disks and partitions ----

int ZelErase::eraseDisk() {
    const bool firstVerify = m_currentPass < m_passes.size() && m_passes[m_currentPass].verify;
    ZEL_LOG_DEBUG(QStringLiteral("Device: %1, Size: %2").arg(m_devicePath).arg(m_deviceSize));
    ZEL_LOG_DEBUG(QStringLiteral("Pattern list size: %1, Current pass: %2, Block offset: %3, "
                                 "Verify: %4")
                      .arg(m_passes.size())
                      .arg(m_currentPass)
                      .arg(m_blockOffset)
                      .arg(yesNo(firstVerify)));
    if (const int refused = refusal(); refused != Done)
        return refused;
    // An image file has no volumes and no partitions for the system to forget.
    const bool wholeDisk = m_mode == DiskMode && !QFileInfo(m_devicePath).isFile();
    if (wholeDisk && !unmountVolumes())
        return OpenFailed;
    if (!openAndLock())
        return OpenFailed;
    m_identity.reset();
    if (DeviceIdentity identity; m_device.identity(identity))
        m_identity = identity;
    else
        ZEL_LOG_WARN(QStringLiteral("Unable to tell %1 from other devices: %2; it is not opened "
                                    "again after a failed write")
                         .arg(m_devicePath, m_device.lastError().message));
    // Written over by the passes anyway; clearing it first has the system
    // forget the partitions at once.
    if (wholeDisk && !m_device.deleteDriveLayout())
        ZEL_LOG_WARN(QStringLiteral("Unable to remove partitions"));

    setTotalBytes(qint64(quint64(m_passes.size()) * m_deviceSize));
    quint64 done = m_currentPass * m_deviceSize + m_blockOffset * BlockSize;
    reportDeviceProgress(done);

    int result = Done;
    m_failedBlocks = 0;
    while (m_currentPass < m_passes.size() && isActive()) {
        bool complete = false;
        result = worst(result, writePass(m_passes[m_currentPass], done, complete));
        if (!complete)
            break;
        m_blockOffset = 0;
        ++m_currentPass;
    }
    // A stopped erase keeps its position; the blocks before it are made
    // durable too. A device that went away is not flushed.
    if (m_currentPass < m_passes.size() && m_device.isOpen()) {
        const int flushed = flushWritten(m_device);
        if (flushed == Done)
            publishPosition(m_currentPass, m_blockOffset, 0);
        result = worst(result, flushed);
    }
    m_device.close();
    return result;
}

// The current pass from the resume position on. `complete` tells whether it
// ran to its end, rather than being stopped or ended by a failed write.
int ZelErase::writePass(const ErasePass &pass, quint64 &done, bool &complete) {
    const quint64 blocks = m_deviceSize / BlockSize;
    const quint64 tail = m_deviceSize % BlockSize;
    ZEL_LOG_DEBUG(QStringLiteral("Pass: %1, Erase Pattern: %2, Verify: %3")
                      .arg(m_currentPass + 1)
                      .arg(pass.type)
                      .arg(yesNo(pass.verify)));
    emit passStarted(m_currentPass + 1, int(m_passes.size()));
    fill(pass.type);
    int result = Done;
    for (; m_blockOffset < blocks; ++m_blockOffset) {
        if (!isActive())
            return result;
        if (pass.type == FillRandom)
            fill(pass.type);
        const int outcome =
            writeDeviceBlock(quint32(BlockSize), m_blockOffset * BlockSize, pass.verify);
        result = worst(result, outcome);
        if (endsErase(outcome))
            return result;
        done += BlockSize;
        reportDeviceProgress(done);
        if (flushDue() && flushWritten(m_device) == Done)
            publishPosition(m_currentPass, m_blockOffset + 1, 0);
        waitWhilePaused();
    }
    if (!isActive())
        return result;
    if (tail >= SectorSize) {
        if (pass.type == FillRandom)
            fill(pass.type);
        // The device cannot take a piece of a sector: the last bytes under
        // one sector stay as they were.
        const quint32 length = quint32(tail / SectorSize * SectorSize);
        const int outcome = writeDeviceBlock(length, blocks * BlockSize, pass.verify);
        if (outcome == WriteFailed)
            ZEL_LOG_WARN(QStringLiteral("Unable to write remaining bytes"));
        result = worst(result, outcome);
        if (endsErase(outcome))
            return result;
        done += tail;
    }
    // The pass counts as done only once what it wrote is on the disk.
    const int flushed = flushWritten(m_device);
    reportDeviceProgress(done);
    if (flushed == Done)
        publishPosition(m_currentPass + 1, 0, 0);
    result = worst(result, flushed);
    complete = true;
    return result;
}

// Whether a block's outcome ends the erase: the device is gone or cannot be
// taken back, or too many blocks in a row could not be written.
bool ZelErase::endsErase(int outcome) {
    if (outcome == DeviceRemoved || outcome == OpenFailed)
        return true;
    m_failedBlocks = outcome == WriteFailed ? m_failedBlocks + 1 : 0;
    if (m_failedBlocks < MaxFailedBlocks)
        return false;
    ZEL_LOG_ERROR(QStringLiteral("Giving up on %1: %2 blocks in a row could not be written")
                      .arg(m_devicePath)
                      .arg(m_failedBlocks));
    // A resumed erase starts again at the first of them.
    m_blockOffset -= quint64(m_failedBlocks - 1);
    return true;
}

// Why the device must not be opened for erasing; Done when nothing keeps it.
int ZelErase::refusal() {
    if (m_system.holdsSystem(m_devicePath)) {
        ZEL_LOG_ERROR(
            QStringLiteral("Refusing to erase %1: it holds the running system").arg(m_devicePath));
        return OpenFailed;
    }
    if (m_system.backsLoopDevice(m_devicePath)) {
        ZEL_LOG_ERROR(QStringLiteral("Refusing to erase %1: a loop device reads it, it is busy")
                          .arg(m_devicePath));
        return OpenFailed;
    }
    const QString problem = m_mode == PartitionMode && !m_fileSystem.isEmpty()
                                ? m_system.formatProblem(m_volumeLabel, m_fileSystem)
                                : QString();
    if (!problem.isEmpty()) {
        ZEL_LOG_ERROR(QStringLiteral("Refusing to erase %1: it could not be formatted afterwards "
                                     "as %2 with the label \"%3\": %4")
                          .arg(m_devicePath, m_fileSystem, m_volumeLabel, problem));
        return FormatRefused;
    }
    return Done;
}

// The volumes of the disk being erased, found by the disk's own number. A disk
// whose number is unknown is not erased, since its mounted volumes could not
// be told from those of other disks; nor is one whose volume stays mounted.
bool ZelErase::unmountVolumes() {
    DeviceIO disk(m_platform);
    const int diskNumber = disk.open(m_devicePath) ? disk.deviceNumber() : -1;
    disk.close();
    if (diskNumber < 0) {
        ZEL_LOG_ERROR(QStringLiteral("Unable to find the disk number of %1").arg(m_devicePath));
        return false;
    }
    // Mounts stacked on one another come off one layer at a time.
    if (m_system.unmountVolumesOf(diskNumber) || m_system.unmountVolumesOf(diskNumber))
        return true;
    ZEL_LOG_ERROR(QStringLiteral("Unable to unmount the volumes of %1").arg(m_devicePath));
    return false;
}

bool ZelErase::openAndLock() {
    if (!m_device.openReadWrite(m_devicePath)) {
        ZEL_LOG_ERROR(QStringLiteral("Unable to open device for erasing: %1")
                          .arg(m_device.lastError().message));
        return false;
    }
    return lockDevice();
}

bool ZelErase::lockDevice() {
    if (!m_device.lock()) {
        ZEL_LOG_ERROR(QStringLiteral("Unable to lock device for erasing: %1")
                          .arg(m_device.lastError().message));
        m_device.close();
        return false;
    }
    return true;
}

// Writes the buffer's first `length` bytes at `offset`, retrying once on the
// device opened again, and optionally reads them back.
int ZelErase::writeDeviceBlock(quint32 length, quint64 offset, bool verify) {
    const unsigned char *data = m_buffer->data();
    if (!m_device.write(data, length, qint64(offset))) {
        ZEL_LOG_WARN(QStringLiteral("Unable to write bytes at %1: %2")
                         .arg(offset)
                         .arg(m_device.lastError().message));
        QThread::msleep(RetryDelayMs);
        m_device.close();
        if (const int reopened = reopenSameDevice(); reopened != Done)
            return reopened;
        if (!m_device.write(data, length, qint64(offset)))
            return WriteFailed;
    }
    if (verify && !verifyReadWrite(m_device, data, length, qint64(offset)))
        return DeviceVerifyFailed;
    return Done;
}

// Opens and locks the device again, but only while its path still names the
// device the erase started on: a disk that went away may have left its name
// to another one.
int ZelErase::reopenSameDevice() {
    if (!m_device.openReadWrite(m_devicePath) || !isStartDevice(m_device)) {
        ZEL_LOG_ERROR(QStringLiteral("%1 is gone or now names another device: the erase ends")
                          .arg(m_devicePath));
        m_device.close();
        return DeviceRemoved;
    }
    return lockDevice() ? Done : OpenFailed;
}

bool ZelErase::isStartDevice(DeviceIO &device) {
    DeviceIdentity identity;
    return m_identity && device.identity(identity) && identity == *m_identity;
}

// Writes bypass the cache but may wait in the drive's own cache: one flush per
// pass instead of one per block keeps the drive streaming.
int ZelErase::flushWritten(DeviceIO &device) {
    m_lastFlush = std::chrono::steady_clock::now();
    if (device.flush())
        return Done;
    ZEL_LOG_WARN(
        QStringLiteral("Unable to flush %1: %2").arg(device.path(), device.lastError().message));
    return WriteFailed;
}

bool ZelErase::flushDue() const {
    return std::chrono::steady_clock::now() - m_lastFlush >= m_flushInterval;
}

void ZelErase::reportDeviceProgress(quint64 done) {
    setProcessedBytes(qint64(done));
    const quint64 total = quint64(m_passes.size()) * m_deviceSize;
    setProgress(total == 0 ? 1.0f : float(double(done) / double(total)));
}

bool ZelErase::verifyReadWrite(DeviceIO &device, const unsigned char *written, quint32 length,
                               qint64 offset) {
    AlignedBuffer readBack(length);
    if (readBack.isNull() || !device.read(readBack.data(), length, offset)) {
        ZEL_LOG_WARN(QStringLiteral("Failed to read previously written data"));
        return false;
    }
    if (std::memcmp(readBack.data(), written, length) != 0) {
        ZEL_LOG_WARN(QStringLiteral("Read and Write buffers are different!"));
        return false;
    }
    return true;
}

// The path is formatted only while it still names the partition that was
// erased.
int ZelErase::formatPartition() {
    DeviceIO partition(m_platform);
    if (!partition.open(m_devicePath) || !isStartDevice(partition)) {
        ZEL_LOG_ERROR(QStringLiteral("Not formatting %1: it is gone or now names another device")
                          .arg(m_devicePath));
        return DeviceRemoved;
    }
    partition.close();
    ZEL_LOG_INFO(QStringLiteral("Formatting volume: %1, Label: %2, File system: %3")
                     .arg(m_devicePath, m_volumeLabel, m_fileSystem));
    QString error;
    if (m_system.formatPartition(m_devicePath, m_volumeLabel, m_fileSystem, error))
        return Done;
    ZEL_LOG_ERROR(QStringLiteral("Unable to format %1: %2").arg(m_devicePath, error));
    return FormatFailed;
}

// ---- Files and folders ----

int ZelErase::eraseFiles() {
    const int total = int(m_items.size());
    if (m_currentItem < total && !QFileInfo::exists(m_items[m_currentItem].path)) {
        m_currentPass = 0;
        m_blockOffset = 0;
    }
    int result = Done;
    while (m_currentItem < total && isActive()) {
        emit itemStarted(m_currentItem + 1, total);
        const int outcome = eraseItem(m_items[m_currentItem]);
        if (outcome == Interrupted)
            break;
        result = worst(result, outcome);
        publishItem(m_currentItem);
        ++m_currentItem;
        setProcessedBytes(m_currentItem);
        setProgress(float(m_currentItem) / float(total));
        publishPosition(0, 0, m_currentItem);
        waitWhilePaused();
    }
    if (isActive()) {
        removeDirectories();
        std::lock_guard lock(m_flushedMutex);
        m_flushedItems = m_items;
    }
    if (total == 0)
        setProgress(1.0f);
    return result;
}

int ZelErase::eraseItem(EraseItem &item) {
    if (item.refused) {
        ZEL_LOG_WARN(QStringLiteral("Not erasing %1: it is refused").arg(item.path));
        item.status = StatusOpenFailed;
        return OpenFailed;
    }
    const QFileInfo info(item.path);
    if (info.isSymLink()) {
        // Only the link is the user's: what it points to is left alone.
        item.status = QFile::remove(item.path) ? StatusErased : StatusDeleteFailed;
        return Done;
    }
    if (!info.exists()) {
        item.status = StatusMissing;
        return FileMissing;
    }
    if (info.isDir())
        return Done;
    if (leavesChosenFolders(item.path)) {
        ZEL_LOG_WARN(QStringLiteral("Not erasing %1: a symbolic link leads it out of the "
                                    "chosen folder")
                         .arg(item.path));
        item.status = StatusOpenFailed;
        return OpenFailed;
    }
    if (m_system.backsLoopDevice(item.path)) {
        ZEL_LOG_WARN(
            QStringLiteral("Not erasing %1: a loop device reads it, it is busy").arg(item.path));
        item.status = StatusOpenFailed;
        return OpenFailed;
    }
    const int outcome = info.size() == 0 ? Done : applyErasePatternOnFile(item.path);
    if (outcome == Interrupted)
        return Interrupted;
    item.overwritten = outcome == Done;
    switch (outcome) {
    case Done:
        deleteFile(item);
        if (item.status == StatusErased || item.status == StatusErasedCopyOnWrite)
            ZEL_LOG_DEBUG(
                QStringLiteral("file (%1) has been successfully deleted.").arg(item.path));
        break;
    case OpenFailed:
        item.status = StatusOpenFailed;
        break;
    case WriteFailed:
        item.status = StatusWriteFailed;
        break;
    case FileMissing:
        item.status = StatusMissing;
        break;
    case FileVerifyFailed:
        item.status = StatusVerifyFailed;
        break;
    }
    return outcome;
}

// True when a chosen folder lies above `path` by name but the real folder of
// `path`, symbolic links resolved, lies outside it. A chosen item that is a
// link leads out by itself: nothing below it is erased.
bool ZelErase::leavesChosenFolders(const QString &path) const {
    const QString realFolder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    for (const EraseItem &folder : m_items) {
        const QString chosen = QDir::cleanPath(QFileInfo(folder.path).absoluteFilePath());
        if (!QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(chosen + '/'))
            continue;
        if (QFileInfo(chosen).isSymLink())
            return true;
        const QString realChosen = QFileInfo(chosen).canonicalFilePath();
        if (realFolder.isEmpty() || realChosen.isEmpty() ||
            (realFolder != realChosen && !realFolder.startsWith(realChosen + '/')))
            return true;
    }
    return false;
}

int ZelErase::applyErasePatternOnFile(const QString &path) {
    if (!QFileInfo::exists(path)) {
        ZEL_LOG_WARN(
            QStringLiteral("Could not erase the file %1 because it does not exist").arg(path));
        return FileMissing;
    }
    QFile file(path);
    if (!(file.permissions() & QFileDevice::WriteOwner) &&
        !file.setPermissions(file.permissions() | QFileDevice::WriteOwner)) {
        ZEL_LOG_WARN(QStringLiteral("Unable to make the file %1 writable").arg(path));
        m_blockOffset = 0;
        return WriteFailed;
    }
    const float step = 1.0f / float(m_passes.size()) / float(m_items.size());
    int result = Done;
    while (m_currentPass < m_passes.size()) {
        if (!isActive())
            return Interrupted;
        const ErasePass pass = m_passes[m_currentPass];
        ZEL_LOG_DEBUG(QStringLiteral("Pass: %1, Erase Pattern: %2 on file %3")
                          .arg(m_currentPass + 1)
                          .arg(pass.type)
                          .arg(path));
        emit passStarted(m_currentPass + 1, int(m_passes.size()));
        fill(pass.type);
        const int outcome = writeFile(path, pass.type, pass.verify);
        if (outcome == Interrupted)
            return Interrupted;
        result = worst(result, outcome);
        setProgress(std::min(1.0f, progress() + step));
        m_blockOffset = 0;
        ++m_currentPass;
        publishPosition(m_currentPass, 0, m_currentItem);
        if (outcome != Done)
            QThread::msleep(FileFailureDelayMs);
    }
    m_currentPass = 0;
    return result;
}

int ZelErase::writeFile(const QString &path, int type, bool verify) {
    DeviceIO file(m_platform);
    if (!file.openExclusive(path)) {
        ZEL_LOG_WARN(QStringLiteral("Unable to open the file %1 to erase it").arg(path));
        return OpenFailed;
    }
    const quint64 size = quint64(file.size());
    const quint64 blocks = size / BlockSize;
    int result = Done;
    // Writes the piece at the resume position; false on a write failure.
    const auto writePiece = [&](quint64 length) {
        if (type == FillRandom)
            fill(type);
        const qint64 offset = qint64(m_blockOffset * BlockSize);
        if (!file.write(m_buffer->data(), quint32(length), offset)) {
            ZEL_LOG_WARN(QStringLiteral("Unable to write the pattern into the file %1").arg(path));
            QThread::msleep(RetryDelayMs);
            return false;
        }
        if (verify && !verifyReadWrite(file, m_buffer->data(), quint32(length), offset))
            result = worst(result, FileVerifyFailed);
        return true;
    };
    for (; m_blockOffset < blocks; ++m_blockOffset) {
        if (!isActive())
            return Interrupted;
        if (!writePiece(BlockSize))
            return WriteFailed;
        waitWhilePaused();
    }
    if (!isActive())
        return Interrupted;
    if (size % BlockSize != 0 && !writePiece(size % BlockSize))
        return WriteFailed;
    return worst(result, flushWritten(file));
}

void ZelErase::deleteFile(EraseItem &item) {
    const QFileInfo info(item.path);
    if (!item.overwritten || !info.isFile() || info.isSymLink() || !isActive())
        return;
    const bool inPlace = m_system.overwritesInPlace(item.path);
    const QString renamed =
        info.dir().filePath(randomName(std::max<qsizetype>(1, info.fileName().size())));
    if (!QFile::rename(item.path, renamed)) {
        ZEL_LOG_WARN(QStringLiteral("Unable to rename the file %1 to %2").arg(item.path, renamed));
        item.status = StatusRenameFailed;
        return;
    }
    const qint64 newSize = qint64(double(info.size()) * 0.01);
    if (!QFile::resize(renamed, newSize))
        ZEL_LOG_WARN(QStringLiteral("Unable to resize/truncate the file %1 with size %2")
                         .arg(renamed)
                         .arg(newSize));
    if (!QFile::remove(renamed)) {
        ZEL_LOG_WARN(QStringLiteral("Unable to delete/remove the file %1").arg(renamed));
        item.status = StatusDeleteFailed;
        return;
    }
    item.status = inPlace ? StatusErased : StatusErasedCopyOnWrite;
}

QString ZelErase::randomName(qsizetype length) {
    // 64 characters: six bits of a random byte pick one without bias.
    static_assert(sizeof(NameCharacters) - 1 == 64);
    QByteArray bytes(length, '\0');
    m_random.fill(reinterpret_cast<unsigned char *>(bytes.data()), std::size_t(length));
    for (char &byte : bytes)
        byte = NameCharacters[static_cast<unsigned char>(byte) & 63];
    return QString::fromLatin1(bytes);
}

void ZelErase::removeDirectories() {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        const QFileInfo info(it->path);
        if (info.isSymLink() || (info.exists() && !info.isDir()))
            continue;
        if (!info.exists()) {
            if (it->status == 0)
                ZEL_LOG_WARN(QStringLiteral("Could not remove the directory %1 because it does "
                                            "not exist or it is not empty")
                                 .arg(it->path));
            continue;
        }
        if (QDir().rmdir(it->path)) {
            ZEL_LOG_DEBUG(QStringLiteral("Directory (%1) has been removed").arg(it->path));
            it->status = StatusErased;
            it->overwritten = true;
        } else {
            ZEL_LOG_WARN(QStringLiteral("Could not remove the directory %1").arg(it->path));
        }
    }
}
