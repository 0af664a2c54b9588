/*
 * Opens the scanned device read-only, records its size, and serves sector-rounded reads from a
 * position kept in the object rather than in the file descriptor. open closes any earlier
 * descriptor first, rejects anything but a block device or a regular file, and takes the size from
 * fstat or the block-device ioctl. read uses pread at the stored position, so seek only records a
 * number, and the errno of the last read is kept for isGone to classify.
 */
#include "device.h"

#include "log.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qzr {

std::string Device::nodePath(const std::string &argument) {
    return argument.find('/') == std::string::npos ? "/dev/" + argument : argument;
}

bool Device::open(const std::string &argument, EngineLog &log) {
    close();
    const std::string path = nodePath(argument);
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    // error holds the first failure of open, fstat or the type test, so one log line and one close
    // handle all three.
    int error = m_fd < 0 ? errno : 0;
    if (!error && fstat(m_fd, &info) != 0)
        error = errno;
    if (!error && !S_ISBLK(info.st_mode) && !S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    if (error) {
        log.error("volumeOpen :: Could not open %s (error: %d)", argument.c_str(), error);
        close();
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        m_size = info.st_size;
    } else {
        uint64_t bytes = 0;
        // A size above INT64_MAX would turn negative in int64_t, so it counts as unreadable like a
        // failed ioctl; open still succeeds, with size 0.
        if (ioctl(m_fd, BLKGETSIZE64, &bytes) != 0 || bytes > uint64_t(INT64_MAX)) {
            log.error("volumeGetSize :: Error in getting volume size (error: %d)", errno);
            bytes = 0;
        }
        m_size = static_cast<int64_t>(bytes);
    }
    // The scan reads front to back once: let the kernel read ahead.
    posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_position = 0;
    return true;
}

void Device::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_position = 0;
}

bool Device::seek(int64_t offset) {
    if (offset < 0 || m_fd < 0)
        return false;
    m_position = offset;
    return true;
}

int64_t Device::read(uint8_t *buffer, int64_t length, EngineLog &log) {
    const int64_t wanted = roundUp(length);
    int64_t done = 0;
    while (done < wanted) {
        const ssize_t got = pread(m_fd, buffer + done, size_t(wanted - done), m_position + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_lastError = errno;
            log.error("volumeRead :: Error: %d", errno);
            return -1;
        }
        if (got == 0)
            break; // end of the device
        done += got;
    }
    // Worked case: length 1000 rounds to 1024; with 700 bytes left on the device, bytes 700 to
    // 1023 are zeroed and 700 is returned.
    std::memset(buffer + done, 0, size_t(wanted - done));
    m_position += done;
    m_lastError = 0;
    return done;
}

bool Device::isGone() const {
    return m_lastError == ENODEV || m_lastError == ENXIO || m_lastError == ENOTCONN ||
           m_lastError == ENOMEDIUM || m_lastError == EBADF;
}

} // namespace qzr
