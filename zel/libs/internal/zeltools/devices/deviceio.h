// Raw access to a disk, a volume or an image file below the file system.
#pragma once

#include "deviceplatform.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>

// A thin synchronous wrapper over one open device. Every operation returns a
// plain success flag or value and never throws; lastError() tells why the last
// one failed. A new object is closed; every open closes what is open first and
// forgets the cached size; destruction unlocks and closes like close().
//
// Paths are device nodes ("/dev/sda", "/dev/sda1", "/dev/loop0") or absolute
// paths of image files. `open` bypasses the system cache on a block device,
// `openReadWrite` on a block device and an image file where the system allows
// it; requests that are not aligned to the device's block size are still
// served (through an aligned bounce buffer or the cache), only slower.
//
// Positions: a read or write with an offset >= 0 transfers at that offset; a
// negative offset transfers at the current position, which every transfer
// advances by the bytes it moved and `seek` sets.
//
// Used by one thread at a time; the static freeSpace is safe from any thread.
class DeviceIO {
public:
    explicit DeviceIO(DevicePlatform &platform = systemDevicePlatform());
    ~DeviceIO();
    DeviceIO(const DeviceIO &) = delete;
    DeviceIO &operator=(const DeviceIO &) = delete;

    // Read only, shared with other readers and writers.
    bool open(const QString &path);
    // Read and write. Writes are durable once `flush` has returned. Used for
    // erasing devices.
    bool openReadWrite(const QString &path);
    // Read and write, write-through, buffered, and refused while another
    // exclusive user holds the path. Used for overwriting single files.
    bool openExclusive(const QString &path);
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    QString path() const { return m_path; }

    // True only when exactly `length` bytes were transferred.
    bool read(void *buffer, quint32 length, qint64 offset);
    bool write(const void *buffer, quint32 length, qint64 offset);
    // Moves the current position; fails when it would become negative.
    bool seek(qint64 offset, bool fromBegin);
    // The length of the device in bytes, cached after the first successful
    // query; 0 when closed or when the query fails (nothing is cached then).
    qint64 size();
    // Writes and reads in this unit avoid the bounce buffer.
    int blockSize() const;

    // Takes the device exclusively: fails while it or one of its partitions is
    // mounted or held by someone else. Image files lock at once.
    bool lock();
    bool unlock();
    // Unmounts every mount of this device; a busy file system makes it fail.
    bool dismount();
    // Zeroes the partition table areas (the first 34 and the last 33 blocks,
    // where MBR and both GPT copies live) and has the system read the table
    // again, so that the disk shows no partitions.
    bool deleteDriveLayout();
    // The number of the whole disk holding the device; -1 when closed or for
    // an image file. Two volumes of one disk give the disk's number.
    int deviceNumber();
    // What tells this device from one that later takes its path.
    bool identity(DeviceIdentity &identity);
    // ATA IDENTIFY DEVICE wrapped in SCSI ATA PASS-THROUGH (12). `data`
    // receives the 512-byte answer (cleared first); an all-zero answer fails.
    bool identify(unsigned char *data);
    // Sends one SCSI command (ATA PASS-THROUGH (12)/(16) for S.M.A.R.T.).
    // True when the command was delivered; `out` then holds the SCSI status,
    // the sense data and the bytes transferred, for the caller to judge.
    bool scsiPassThrough(const ScsiCmdIn &in, ScsiCmdOut &out);
    // Sends one NVMe admin command to the controller of an NVMe disk. True
    // when it was delivered; `out.status` then tells how it ended.
    bool nvmeAdminCommand(const NvmeCmdIn &in, NvmeCmdOut &out);
    // Writes cached data to the device. Logs its failure.
    bool flush();

    const DeviceError &lastError() const { return m_error; }
    // Bytes read and written through this object so far. Any thread.
    qint64 bytesTransferred() const { return m_transferred; }

    // Free bytes available to the user on the file system holding `path`;
    // 0 with one error line in the log when it cannot be asked.
    static quint64 freeSpace(const QString &path);
    static quint64 freeSpace(const QString &path, DevicePlatform &platform);

    // The printable text of an IDENTIFY field: `words` 16-bit words from
    // `firstWord`, the two bytes of each swapped, blanks trimmed.
    static QString identifyString(const unsigned char *data, int firstWord, int words);

private:
    bool openWith(const QString &path, DevicePlatform::OpenMode mode);
    bool transfer(void *buffer, quint32 length, qint64 offset, bool isWrite);
    bool fail(int code, const QString &message);
    bool check(int result);
    bool zeroRange(qint64 offset, qint64 length);

    DevicePlatform &m_platform;
    std::unique_ptr<DeviceHandle> m_handle;
    QString m_path;
    qint64 m_cachedSize = -1;
    std::atomic<qint64> m_transferred = 0;
    qint64 m_position = 0;
    DeviceError m_error;
};

// Sequential speed of a device or file in MiB per millisecond: whole 2 MiB
// blocks that fit in `byteCount` are (written when `writeTest`, then flushed
// and) read back. 0 when the open or a transfer fails, or nothing was timed.
float measureThroughput(const QString &path, quint64 byteCount, bool writeTest,
                        DevicePlatform &platform = systemDevicePlatform());
