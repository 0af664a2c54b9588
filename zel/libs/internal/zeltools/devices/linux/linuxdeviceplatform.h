// The Linux binding of raw device access: block device nodes and image files
// through file descriptors, pread/pwrite, ioctl and SG_IO.
#pragma once

#include "devices/deviceplatform.h"

#include <sys/types.h>

class LinuxDevicePlatform : public DevicePlatform {
public:
    std::unique_ptr<DeviceHandle> open(const QString &path, OpenMode mode,
                                       DeviceError &error) override;
    int freeSpace(const QString &path, quint64 &bytes, DeviceError &error) override;
};

// Our result code for a system error number.
int deviceResultFromErrno(int error);

// The number DeviceIO::deviceNumber gives for the block device `device`.
int encodeDeviceNumber(dev_t device);
// The block device that `path` names, through symbolic links and any other
// spelling of its node; 0 when it names none.
dev_t blockDeviceAt(const QString &path);
// The whole disk that holds `device` (a partition gives its disk, a disk itself).
dev_t wholeDiskOf(dev_t device);
