// Stand-ins for what an erase needs from the system: erase services that
// answer as the test says, and a disk held in memory that can fail writes,
// go away or be replaced by another disk under its path.
#pragma once

#include "devices/deviceplatform.h"
#include "erase/erasesystem.h"
#include "fakedevices.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

#include <cstring>
#include <memory>

class FakeEraseSystem : public EraseSystem {
public:
    bool system = false;
    bool backsLoop = false;
    bool unmountSucceeds = true;
    bool inPlace = true;
    QString formatProblemText;
    bool formatSucceeds = true;
    // The disk numbers asked to be unmounted, one per call.
    QList<int> unmountedDisks;
    // Path, label and file system of every format.
    QStringList formatted;

    bool holdsSystem(const QString &) override { return system; }
    bool backsLoopDevice(const QString &) override { return backsLoop; }
    bool unmountVolumesOf(int diskNumber) override {
        unmountedDisks << diskNumber;
        return unmountSucceeds;
    }
    QString formatProblem(const QString &, const QString &) override { return formatProblemText; }
    bool formatPartition(const QString &path, const QString &label, const QString &fileSystem,
                         QString &error) override {
        formatted << path << label << fileSystem;
        error = QStringLiteral("refused");
        return formatSucceeds;
    }
    bool overwritesInPlace(const QString &) override { return inPlace; }
};

// A disk of `content.size()` bytes at "/fake/disk", disk number 7. Writes of
// whole 2 MiB blocks at `failAt` or later fail, `failures` times; from the
// first failure on, an open finds the disk gone (`goneAfterFailure`) or finds
// a disk that answers `identityAfterFailure`; it is the same disk when that
// equals `identity`. Writes to any other disk are recorded as stray.
class FakeDiskPlatform : public DevicePlatform {
public:
    static inline const QString Path = QStringLiteral("/fake/disk");
    static constexpr int DiskNumber = 7;
    static constexpr qint64 BlockLength = 2 * 1024 * 1024;

    QByteArray content;
    DeviceIdentity identity;
    DeviceIdentity identityAfterFailure;
    bool goneAfterFailure = false;
    qint64 failAt = 0;
    int failures = 0;
    // Offset and length of every write the disk was asked for, failed ones too.
    QList<QPair<qint64, qint64>> writes;
    QList<QPair<qint64, qint64>> strayWrites;
    int writableOpens = 0;

    explicit FakeDiskPlatform(qint64 size)
        : content(size, '\x11') {
        identity = {0x700010, 0, size, 42, QStringLiteral("Fake Disk"), QStringLiteral("SN-A")};
        identityAfterFailure = identity;
    }

    std::unique_ptr<DeviceHandle> open(const QString &path, OpenMode mode,
                                       DeviceError &error) override {
        if (path != Path || (m_failed && goneAfterFailure)) {
            error = {DeviceErrNoDevice, 6, QStringLiteral("no such device")};
            return nullptr;
        }
        if (mode != ReadOnly)
            ++writableOpens;
        const bool stray = m_failed && !(identityAfterFailure == identity);
        return std::make_unique<Handle>(*this, stray ? identityAfterFailure : identity, stray);
    }
    int freeSpace(const QString &, quint64 &, DeviceError &error) override {
        error = {DeviceErrNoDevice, 2, QStringLiteral("no such path")};
        return error.code;
    }

private:
    class Handle : public DeviceHandle {
    public:
        Handle(FakeDiskPlatform &disk, DeviceIdentity identity, bool stray)
            : m_disk(disk)
            , m_identity(std::move(identity))
            , m_stray(stray) {}
        qint64 readAt(void *buffer, qint64 length, qint64 offset) override {
            if (m_stray || offset + length > m_disk.content.size())
                return DeviceErrIo;
            std::memcpy(buffer, m_disk.content.constData() + offset, size_t(length));
            return length;
        }
        qint64 writeAt(const void *buffer, qint64 length, qint64 offset) override {
            if (m_stray) {
                m_disk.strayWrites.append({offset, length});
                return length;
            }
            m_disk.writes.append({offset, length});
            if (length == BlockLength && offset >= m_disk.failAt && m_disk.failures > 0) {
                --m_disk.failures;
                m_disk.m_failed = true;
                return DeviceErrIo;
            }
            if (offset + length > m_disk.content.size())
                return DeviceErrNoSpace;
            std::memcpy(m_disk.content.data() + offset, buffer, size_t(length));
            return length;
        }
        int size(qint64 &bytes) override {
            bytes = m_identity.size;
            return DeviceOk;
        }
        int deviceNumber(int &number) override {
            number = DiskNumber;
            return DeviceOk;
        }
        int identity(DeviceIdentity &identity) override {
            identity = m_identity;
            return DeviceOk;
        }
        int flush() override { return DeviceOk; }
        int lock() override { return DeviceOk; }
        int unlock() override { return DeviceOk; }
        int rereadPartitionTable() override { return DeviceOk; }
        DeviceError lastError() const override {
            return {DeviceErrIo, 5, QStringLiteral("input/output error")};
        }

    private:
        FakeDiskPlatform &m_disk;
        DeviceIdentity m_identity;
        bool m_stray;
    };

    bool m_failed = false;
};
