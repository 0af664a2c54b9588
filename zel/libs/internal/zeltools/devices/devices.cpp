/*
 * Turns the inventory's disk facts into disk records, sorted by index, on a worker thread, and
 * keeps them current. refresh runs buildRecords through QtConcurrent::run over the inventory's
 * disks plus the added image files. The future watcher's finished signal brings the result back to
 * onEnumerated, which stores it, emits updated and then starts the one refresh that was asked for
 * in the meantime, if any. Inventory broadcasts pass a clock rule in onDeviceChanged and reach
 * refresh through the queued internalUpdate signal.
 */
#include "devices.h"

#include "deviceio.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// Only disks whose media type equals this text exactly are handed to the S.M.A.R.T. detector in
// buildRecords.
const QString FixedMedia = QStringLiteral("Fixed hard disk media");

// IDENTIFY DEVICE words 27 to 46 hold the model, 40 characters.
constexpr int ModelFirstWord = 27;
constexpr int ModelWords = 20;

// Gives the highest start plus size over all extents, or 0 when there are none. For example,
// extents (1 MiB, 99 MiB) and (100 MiB, 400 MiB) give 500 MiB.
qint64 lastPartitionEnd(const QList<PartitionExtent> &partitions) {
    qint64 end = 0;
    for (const PartitionExtent &partition : partitions)
        end = std::max(end, partition.start + partition.size);
    return end;
}

DiskRecord recordFor(const DiskFacts &facts, const QString &systemDrive,
                     const std::function<QString(const QString &)> &driveModel) {
    DiskRecord disk;
    disk.deviceID = facts.deviceID;
    disk.caption = facts.caption;
    // Upper-casing first lets the USB test below match "usb" or "Usb" as well.
    disk.interfaceType = facts.interfaceType.toUpper();
    disk.serial = facts.serial;
    disk.mediaType = facts.mediaType;
    disk.size = facts.size;
    disk.index = facts.index;
    // A USB bridge reports its own model; the drive behind it knows better.
    QString model;
    if (disk.interfaceType == QLatin1String("USB"))
        model = driveModel(disk.deviceID);
    // An empty model falls back to the caption. For example, caption "Generic Bridge", no model
    // and serial "123" give "Generic Bridge - 123".
    disk.displayName =
        (model.isEmpty() ? disk.caption : model) + QStringLiteral(" - ") + disk.serial;
    // This runs after the USB test, so an SD card behind a USB reader has still had its drive
    // asked for a model.
    if (Devices::namesSdCard(disk.caption))
        disk.interfaceType = QStringLiteral("SD");
    // Each volume is taken by value, so the facts stay unchanged. A volume is the system volume
    // only when its name equals systemDrive exactly.
    for (VolumeRecord volume : facts.volumes) {
        volume.diskDisplayName = disk.displayName;
        volume.isSystem = volume.name == systemDrive;
        disk.hasEncryptedVolume = disk.hasEncryptedVolume || volume.encrypted;
        disk.isSystemDisk = disk.isSystemDisk || volume.isSystem;
        disk.volumes.append(volume);
    }
    // The size is never less than where the partition table ends. For example, a reported size of
    // 0 with a partition ending at 500 MiB gives 500 MiB.
    disk.size = std::max(disk.size, lastPartitionEnd(facts.partitions));
    disk.valid = true;
    return disk;
}

qint64 monotonicMilliseconds() {
    // The timer starts on the first call, and the constructor makes that call. From then on every
    // Devices instance reads the same timer.
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

} // namespace

Devices::Devices(std::unique_ptr<DeviceInventory> inventory, DevicePlatform &platform,
                 QObject *parent)
    : DevicesBase(parent)
    , m_inventory(std::move(inventory))
    , m_platform(platform)
    , m_clock(&monotonicMilliseconds) {
    // The clock is read before the connections exist, so the broadcast rule starts counting from
    // construction.
    m_lastDiskBroadcast = m_clock();
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &Devices::onEnumerated);
    connect(m_inventory.get(), &DeviceInventory::deviceChanged, this, &Devices::onDeviceChanged);
    // Queued, so refresh runs later from the event loop rather than inside the inventory's signal.
    connect(this, &Devices::internalUpdate, this, &Devices::updateDevices, Qt::QueuedConnection);
    refresh();
}

Devices::~Devices() {
    // The worker uses the inventory: let it finish first.
    m_watcher.waitForFinished();
}

void Devices::setSmartDetector(SmartDetector detector) {
    m_smartDetector = std::move(detector);
    // The records of the enumeration started by the constructor lack it.
    refresh();
}

void Devices::setClock(Clock clock) {
    m_clock = std::move(clock);
    m_lastDiskBroadcast = m_clock();
}

// A refresh asked for while one runs only sets the pending flag, so any number of requests
// meanwhile lead to one more run. The worker gets copies of the detector and the image list, so
// later changes do not reach a run already started.
void Devices::refresh() {
    if (m_refreshing) {
        m_refreshPending = true;
        return;
    }
    m_refreshing = true;
    DeviceInventory *inventory = m_inventory.get();
    DevicePlatform &platform = m_platform;
    // With detection off, the worker gets an empty detector, and buildRecords then leaves
    // smartAvailable false.
    const SmartDetector detector = m_smartDetection ? m_smartDetector : SmartDetector();
    m_watcher.setFuture(QtConcurrent::run([inventory, &platform, detector, images = m_images] {
        const auto driveModel = [&platform](const QString &deviceID) {
            return identifyModel(deviceID, platform);
        };
        // Image facts come after the system's disks; the sort by index in buildRecords fixes the
        // final order.
        return buildRecords(inventory->disks() + images, inventory->systemDrive(), driveModel,
                            detector);
    }));
}

bool Devices::addImage(const QString &path) {
    // The path must exist as a regular file and open for reading; the QFile closes again when the
    // method returns.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    DiskFacts facts = m_inventory->imageFacts(path);
    // Duplicates are found by deviceID. A repeated add still refreshes and returns true.
    const bool known = std::any_of(m_images.cbegin(), m_images.cend(), [&](const DiskFacts &image) {
        return image.deviceID == facts.deviceID;
    });
    if (!known) {
        // After every disk the system can list.
        facts.index = ImageIndexBase + int(m_images.size());
        m_images.append(facts);
    }
    refresh();
    return true;
}

QList<DiskRecord> Devices::settledRecords(int timeoutMs) {
    // Returns at once when no enumeration runs.
    if (!m_refreshing)
        return devices();
    QEventLoop loop;
    // Queued: a refresh asked for during the last one starts right after its
    // signal, and its records are the ones wanted.
    connect(
        this, &DevicesBase::updated, &loop,
        [&] {
            // onEnumerated may have started a pending refresh, which sets m_refreshing again; the
            // loop then waits for that run's signal.
            if (!m_refreshing)
                loop.quit();
        },
        Qt::QueuedConnection);
    // On timeout the loop ends anyway, and whatever records are held at that moment are returned.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return devices();
}

void Devices::onEnumerated() {
    // The flag is cleared before the result is taken and announced, so a handler of updated that
    // calls refresh starts a run at once instead of only marking one pending.
    m_refreshing = false;
    setRecords(m_watcher.result());
    emit updated();
    if (m_refreshPending) {
        m_refreshPending = false;
        refresh();
    }
}

void Devices::updateDevices() {
    refresh();
}

void Devices::onDeviceChanged(DeviceChange change) {
    // Broadcasts that arrive while monitoring is off are dropped, not held back for later.
    if (!m_monitoring)
        return;
    const qint64 now = m_clock();
    if (change == DeviceChange::Disk) {
        m_lastDiskBroadcast = now;
        emit internalUpdate();
    } else if (now - m_lastDiskBroadcast > VolumeBroadcastDelay) {
        emit internalUpdate();
    }
}

// Rejected disks are dropped before any record is built. The stable sort keeps disks that share an
// index in the order they were reported.
QList<DiskRecord> Devices::buildRecords(const QList<DiskFacts> &facts, const QString &systemDrive,
                                        const std::function<QString(const QString &)> &driveModel,
                                        const SmartDetector &smartDetector) {
    QList<DiskRecord> records;
    for (const DiskFacts &disk : facts) {
        if (!isAccepted(disk))
            continue;
        DiskRecord record = recordFor(disk, systemDrive, driveModel);
        if (smartDetector && record.mediaType == FixedMedia)
            record.smartAvailable = smartDetector(record);
        records.append(record);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const DiskRecord &a, const DiskRecord &b) { return a.index < b.index; });
    return records;
}

bool Devices::isAccepted(const DiskFacts &facts) {
    static const QStringList Healthy = {QStringLiteral("OK"), QStringLiteral("Degraded"),
                                        QStringLiteral("Pred Fail")};
    // The status must be one of the three exact texts, and an empty media type (no medium) drops
    // the disk.
    return Healthy.contains(facts.status) && !facts.mediaType.isEmpty();
}

bool Devices::namesSdCard(const QString &caption) {
    // The word boundaries make "USB SD Reader" match while "SSD" does not.
    static const QRegularExpression SdWord(QStringLiteral("\\b(SD|SDHC|SDXC)\\b"));
    return SdWord.match(caption).hasMatch();
}

QString Devices::identifyModel(const QString &deviceID, DevicePlatform &platform) {
    DeviceIO device(platform);
    unsigned char data[512];
    // A device that fails to open or to answer IDENTIFY gives an empty model, and recordFor then
    // uses the caption.
    if (!device.open(deviceID) || !device.identify(data))
        return {};
    return DeviceIO::identifyString(data, ModelFirstWord, ModelWords);
}
