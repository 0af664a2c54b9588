// The Linux binding of raw device access: block device nodes and image files
// through file descriptors, pread/pwrite, ioctl and SG_IO.
#pragma once

#include "devices/deviceplatform.h"
#include "privilegedopen.h"

#include <sys/types.h>

class LinuxDevicePlatform : public DevicePlatform {
public:
    std::unique_ptr<DeviceHandle> open(const QString &path, OpenMode mode,
                                       DeviceError &error) override;
    int freeSpace(const QString &path, quint64 &bytes, DeviceError &error) override;
    Access access(const QString &path, OpenMode mode) override;
    int syncFileSystems(const QString &disk, DeviceError &error) override;

private:
    PrivilegedOpen m_privileged;
};

// Opens `name` with the flags of `mode` and `extraFlags`, without O_DIRECT
// where the device refuses it; the descriptor, or -1 with errno set.
int openDeviceNode(const QByteArray &name, DevicePlatform::OpenMode mode, bool isBlockDevice,
                   int extraFlags = 0);

// Our result code for a system error number.
int deviceResultFromErrno(int error);

// The number DeviceIO::deviceNumber gives for the block device `device`.
int encodeDeviceNumber(dev_t device);
// The whole disk that holds `device` (a partition gives its disk, a disk itself).
dev_t wholeDiskOf(dev_t device);
