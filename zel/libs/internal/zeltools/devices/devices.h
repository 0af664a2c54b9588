// The device enumerator: turns what the system reports about its disks into
// disk records and keeps them current while devices come and go.
#pragma once

#include "deviceinventory.h"
#include "deviceplatform.h"
#include "devicesbase.h"

#include <QFutureWatcher>

#include <atomic>
#include <functional>
#include <memory>

// Enumeration runs on a worker thread (a disk may take seconds to answer) and
// the records change hands on the thread the enumerator lives in, followed by
// `updated`. A refresh asked for while one runs is done once after it.
//
// Device broadcasts of the inventory reach `internalUpdate`, and through the
// event queue `updateDevices`: every disk broadcast does, and a volume
// broadcast only when more than 1000 ms have passed since the last disk
// broadcast (a disk's arrival brings its volumes' with it).
class Devices : public DevicesBase {
    Q_OBJECT
    Q_DISABLE_COPY(Devices)

public:
    // Decides whether S.M.A.R.T. can be read from a disk and may fill in its
    // SmartInfo and serial; runs on the worker.
    using SmartDetector = std::function<bool(DiskRecord &)>;
    // Milliseconds from a fixed point, never going back.
    using Clock = std::function<qint64()>;

    static constexpr qint64 VolumeBroadcastDelay = 1000;
    static constexpr int ImageIndexBase = 100000;

    explicit Devices(std::unique_ptr<DeviceInventory> inventory,
                     DevicePlatform &platform = systemDevicePlatform(), QObject *parent = nullptr);
    ~Devices() override;

    void refresh() override;
    // Lists the image file at `path` as a disk from now on (once, however
    // often it is added) and enumerates again. False when it is not a
    // readable regular file.
    bool addImage(const QString &path);
    bool isRefreshing() const { return m_refreshing; }
    DevicePlatform &platform() const { return m_platform; }
    // For a program without a window: runs a local event loop until no
    // enumeration runs or waits to run, at most `timeoutMs`, and gives the
    // records then.
    QList<DiskRecord> settledRecords(int timeoutMs = 60000);

    bool smartDetection() const { return m_smartDetection; }
    void setSmartDetection(bool on) { m_smartDetection = on; }
    // Replaces the detector and enumerates again with it.
    void setSmartDetector(SmartDetector detector);

    // While off, device broadcasts are ignored.
    bool isMonitoring() const { return m_monitoring; }
    void setMonitoring(bool on) { m_monitoring = on; }

    // Replaces the clock of the broadcast rule and restarts its timer.
    void setClock(Clock clock);

    // The rules from the system's facts to the records, sorted by index.
    // `driveModel` asks a drive for its own model name (empty when it cannot).
    static QList<DiskRecord> buildRecords(const QList<DiskFacts> &facts, const QString &systemDrive,
                                          const std::function<QString(const QString &)> &driveModel,
                                          const SmartDetector &smartDetector);
    // Whether a disk the system reports in this state is listed.
    static bool isAccepted(const DiskFacts &facts);
    // Whether a model name marks an SD card ("SD", "SDHC" or "SDXC" as a word).
    static bool namesSdCard(const QString &caption);
    // The model that an ATA drive reports in its IDENTIFY data; empty when
    // the drive does not answer.
    static QString identifyModel(const QString &deviceID, DevicePlatform &platform);

signals:
    void internalUpdate();

public slots:
    void updateDevices();

private slots:
    void onDeviceChanged(DeviceChange change);
    void onEnumerated();

private:
    std::unique_ptr<DeviceInventory> m_inventory;
    DevicePlatform &m_platform;
    std::atomic_bool m_smartDetection{true};
    SmartDetector m_smartDetector;
    bool m_monitoring = true;
    // Until the result has been taken on this thread, not merely computed.
    bool m_refreshing = false;
    bool m_refreshPending = false;
    Clock m_clock;
    // The image files added, listed after the system's disks.
    QList<DiskFacts> m_images;
    qint64 m_lastDiskBroadcast = 0;
    QFutureWatcher<QList<DiskRecord>> m_watcher;
};
