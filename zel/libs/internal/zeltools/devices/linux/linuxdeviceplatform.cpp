/*
 * Implements the device platform on Linux. open stats the path, opens it with flags chosen per
 * mode, and falls back to the privileged device helper for a block device the user may not open.
 * It then wraps the descriptor in a LinuxDeviceHandle, which reads and writes with pread and
 * pwrite. When the descriptor has O_DIRECT, the handle bounces unaligned block-device requests
 * through an aligned buffer. The handle also offers locking, unmounting, partition rereading,
 * identity and SCSI/NVMe pass-through ioctls. Failures become device results through
 * deviceResultFromErrno and are kept as the handle's last error.
 */
#include "linuxdeviceplatform.h"

#include "devices/alignedbuffer.h"
#include "devices/blockstack.h"
#include "mountinfo.h"
#include "privilegedopen.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The result carries three parts: the mapped device code, the raw errno, and the text "what:
// strerror".
DeviceError systemError(int error, const QString &what) {
    return {deviceResultFromErrno(error), error,
            QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)))};
}

// Always rooted at /sys, unlike LinuxBlockTopology, which takes its root as a parameter.
QString sysfsFolder(dev_t device) {
    return QStringLiteral("/sys/dev/block/%1:%2").arg(major(device)).arg(minor(device));
}

// A sysfs attribute's text, blanks trimmed; empty when it does not exist.
QString sysfsText(const QString &path) {
    QFile file(path);
    // A missing attribute gives an empty string; callers that parse numbers from it then get 0.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// Opens `path`, retrying when a signal interrupts the call.
int openRetrying(const QByteArray &path, int flags) {
    int fd;
    do {
        fd = ::open(path.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

class LinuxDeviceHandle : public DeviceHandle {
public:
    // `claimed`: the descriptor was opened with O_EXCL, so it holds the
    // kernel's exclusive claim on the device itself.
    LinuxDeviceHandle(int fd, QByteArray path, bool isBlockDevice, bool claimed)
        : m_fd(fd)
        , m_path(std::move(path))
        , m_isBlockDevice(isBlockDevice)
        , m_direct((::fcntl(fd, F_GETFL) & O_DIRECT) != 0)
        , m_claimed(claimed) {
        int logical = 0;
        // The block size stays 512 unless a block device answers BLKSSZGET with a positive size. A
        // 4096-byte logical sector then sets the alignment checks and bounce spans to 4096.
        if (m_isBlockDevice && ::ioctl(m_fd, BLKSSZGET, &logical) == 0 && logical > 0)
            m_blockSize = logical;
    }

    ~LinuxDeviceHandle() override {
        // The lock is released before the descriptor closes, so the extra exclusive descriptor is
        // not left open.
        releaseLock();
        ::close(m_fd);
    }

    qint64 readAt(void *buffer, qint64 length, qint64 offset) override {
        return transfer(false, buffer, length, offset);
    }

    qint64 writeAt(const void *buffer, qint64 length, qint64 offset) override {
        // The const_cast only lets reads and writes share transfer; the write paths only read from
        // the buffer.
        return transfer(true, const_cast<void *>(buffer), length, offset);
    }

    int flush() override {
        // fdatasync flushes the data and the metadata needed to read it back.
        return ::fdatasync(m_fd) == 0 ? DeviceOk : failWith(errno, "fdatasync");
    }

    int size(qint64 &bytes) override {
        // A block device's size comes from BLKGETSIZE64; an image file's size comes from fstat.
        if (m_isBlockDevice) {
            quint64 length = 0;
            if (::ioctl(m_fd, BLKGETSIZE64, &length) != 0)
                return failWith(errno, "BLKGETSIZE64");
            bytes = qint64(length);
            return DeviceOk;
        }
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return failWith(errno, "fstat");
        bytes = st.st_size;
        return DeviceOk;
    }

    int blockSize() const override { return m_blockSize; }

    // The kernel refuses an O_EXCL open of a block device while it, or a
    // partition of it, is mounted or claimed; holding that descriptor keeps
    // others from mounting or claiming it until unlock. A descriptor that the
    // device helper opened holds the claim already. The flock keeps other
    // instances of our own programs off.
    int lock() override {
        // Calling it on a file, or twice, does nothing and succeeds.
        if (!m_isBlockDevice || m_locked)
            return DeviceOk;
        // A claimed descriptor needs no second O_EXCL open; m_exclusiveFd then stays -1.
        const int fd = m_claimed ? -1 : openRetrying(m_path, O_RDONLY | O_EXCL | O_CLOEXEC);
        if (!m_claimed && fd < 0)
            return failWith(errno, "exclusive open");
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which maps to DeviceErrBusy.
        // The exclusive descriptor just opened is closed again.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            return failWith(error, "flock");
        }
        m_exclusiveFd = fd;
        m_locked = true;
        return DeviceOk;
    }

    int unlock() override {
        releaseLock();
        return DeviceOk;
    }

    int dismount() override {
        // Files have nothing to unmount. Mounts are found by the descriptor's device number and
        // path, and the first failing umount2 stops the loop, leaving the mounts already undone
        // unmounted.
        if (!m_isBlockDevice)
            return DeviceOk;
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return failWith(errno, "fstat");
        const QList<MountEntry> mounts =
            mountsOf(readMountInfo(), st.st_rdev, QString::fromLocal8Bit(m_path));
        // Later mounts may sit on top of earlier ones: undo them in reverse.
        for (auto it = mounts.crbegin(); it != mounts.crend(); ++it) {
            if (::umount2(QFile::encodeName(it->mountPoint).constData(), 0) != 0)
                return failWith(errno, "umount " + QFile::encodeName(it->mountPoint));
        }
        return DeviceOk;
    }

    int rereadPartitionTable() override {
        if (!m_isBlockDevice)
            return DeviceOk;
        if (::ioctl(m_fd, BLKRRPART) == 0)
            return DeviceOk;
        // A device without partition scanning (a loop device attached without
        // it, a partition) has no table for the kernel to read.
        return errno == EINVAL ? DeviceOk : failWith(errno, "BLKRRPART");
    }

    int deviceNumber(int &number) override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return failWith(errno, "fstat");
        // Files fail with ENOTTY, which maps to DeviceErrUnsupported. For a partition, the number
        // returned is that of its whole disk.
        if (!m_isBlockDevice)
            return failWith(ENOTTY, "not a block device");
        number = encodeDeviceNumber(wholeDiskOf(st.st_rdev));
        return DeviceOk;
    }

    int identity(DeviceIdentity &identity) override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return failWith(errno, "fstat");
        identity = {};
        // An image file is identified by the file system's device number, its inode and its size.
        if (!m_isBlockDevice) {
            identity.device = st.st_dev;
            identity.inode = st.st_ino;
            identity.size = st.st_size;
            return DeviceOk;
        }
        identity.device = st.st_rdev;
        const int result = size(identity.size);
        if (result != DeviceOk)
            return result;
        // The attributes are read from the whole disk's sysfs folder, so a partition shares its
        // disk's model, serial and sequence.
        const QString disk = sysfsFolder(wholeDiskOf(st.st_rdev));
        // A missing diskseq reads as empty and gives 0.
        identity.sequence = sysfsText(disk + QStringLiteral("/diskseq")).toULongLong();
        identity.model = sysfsText(disk + QStringLiteral("/device/model"));
        // The first non-empty of serial, wwid and a loop device's backing file becomes the serial.
        for (const char *name : {"/device/serial", "/device/wwid", "/loop/backing_file"}) {
            identity.serial = sysfsText(disk + QLatin1String(name));
            if (!identity.serial.isEmpty())
                break;
        }
        // A loop device with autoclear "1" is marked detaching.
        identity.detaching =
            sysfsText(disk + QStringLiteral("/loop/autoclear")) == QLatin1String("1");
        return DeviceOk;
    }

    int scsiPassThrough(const ScsiCmdIn &in, ScsiCmdOut &out) override {
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.cmd_len = static_cast<unsigned char>(in.cdbLength);
        io.cmdp = const_cast<unsigned char *>(in.cdb.data());
        io.mx_sb_len = static_cast<unsigned char>(out.sense.size());
        io.sbp = out.sense.data();
        // Direction decides the transfer length: NoData sends length 0 whatever dataLength holds.
        io.dxfer_direction = in.direction == ScsiCmdIn::DataIn    ? SG_DXFER_FROM_DEV
                             : in.direction == ScsiCmdIn::DataOut ? SG_DXFER_TO_DEV
                                                                  : SG_DXFER_NONE;
        io.dxfer_len = in.direction == ScsiCmdIn::NoData ? 0 : in.dataLength;
        io.dxferp = in.data;
        // The timeout is converted from seconds to milliseconds.
        io.timeout = unsigned(in.timeoutSeconds) * 1000;
        if (::ioctl(m_fd, SG_IO, &io) != 0)
            return failWith(errno, "SG_IO");
        // Sense data is expected (check condition carries ATA registers);
        // transport and host failures are not.
        if (io.host_status != 0 || (io.driver_status & ~0x08) != 0)
            return failWith(EIO, QByteArray("SG_IO host status ") +
                                     QByteArray::number(io.host_status) + " driver status " +
                                     QByteArray::number(io.driver_status));
        out.status = io.status;
        out.senseLength = io.sb_len_wr;
        // transferred is the requested length minus the residue, floored at 0. For example, 512
        // requested with a residue of 0 gives 512.
        out.transferred = quint32(std::max(0, int(io.dxfer_len) - io.resid));
        return DeviceOk;
    }

    int nvmeAdminCommand(const NvmeCmdIn &in, NvmeCmdOut &out) override {
        nvme_admin_cmd command{};
        command.opcode = in.opcode;
        command.nsid = in.nsid;
        // The kernel takes the buffer's address as a 64-bit integer.
        command.addr = quint64(quintptr(in.data));
        command.data_len = in.dataLength;
        command.cdw10 = in.cdw10to15[0];
        command.cdw11 = in.cdw10to15[1];
        command.cdw12 = in.cdw10to15[2];
        command.cdw13 = in.cdw10to15[3];
        command.cdw14 = in.cdw10to15[4];
        command.cdw15 = in.cdw10to15[5];
        // The timeout is converted from seconds to milliseconds, as for SG_IO.
        command.timeout_ms = quint32(in.timeoutSeconds) * 1000;
        // The ioctl answers the NVMe status when the command ran, -1 when not.
        const int status = ::ioctl(m_fd, NVME_IOCTL_ADMIN_CMD, &command);
        if (status < 0)
            return failWith(errno, "NVME_IOCTL_ADMIN_CMD");
        out.status = quint32(status);
        out.result = command.result;
        return DeviceOk;
    }

    DeviceError lastError() const override { return m_error; }

private:
    int failWith(int error, const QByteArray &what) {
        // Transfer paths return this code in place of a byte count, and their callers treat a
        // negative result as failure.
        m_error = systemError(error, QString::fromLocal8Bit(what));
        return m_error.code;
    }

    void releaseLock() {
        // Does nothing when not locked, so unlock followed by the destructor releases only once.
        if (!m_locked)
            return;
        (void)::flock(m_fd, LOCK_UN);
        if (m_exclusiveFd >= 0)
            ::close(m_exclusiveFd);
        m_exclusiveFd = -1;
        m_locked = false;
    }

    bool isUnaligned(const void *buffer, qint64 length, qint64 offset) const {
        const auto align = quintptr(m_blockSize);
        // Only direct I/O needs alignment. For example, offset 1000 with 512-byte blocks is
        // unaligned, as is a buffer address or length that is not a multiple of the block size.
        return m_direct && (quintptr(buffer) % align != 0 || quint64(length) % align != 0 ||
                            quint64(offset) % align != 0);
    }

    qint64 transfer(bool isWrite, void *buffer, qint64 length, qint64 offset) {
        if (!isUnaligned(buffer, length, offset))
            return directTransfer(isWrite, buffer, length, offset);
        // A block device serves only whole blocks; a file can take the
        // piece through the cache, also where it ends within a block.
        if (!m_isBlockDevice)
            return cachedTransfer(isWrite, buffer, length, offset);
        // An unaligned request on a block device goes through a bounce buffer.
        return isWrite ? bouncedWrite(buffer, length, offset) : bouncedRead(buffer, length, offset);
    }

    qint64 plainTransfer(bool isWrite, void *buffer, qint64 length, qint64 offset) {
        return isWrite ? pwriteFully(buffer, length, offset) : preadFully(buffer, length, offset);
    }

    // The file system below an image file may want a larger alignment for
    // direct transfers than the 512 bytes assumed: it refuses them, and the
    // file is then used through the cache.
    qint64 directTransfer(bool isWrite, void *buffer, qint64 length, qint64 offset) {
        const qint64 done = plainTransfer(isWrite, buffer, length, offset);
        // Only an image file whose direct transfer gets DeviceErrInvalid switches O_DIRECT off for
        // good and retries once.
        if (done != DeviceErrInvalid || !m_direct || m_isBlockDevice)
            return done;
        const int result = setDirect(false);
        if (result != DeviceOk)
            return result;
        m_direct = false;
        return plainTransfer(isWrite, buffer, length, offset);
    }

    qint64 cachedTransfer(bool isWrite, void *buffer, qint64 length, qint64 offset) {
        // O_DIRECT is dropped for this one call and restored afterwards.
        int result = setDirect(false);
        if (result != DeviceOk)
            return result;
        const qint64 done = plainTransfer(isWrite, buffer, length, offset);
        result = setDirect(true);
        // An error from the transfer wins; a failure to restore O_DIRECT is reported only when the
        // transfer itself succeeded.
        return result != DeviceOk && done >= 0 ? result : done;
    }

    int setDirect(bool on) {
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) != 0)
            return failWith(errno, "fcntl O_DIRECT");
        return DeviceOk;
    }

    qint64 preadFully(void *buffer, qint64 length, qint64 offset) {
        qint64 done = 0;
        // Interrupted calls are retried and short reads continue. A zero read (end of device or
        // file) ends the loop, and fewer bytes than asked are returned.
        while (done < length) {
            const ssize_t n = ::pread(m_fd, static_cast<char *>(buffer) + done,
                                      size_t(length - done), offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failWith(errno, "pread");
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    qint64 pwriteFully(void *buffer, qint64 length, qint64 offset) {
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pwrite(m_fd, static_cast<const char *>(buffer) + done,
                                       size_t(length - done), offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failWith(errno, "pwrite");
            // A zero-byte write ends the loop, and the bytes written so far are returned.
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    // The aligned span that covers [offset, offset + length).
    struct Span {
        qint64 start;
        qint64 length;
    };
    Span coveringSpan(qint64 length, qint64 offset) const {
        // For example, with 512-byte blocks, offset 1000 and length 100 give a start of 512 and an
        // end of 1536, so the span is 1024 bytes.
        const qint64 start = offset / m_blockSize * m_blockSize;
        const qint64 end = (offset + length + m_blockSize - 1) / m_blockSize * m_blockSize;
        return {start, end - start};
    }

    qint64 bouncedRead(void *buffer, qint64 length, qint64 offset) {
        const Span span = coveringSpan(length, offset);
        AlignedBuffer bounce(size_t(span.length));
        if (bounce.isNull())
            return failWith(ENOMEM, "bounce buffer");
        const qint64 got = preadFully(bounce.data(), span.length, span.start);
        if (got < 0)
            return got;
        // Leading bytes before offset are skipped and the count is clamped to length. In the
        // example, 1024 bytes read give 100; if the device ends at 1024, so that only 512 bytes
        // are read, the result is 24.
        const qint64 useful = std::clamp<qint64>(got - (offset - span.start), 0, length);
        std::memcpy(buffer, bounce.data() + (offset - span.start), size_t(useful));
        return useful;
    }

    // Blocks that the request covers only in part are read first, so that
    // their other bytes are written back unchanged.
    qint64 bouncedWrite(void *buffer, qint64 length, qint64 offset) {
        const Span span = coveringSpan(length, offset);
        AlignedBuffer bounce(size_t(span.length));
        if (bounce.isNull())
            return failWith(ENOMEM, "bounce buffer");
        // When only the buffer address is unaligned, the span equals the request and nothing is
        // read first.
        if (span.start != offset || span.length != length) {
            const qint64 got = preadFully(bounce.data(), span.length, span.start);
            if (got < 0)
                return got;
            // A partial block that cannot be read in full is not written, so none of its bytes are
            // replaced with unknown ones.
            if (got != span.length)
                return failWith(EIO, "short read of a partly written block");
        }
        std::memcpy(bounce.data() + (offset - span.start), buffer, size_t(length));
        const qint64 put = pwriteFully(bounce.data(), span.length, span.start);
        if (put < 0)
            return put;
        // The bytes written for the span are reported as bytes of the request, clamped to
        // 0..length.
        return std::clamp<qint64>(put - (offset - span.start), 0, length);
    }

    int m_fd;
    QByteArray m_path;
    bool m_isBlockDevice;
    bool m_direct;
    bool m_claimed;
    bool m_locked = false;
    int m_blockSize = 512;
    int m_exclusiveFd = -1;
    DeviceError m_error;
};

// Descriptors are closed on exec: the engine and the preview generator must
// not inherit an open disk. Writing devices and image files bypasses the
// cache without waiting for each write to be durable: the erase makes a pass
// durable with one flush at its end, as dd oflag=direct would leave it to.
int openFlags(DevicePlatform::OpenMode mode, bool isBlockDevice) {
    switch (mode) {
    case DevicePlatform::ReadOnly:
        // ReadOnly adds O_DIRECT only for block devices. ReadWrite always asks for it, and
        // openDeviceNode drops it when it is refused. Exclusive writes synchronously through the
        // cache instead.
        return O_RDONLY | O_CLOEXEC | (isBlockDevice ? O_DIRECT : 0);
    case DevicePlatform::ReadWrite:
        return O_RDWR | O_CLOEXEC | O_DIRECT;
    case DevicePlatform::Exclusive:
        return O_RDWR | O_CLOEXEC | O_SYNC;
    }
    // Reached only for a mode outside the listed ones.
    return O_RDONLY | O_CLOEXEC;
}

} // namespace

int encodeDeviceNumber(dev_t device) {
    // Major goes above bit 20 and minor fills the low 20 bits. For example, major 8, minor 16
    // gives 8388624.
    return int((major(device) << 20) | minor(device));
}

dev_t wholeDiskOf(dev_t device) {
    // A partition maps to its disk; a disk or an unknown number, for which diskOfPartition gives
    // 0, maps to itself.
    const quint64 disk = systemBlockTopology().diskOfPartition(device);
    return disk ? dev_t(disk) : device;
}

int deviceResultFromErrno(int error) {
    // EWOULDBLOCK from a non-blocking flock counts as busy, and any errno not listed becomes
    // DeviceErrIo.
    switch (error) {
    case 0:
        return DeviceOk;
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return DeviceErrNoDevice;
    case EACCES:
    case EPERM:
    case EROFS:
        return DeviceErrAccess;
    case EBUSY:
    case EWOULDBLOCK:
        return DeviceErrBusy;
    case EINVAL:
    case EISDIR:
    case EOVERFLOW:
        return DeviceErrInvalid;
    case ENOTTY:
    case EOPNOTSUPP:
        return DeviceErrUnsupported;
    case ENOSPC:
    case ENOMEM:
        return DeviceErrNoSpace;
    default:
        return DeviceErrIo;
    }
}

std::unique_ptr<DeviceHandle> LinuxDevicePlatform::open(const QString &path, OpenMode mode,
                                                        DeviceError &error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        error = systemError(errno, QStringLiteral("stat ") + path);
        return nullptr;
    }
    // A directory is refused as EISDIR, which maps to DeviceErrInvalid.
    if (S_ISDIR(st.st_mode)) {
        error = systemError(EISDIR, path);
        return nullptr;
    }
    const bool isBlockDevice = S_ISBLK(st.st_mode);
    int fd = openDeviceNode(name, mode, isBlockDevice);
    // errno is saved at once, since the calls that follow may change it.
    const int openError = errno;
    bool claimed = false;
    // A disk the user may not open is opened by the device helper, which
    // holds a device opened for writing exclusively.
    if (fd < 0 && isBlockDevice && (openError == EACCES || openError == EPERM) &&
        mode != Exclusive && m_privileged.isAvailable()) {
        // The helper is tried only after a permission failure on a block device, never in
        // Exclusive mode; its own error is returned as is.
        fd = m_privileged.open(path, mode, error);
        if (fd < 0)
            return nullptr;
        // A descriptor the helper opened for ReadWrite already holds the exclusive claim, so lock
        // skips the O_EXCL open.
        claimed = mode == ReadWrite;
    }
    if (fd < 0) {
        error = systemError(openError, QStringLiteral("open ") + path);
        return nullptr;
    }
    // Exclusive mode takes the flock at open and fails as busy when another descriptor holds it.
    if (mode == Exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = systemError(errno, QStringLiteral("flock ") + path);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<LinuxDeviceHandle>(fd, name, isBlockDevice, claimed);
}

DevicePlatform::Access LinuxDevicePlatform::access(const QString &path, OpenMode mode) {
    const QByteArray name = QFile::encodeName(path);
    const int wanted = mode == ReadOnly ? R_OK : R_OK | W_OK;
    // Checks use the effective ids (AT_EACCESS). Any error other than a permission error counts as
    // direct, so the later open reports the real error.
    if (::faccessat(AT_FDCWD, name.constData(), wanted, AT_EACCESS) == 0 ||
        (errno != EACCES && errno != EPERM))
        return AccessDirect;
    struct stat st {};
    const bool isBlockDevice = ::stat(name.constData(), &st) == 0 && S_ISBLK(st.st_mode);
    return isBlockDevice && mode != Exclusive && m_privileged.isAvailable() ? AccessThroughHelper
                                                                            : AccessDenied;
}

int openDeviceNode(const QByteArray &name, DevicePlatform::OpenMode mode, bool isBlockDevice,
                   int extraFlags) {
    int flags = openFlags(mode, isBlockDevice) | extraFlags;
    int fd = openRetrying(name, flags);
    // Some block devices (and file systems below a loop device) refuse
    // O_DIRECT: fall back to the cache rather than fail.
    if (fd < 0 && errno == EINVAL && (flags & O_DIRECT))
        fd = openRetrying(name, flags & ~O_DIRECT);
    return fd;
}

int LinuxDevicePlatform::freeSpace(const QString &path, quint64 &bytes, DeviceError &error) {
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(path).constData(), &vfs) != 0) {
        error = systemError(errno, QStringLiteral("statvfs ") + path);
        return error.code;
    }
    // Counts the blocks free to unprivileged users; for example, 1000 blocks of 4096 bytes give
    // 4096000.
    bytes = quint64(vfs.f_bavail) * vfs.f_frsize;
    return DeviceOk;
}

// A mount lies on the disk when the device it names (or, for btrfs and
// fuseblk, its source node) is built on it.
int LinuxDevicePlatform::syncFileSystems(const QString &disk, DeviceError &error) {
    // Each mount on the disk is synced through syncfs on its mount point, and the first failure
    // stops the loop with that error.
    const BlockStack stack;
    const HoldingDevices target = stack.ofNode(disk);
    for (const MountEntry &mount : readMountInfo()) {
        const bool onDisk = stack.ofDevice(mount.device).sharesDiskWith(target) ||
                            (mount.source.startsWith(QLatin1Char('/')) &&
                             stack.ofNode(mount.source).sharesDiskWith(target));
        if (!onDisk)
            continue;
        const int fd = ::open(QFile::encodeName(mount.mountPoint).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::syncfs(fd) == 0;
        // errno is captured before close can change it.
        const int failure = errno;
        if (fd >= 0)
            ::close(fd);
        if (!synced) {
            error = systemError(failure, QStringLiteral("syncfs ") + mount.mountPoint);
            return error.code;
        }
    }
    return DeviceOk;
}

DevicePlatform &systemDevicePlatform() {
    // One function-local static instance, shared by every caller.
    static LinuxDevicePlatform platform;
    return platform;
}
