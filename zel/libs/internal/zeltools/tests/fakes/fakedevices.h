// Stand-ins for the device platform layer: an inventory whose disks a test
// sets, and a device platform whose one device answers SCSI commands with
// canned data.
#pragma once

#include "devices/deviceinventory.h"
#include "devices/deviceplatform.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>

#include <atomic>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// A device handle for fakes that only answer pass-through commands: reads
// fail, every other operation is the default "unsupported".
class PassThroughOnlyHandle : public DeviceHandle {
public:
    qint64 readAt(void *, qint64, qint64) override { return DeviceErrIo; }
    int size(qint64 &) override { return DeviceErrUnsupported; }
    DeviceError lastError() const override { return {}; }
};

// A device handle that passes every operation on to a real one; fakes that
// watch or break a real device override only the operations they change.
class ForwardingHandle : public DeviceHandle {
public:
    explicit ForwardingHandle(std::unique_ptr<DeviceHandle> inner)
        : m_inner(std::move(inner)) {}
    qint64 readAt(void *buffer, qint64 length, qint64 offset) override {
        return m_inner->readAt(buffer, length, offset);
    }
    qint64 writeAt(const void *buffer, qint64 length, qint64 offset) override {
        return m_inner->writeAt(buffer, length, offset);
    }
    int flush() override { return m_inner->flush(); }
    int size(qint64 &bytes) override { return m_inner->size(bytes); }
    int blockSize() const override { return m_inner->blockSize(); }
    int lock() override { return m_inner->lock(); }
    int unlock() override { return m_inner->unlock(); }
    int dismount() override { return m_inner->dismount(); }
    int rereadPartitionTable() override { return m_inner->rereadPartitionTable(); }
    int deviceNumber(int &number) override { return m_inner->deviceNumber(number); }
    int identity(DeviceIdentity &identity) override { return m_inner->identity(identity); }
    int scsiPassThrough(const ScsiCmdIn &in, ScsiCmdOut &out) override {
        return m_inner->scsiPassThrough(in, out);
    }
    int nvmeAdminCommand(const NvmeCmdIn &in, NvmeCmdOut &out) override {
        return m_inner->nvmeAdminCommand(in, out);
    }
    DeviceError lastError() const override { return m_inner->lastError(); }

private:
    std::unique_ptr<DeviceHandle> m_inner;
};

// The real device platform, with each read shown to `beforeRead` and each
// open to `beforeOpen` first (when set): what they refuse fails as if the
// device had gone. They run on the thread that reads.
class WatchingPlatform : public DevicePlatform {
public:
    std::function<bool(qint64 offset, qint64 length)> beforeRead;
    std::function<bool()> beforeOpen;

    std::unique_ptr<DeviceHandle> open(const QString &path, OpenMode mode,
                                       DeviceError &error) override {
        if (beforeOpen && !beforeOpen()) {
            error = {DeviceErrNoDevice, 19, QStringLiteral("no such device")};
            return nullptr;
        }
        std::unique_ptr<DeviceHandle> real = systemDevicePlatform().open(path, mode, error);
        return real ? std::make_unique<Handle>(*this, std::move(real)) : nullptr;
    }
    int freeSpace(const QString &path, quint64 &bytes, DeviceError &error) override {
        return systemDevicePlatform().freeSpace(path, bytes, error);
    }

private:
    class Handle : public ForwardingHandle {
    public:
        Handle(WatchingPlatform &platform, std::unique_ptr<DeviceHandle> real)
            : ForwardingHandle(std::move(real))
            , m_platform(platform) {}
        qint64 readAt(void *buffer, qint64 length, qint64 offset) override {
            if (m_platform.beforeRead && !m_platform.beforeRead(offset, length))
                return DeviceErrNoDevice;
            return ForwardingHandle::readAt(buffer, length, offset);
        }

    private:
        WatchingPlatform &m_platform;
    };
};

class FakeInventory : public DeviceInventory {
public:
    void setDisks(QList<DiskFacts> disks) {
        QMutexLocker lock(&m_mutex);
        m_disks = std::move(disks);
    }
    QList<DiskFacts> disks() override {
        if (m_blocked)
            m_release.acquire();
        QMutexLocker lock(&m_mutex);
        ++m_calls;
        return m_disks;
    }
    // Makes disks() wait, as a slow disk does, until release() is called.
    void block() { m_blocked = true; }
    void release() { m_release.release(); }
    QString systemDrive() const override { return QStringLiteral("/"); }
    int calls() {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    void broadcast(DeviceChange change) { emit deviceChanged(change); }

private:
    QMutex m_mutex;
    QSemaphore m_release;
    std::atomic_bool m_blocked{false};
    QList<DiskFacts> m_disks;
    int m_calls = 0;
};

// One device, "/fake/ata", that answers every SCSI command with `answer`.
class FakeDevicePlatform : public DevicePlatform {
public:
    static inline const QString DevicePath = QStringLiteral("/fake/ata");

    std::vector<unsigned char> answer = std::vector<unsigned char>(512, 0);
    ScsiCmdIn lastCommand;

    std::unique_ptr<DeviceHandle> open(const QString &path, OpenMode, DeviceError &error) override {
        if (path != DevicePath) {
            error = {DeviceErrNoDevice, 2, QStringLiteral("no such device")};
            return nullptr;
        }
        return std::make_unique<Handle>(*this);
    }
    int freeSpace(const QString &, quint64 &, DeviceError &error) override {
        error = {DeviceErrNoDevice, 2, QStringLiteral("no such path")};
        return error.code;
    }

private:
    class Handle : public PassThroughOnlyHandle {
    public:
        explicit Handle(FakeDevicePlatform &platform)
            : m_platform(platform) {}
        int scsiPassThrough(const ScsiCmdIn &in, ScsiCmdOut &out) override {
            m_platform.lastCommand = in;
            const quint32 length =
                std::min<quint32>(in.dataLength, quint32(m_platform.answer.size()));
            std::memcpy(in.data, m_platform.answer.data(), length);
            out.status = 0;
            out.transferred = length;
            return DeviceOk;
        }
        DeviceError lastError() const override { return {}; }

    private:
        FakeDevicePlatform &m_platform;
    };
};

// An IDENTIFY answer whose model field (words 27 to 46) holds `model`.
inline std::vector<unsigned char> identifyWithModel(const QByteArray &model) {
    std::vector<unsigned char> data(512, 0);
    QByteArray padded = model.leftJustified(40, ' ');
    for (int i = 0; i < 40; i += 2) {
        data[54 + i] = uchar(padded[i + 1]);
        data[54 + i + 1] = uchar(padded[i]);
    }
    return data;
}
