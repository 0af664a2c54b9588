// Read-only access to the scanned device: a block device node or an image file.
#pragma once

#include <cstdint>
#include <string>

namespace qzr {

class EngineLog;

class Device {
public:
    static constexpr int64_t SectorSize = 512;

    Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
    ~Device() { close(); }

    // "sdb" opens /dev/sdb; an argument holding "/" is a path (an image file).
    // Never opens for writing. Logs and fails for anything but a block device
    // or a regular file.
    bool open(const std::string &argument, EngineLog &log);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // BLKGETSIZE64 for a block device, the file size for an image; 0 when the
    // size cannot be read.
    int64_t size() const { return m_size; }

    // Absolute positioning; false for a negative offset.
    bool seek(int64_t offset);
    int64_t position() const { return m_position; }

    // Reads `length` rounded up to a multiple of 512 at the current position;
    // `buffer` must hold the rounded length. Returns the bytes read (fewer at
    // the end of the device, where the rest of the rounded length is zeroed)
    // or -1 after logging the error. The position advances by the bytes read.
    int64_t read(uint8_t *buffer, int64_t length, EngineLog &log);

    // errno of the last failed read, 0 after a good one.
    int lastError() const { return m_lastError; }
    // True for the errors of a device that is no longer there (unplugged,
    // or a file system that went away under an image).
    bool isGone() const;

    static int64_t roundUp(int64_t length) {
        return (length + SectorSize - 1) / SectorSize * SectorSize;
    }
    static std::string nodePath(const std::string &argument);

private:
    int m_fd = -1;
    int64_t m_size = 0;
    int64_t m_position = 0;
    int m_lastError = 0;
};

} // namespace qzr
