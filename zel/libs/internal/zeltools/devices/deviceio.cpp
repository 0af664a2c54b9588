/*
 * Implements DeviceIO over one DeviceHandle taken from a DevicePlatform. Each operation checks for
 * an open handle, calls the handle, and turns a failure into m_error through fail or check. All
 * reads and writes pass through transfer, which resolves the offset, guards against overflow and
 * counts a short transfer as failure. Built on these are the partition-table wipe, ATA IDENTIFY
 * through SCSI pass-through and a throughput measure.
 */
#include "deviceio.h"

#include "alignedbuffer.h"
#include "atapassthrough.h"
#include "logger.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>

namespace {

// Partition table areas: MBR and the primary GPT header with its 32 blocks of
// entries at the start, the backup entries and header at the end.
constexpr qint64 LeadingTableBlocks = 34;
constexpr qint64 TrailingTableBlocks = 33;

// One 512-byte block, the length of an IDENTIFY DEVICE answer.
constexpr quint32 IdentifyLength = 512;

} // namespace

DeviceIO::DeviceIO(DevicePlatform &platform)
    : m_platform(platform) {}

DeviceIO::~DeviceIO() {
    close();
}

bool DeviceIO::open(const QString &path) {
    return openWith(path, DevicePlatform::ReadOnly);
}

bool DeviceIO::openReadWrite(const QString &path) {
    return openWith(path, DevicePlatform::ReadWrite);
}

bool DeviceIO::openExclusive(const QString &path) {
    return openWith(path, DevicePlatform::Exclusive);
}

bool DeviceIO::openWith(const QString &path, DevicePlatform::OpenMode mode) {
    // Closing first unlocks and drops the old handle and its cached size. Clearing m_error means a
    // successful open leaves no stale error behind.
    close();
    m_path = path;
    m_position = 0;
    m_error = {};
    m_handle = m_platform.open(path, mode, m_error);
    return m_handle != nullptr;
}

void DeviceIO::close() {
    if (m_handle) {
        (void)m_handle->unlock();
        m_handle.reset();
    }
    m_cachedSize = -1;
}

bool DeviceIO::fail(int code, const QString &message) {
    m_error = {code, 0, message};
    return false;
}

// Reads the handle's lastError, so it is reached only while a handle is open.
bool DeviceIO::check(int result) {
    if (result == DeviceOk)
        return true;
    m_error = m_handle->lastError();
    return false;
}

bool DeviceIO::read(void *buffer, quint32 length, qint64 offset) {
    return transfer(buffer, length, offset, false);
}

bool DeviceIO::write(const void *buffer, quint32 length, qint64 offset) {
    return transfer(const_cast<void *>(buffer), length, offset, true);
}

// The transfer happens at the asked position or not at all: an erase must
// never write anywhere else.
bool DeviceIO::transfer(void *buffer, quint32 length, qint64 offset, bool isWrite) {
    if (!m_handle)
        return fail(DeviceErrNotOpen, QStringLiteral("device not open"));
    // A negative offset means the current position.
    const qint64 at = offset >= 0 ? offset : m_position;
    // at + length must fit in qint64. For example, at = max - 10 with 4096 bytes fails before
    // anything is transferred.
    if (at > std::numeric_limits<qint64>::max() - qint64(length))
        return fail(DeviceErrInvalid, QStringLiteral("offset %1 out of range").arg(at));
    const qint64 done =
        isWrite ? m_handle->writeAt(buffer, length, at) : m_handle->readAt(buffer, length, at);
    if (done < 0)
        return check(int(done));
    // The position advances by the bytes actually moved, even on a short transfer, so a following
    // call with a negative offset continues right after them.
    m_position = at + done;
    m_transferred += done;
    // For example, asking 4096 bytes where only 512 remain before the end moves the position by
    // 512 and fails with "512 of 4096 bytes transferred at ...".
    if (done != qint64(length))
        return fail(
            DeviceErrShortTransfer,
            QStringLiteral("%1 of %2 bytes transferred at %3").arg(done).arg(length).arg(at));
    return true;
}

bool DeviceIO::seek(qint64 offset, bool fromBegin) {
    if (!m_handle)
        return fail(DeviceErrNotOpen, QStringLiteral("device not open"));
    const qint64 base = fromBegin ? 0 : m_position;
    // For example, a relative seek of -200 from position 100 fails and leaves the position
    // unchanged.
    if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset) || base + offset < 0)
        return fail(DeviceErrInvalid, QStringLiteral("position out of range"));
    m_position = base + offset;
    return true;
}

qint64 DeviceIO::size() {
    if (m_cachedSize != -1)
        return m_cachedSize;
    if (!m_handle)
        return 0;
    qint64 bytes = 0;
    // A failed query leaves the cache at -1, so the next call asks again.
    if (!check(m_handle->size(bytes)))
        return 0;
    m_cachedSize = bytes;
    return bytes;
}

int DeviceIO::blockSize() const {
    return m_handle ? m_handle->blockSize() : 512;
}

bool DeviceIO::lock() {
    return m_handle ? check(m_handle->lock())
                    : fail(DeviceErrNotOpen, QStringLiteral("device not open"));
}

bool DeviceIO::unlock() {
    return m_handle ? check(m_handle->unlock())
                    : fail(DeviceErrNotOpen, QStringLiteral("device not open"));
}

bool DeviceIO::dismount() {
    return m_handle ? check(m_handle->dismount())
                    : fail(DeviceErrNotOpen, QStringLiteral("device not open"));
}

bool DeviceIO::zeroRange(qint64 offset, qint64 length) {
    // One zero buffer of the whole length; its allocation is rounded up to 4096 bytes.
    const AlignedBuffer zeros{static_cast<std::size_t>(length)};
    if (zeros.isNull())
        return fail(DeviceErrNoSpace, QStringLiteral("out of memory"));
    return write(zeros.data(), quint32(length), offset);
}

bool DeviceIO::deleteDriveLayout() {
    if (!m_handle)
        return fail(DeviceErrNotOpen, QStringLiteral("device not open"));
    const qint64 total = size();
    // A device of zero or unknown size is left untouched.
    if (total <= 0)
        return false;
    const qint64 block = m_handle->blockSize();
    // With 512-byte blocks this zeroes 17408 bytes at 0 and the last 16896 bytes; with 4096-byte
    // blocks it zeroes 139264 and 135168. std::min keeps a device smaller than that from being
    // zeroed before its start.
    const qint64 leading = std::min(total, LeadingTableBlocks * block);
    const qint64 trailing = std::min(total, TrailingTableBlocks * block);
    if (!zeroRange(0, leading) || !zeroRange(total - trailing, trailing))
        return false;
    // The flush comes first so the reread sees the zeroed tables; if the flush fails, no reread is
    // asked.
    return check(m_handle->flush()) && check(m_handle->rereadPartitionTable());
}

int DeviceIO::deviceNumber() {
    if (!m_handle) {
        fail(DeviceErrNotOpen, QStringLiteral("device not open"));
        return -1;
    }
    int number = -1;
    // number stays -1 when the handle fails.
    return check(m_handle->deviceNumber(number)) ? number : -1;
}

bool DeviceIO::identity(DeviceIdentity &identity) {
    return m_handle ? check(m_handle->identity(identity))
                    : fail(DeviceErrNotOpen, QStringLiteral("device not open"));
}

bool DeviceIO::scsiPassThrough(const ScsiCmdIn &in, ScsiCmdOut &out) {
    return m_handle ? check(m_handle->scsiPassThrough(in, out))
                    : fail(DeviceErrNotOpen, QStringLiteral("device not open"));
}

bool DeviceIO::nvmeAdminCommand(const NvmeCmdIn &in, NvmeCmdOut &out) {
    return m_handle ? check(m_handle->nvmeAdminCommand(in, out))
                    : fail(DeviceErrNotOpen, QStringLiteral("device not open"));
}

bool DeviceIO::identify(unsigned char *data) {
    if (!m_handle)
        return fail(DeviceErrNotOpen, QStringLiteral("device not open"));
    // Cleared first, so every failure below leaves `data` all zero.
    std::fill_n(data, IdentifyLength, 0);
    // The answer lands in an aligned buffer and is copied out only after it passes the checks.
    AlignedBuffer answer(IdentifyLength);
    // One block of IDENTIFY DEVICE (0xEC) with device register 0xA0.
    AtaRegisters identifyDevice;
    identifyDevice.sectorCount = 1;
    identifyDevice.device = 0xA0;
    identifyDevice.command = 0xEC;
    ScsiCmdIn in = ataPassThrough(identifyDevice, AtaPhase::DataIn, false);
    in.direction = ScsiCmdIn::DataIn;
    in.data = answer.data();
    in.dataLength = IdentifyLength;
    // Two seconds, far shorter than the 20-second default.
    in.timeoutSeconds = 2;
    ScsiCmdOut out;
    if (!scsiPassThrough(in, out))
        return false;
    // The command must end with good status and exactly 512 bytes; anything else is an I/O
    // failure, even though the command was delivered.
    if (out.status != 0 || out.transferred != IdentifyLength)
        return fail(DeviceErrIo, QStringLiteral("IDENTIFY failed: status %1, %2 bytes")
                                     .arg(out.status)
                                     .arg(out.transferred));
    const unsigned char *begin = answer.data();
    if (std::all_of(begin, begin + IdentifyLength, [](unsigned char b) { return b == 0; }))
        return fail(DeviceErrIo, QStringLiteral("IDENTIFY returned no data"));
    std::copy_n(begin, IdentifyLength, data);
    return true;
}

bool DeviceIO::flush() {
    if (!m_handle)
        return fail(DeviceErrNotOpen, QStringLiteral("device not open"));
    if (check(m_handle->flush()))
        return true;
    // Only the system's error number is logged.
    ZEL_LOG_ERROR(QStringLiteral("Last error: %1").arg(m_error.systemCode));
    return false;
}

quint64 DeviceIO::freeSpace(const QString &path) {
    return freeSpace(path, systemDevicePlatform());
}

quint64 DeviceIO::freeSpace(const QString &path, DevicePlatform &platform) {
    quint64 bytes = 0;
    DeviceError error;
    // Any failure returns 0, which callers cannot tell apart from a full file system except by the
    // log line.
    if (platform.freeSpace(path, bytes, error) == DeviceOk)
        return bytes;
    ZEL_LOG_ERROR(QStringLiteral("Unable to get free space %1").arg(error.systemCode));
    return 0;
}

QString DeviceIO::identifyString(const unsigned char *data, int firstWord, int words) {
    QByteArray text(words * 2, '\0');
    for (int i = 0; i < words * 2; i += 2) {
        // Each word keeps its first character in its second byte. For example, the bytes "EZ" give
        // "ZE"; NUL padding is removed and blanks are trimmed.
        text[i] = char(data[firstWord * 2 + i + 1]);
        text[i + 1] = char(data[firstWord * 2 + i]);
    }
    return QString::fromLatin1(text).remove(QChar(0)).trimmed();
}

float measureThroughput(const QString &path, quint64 byteCount, bool writeTest,
                        DevicePlatform &platform) {
    // Block is 2 MiB, a multiple of the 4096 alignment.
    constexpr quint32 Block = 2 * 1024 * 1024;
    DeviceIO device(platform);
    if (!(writeTest ? device.openReadWrite(path) : device.open(path)))
        return 0;
    const AlignedBuffer buffer(Block);
    if (buffer.isNull())
        return 0;
    QElapsedTimer timer;
    timer.start();
    // Only whole blocks are transferred. For example, a byteCount of 5 MiB runs offsets 0 and 2
    // MiB and leaves the last 1 MiB alone.
    for (quint64 offset = 0; offset + Block <= byteCount; offset += Block) {
        if (writeTest && !device.write(buffer.data(), Block, qint64(offset)))
            return 0;
        (void)device.flush();
        if (!device.read(buffer.data(), Block, qint64(offset)))
            return 0;
    }
    const qint64 elapsed = timer.elapsed();
    // Elapsed time is in milliseconds. For example, 64 MiB in 200 ms gives 0.32; a run too short
    // to time gives 0.
    return elapsed == 0 ? 0.0f : float(byteCount >> 20) / float(elapsed);
}
