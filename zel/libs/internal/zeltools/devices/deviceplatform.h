// The platform layer of raw device access: what an open disk, volume or image
// file can do, and nothing about how. DeviceIO is the only caller; the Linux
// binding lives in devices/linux, tests put a fake behind it.
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>

// Result of every platform operation: 0 or a named negative value. The binding
// maps the system's error numbers to these and to nothing else.
enum DeviceResult : int {
    DeviceOk = 0,
    DeviceErrNotOpen = -1,
    DeviceErrNoDevice = -2,
    DeviceErrAccess = -3,
    DeviceErrBusy = -4,
    DeviceErrIo = -5,
    DeviceErrInvalid = -6,
    DeviceErrUnsupported = -7,
    DeviceErrNoSpace = -8,
    DeviceErrShortTransfer = -9,
};

// The last failure of a device operation: our code, the system's own error
// number (0 when there is none) and a text for the log.
struct DeviceError {
    int code = DeviceOk;
    int systemCode = 0;
    QString message;
};

// One SCSI command sent through the device's pass-through (SG_IO on Linux):
// the command block, the data phase and a timeout.
struct ScsiCmdIn {
    enum Direction { NoData, DataIn, DataOut };
    std::array<std::uint8_t, 16> cdb{};
    int cdbLength = 0;
    Direction direction = NoData;
    void *data = nullptr;
    quint32 dataLength = 0;
    int timeoutSeconds = 20;
};

// What came back: the SCSI status byte (0 good, 2 check condition), the sense
// data and the number of data bytes actually transferred.
struct ScsiCmdOut {
    std::uint8_t status = 0;
    std::array<std::uint8_t, 64> sense{};
    int senseLength = 0;
    quint32 transferred = 0;
};

// One NVMe admin command (Get Log Page for the SMART / Health log): the
// submission queue entry's opcode, namespace and command dwords 10 to 15,
// with a data buffer that the controller fills.
struct NvmeCmdIn {
    std::uint8_t opcode = 0;
    quint32 nsid = 0;
    std::array<quint32, 6> cdw10to15{};
    void *data = nullptr;
    quint32 dataLength = 0;
    int timeoutSeconds = 20;
};

// The completion: the NVMe status field (0 is success) and command dword 0.
struct NvmeCmdOut {
    quint32 status = 0;
    quint32 result = 0;
};

// What tells a device from another that later takes its name: the node's
// device number (or, for an image file, its file system and inode), its size,
// the kernel's sequence number of the medium and what the hardware reports of
// itself. What the device lacks stays empty.
struct DeviceIdentity {
    quint64 device = 0;
    // 0 for a device node.
    quint64 inode = 0;
    qint64 size = 0;
    // New for every disk the system attaches (and every loop device setup).
    quint64 sequence = 0;
    QString model;
    // The serial number or WWID, or the backing file of a loop device.
    QString serial;
    // Its detach was asked while it was open (a loop device stays until its
    // last user closes it): it is on its way out.
    bool detaching = false;

    bool operator==(const DeviceIdentity &) const = default;
};

// One open device or image file. Offsets and lengths are bytes; a binding that
// bypasses the system cache serves unaligned requests itself.
//
// Every handle reads and knows its size. The other operations are optional:
// their default bodies answer DeviceErrUnsupported (512-byte blocks), so a
// handle overrides only what its device can do, and a fake only what its test
// needs. Each operation returns DeviceOk or a negative DeviceResult, and
// lastError() then tells why.
class DeviceHandle {
public:
    virtual ~DeviceHandle() = default;

    // Bytes transferred (fewer than asked at the end of the device) or a
    // negative DeviceResult.
    virtual qint64 readAt(void *buffer, qint64 length, qint64 offset) = 0;
    virtual int size(qint64 &bytes) = 0;
    // The failure of the last operation that failed.
    virtual DeviceError lastError() const = 0;

    // Like readAt. Durable only after flush.
    virtual qint64 writeAt(const void *, qint64, qint64) { return DeviceErrUnsupported; }
    virtual int flush() { return DeviceErrUnsupported; }
    // The unit that the device writes in: its logical block size, 512 for a file.
    virtual int blockSize() const { return 512; }
    // Takes the device for this handle alone; fails while it or one of its
    // partitions is mounted or held. Succeeds at once on an image file.
    virtual int lock() { return DeviceErrUnsupported; }
    virtual int unlock() { return DeviceErrUnsupported; }
    // Unmounts every mount of the device. Succeeds at once on an image file.
    virtual int dismount() { return DeviceErrUnsupported; }
    // Asks the system to read the partition table again.
    virtual int rereadPartitionTable() { return DeviceErrUnsupported; }
    // The number of the whole disk that holds the device (a partition gives
    // its disk's number).
    virtual int deviceNumber(int &) { return DeviceErrUnsupported; }
    // What tells this device from any other that may take its name later.
    virtual int identity(DeviceIdentity &) { return DeviceErrUnsupported; }
    virtual int scsiPassThrough(const ScsiCmdIn &, ScsiCmdOut &) { return DeviceErrUnsupported; }
    virtual int nvmeAdminCommand(const NvmeCmdIn &, NvmeCmdOut &) { return DeviceErrUnsupported; }
};

class DevicePlatform {
public:
    enum OpenMode {
        // Read only, shared, bypassing the system cache where the device allows it.
        ReadOnly,
        // Read and write, shared, bypassing the cache where allowed; durable
        // after a flush.
        ReadWrite,
        // Read and write, write-through, buffered, refused while another
        // exclusive user holds it.
        Exclusive,
    };

    // Whether the user may open a device in a mode: by itself, only through
    // the device helper (after giving an administrator's password), or not
    // at all ("administrator rights needed").
    enum Access {
        AccessDirect,
        AccessThroughHelper,
        AccessDenied,
    };

    virtual ~DevicePlatform() = default;

    // Opens an existing device node or file; null with `error` set on failure.
    virtual std::unique_ptr<DeviceHandle> open(const QString &path, OpenMode mode,
                                               DeviceError &error) = 0;
    // Free bytes available to the caller on the file system holding `path`.
    virtual int freeSpace(const QString &path, quint64 &bytes, DeviceError &error) = 0;
    // How `open` would get the device. A path that does not exist, or fails
    // for another reason than rights, answers AccessDirect: opening it tells
    // what is wrong.
    virtual Access access(const QString &, OpenMode) { return AccessDirect; }
    // Writes out what the system still holds in memory for the file systems
    // that lie on the disk `disk` (through its partitions or volumes stacked
    // on it), so that the disk can be removed.
    virtual int syncFileSystems(const QString &, DeviceError &) { return DeviceErrUnsupported; }
};

// The binding of the system the program runs on.
DevicePlatform &systemDevicePlatform();
