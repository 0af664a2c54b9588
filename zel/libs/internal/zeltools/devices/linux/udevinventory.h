// The Linux binding of device discovery: libudev's view of the "block"
// subsystem, sysfs attributes, libblkid and the mount table. It reads sysfs
// itself where udev's database would help, so that a machine without udevd
// still lists its disks.
#pragma once

#include "devices/deviceinventory.h"

#include <QSocketNotifier>

#include <memory>

struct udev;
struct udev_monitor;

class UdevInventory : public DeviceInventory {
    Q_OBJECT
    Q_DISABLE_COPY(UdevInventory)

public:
    explicit UdevInventory(QObject *parent = nullptr);
    ~UdevInventory() override;

    QList<DiskFacts> disks() override;
    QString systemDrive() const override { return QStringLiteral("/"); }
    DiskFacts imageFacts(const QString &path) override;

    // The file-system name of a libblkid TYPE (and VERSION, for FAT).
    static QString fileSystemName(const QString &type, const QString &version);
    // The file-system name of what a device node or an image file holds;
    // empty when libblkid finds none.
    static QString fileSystemOf(const QString &path);

private slots:
    void onMonitorReadable();

private:
    void startMonitor();
    void watchMounts();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // A mount or unmount renames a volume: it is a volume broadcast.
    int m_mountsFd = -1;
    std::unique_ptr<QSocketNotifier> m_mountsNotifier;
};
