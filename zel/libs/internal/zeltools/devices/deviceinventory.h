// The platform layer of device discovery: the disks of the machine with their
// volumes, and notice when devices come and go.
#pragma once

#include "diskrecord.h"

#include <QObject>

// The kinds of device broadcast: a whole disk arrived, left or changed its
// medium; or a volume (partition) arrived or left.
enum class DeviceChange { Disk, Volume };

class DeviceInventory : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(DeviceInventory)

public:
    explicit DeviceInventory(QObject *parent = nullptr)
        : QObject(parent) {}

    // The disks the system lists, each with its partitions and volumes. Called
    // on a worker thread, one call at a time; it may block on slow devices.
    virtual QList<DiskFacts> disks() = 0;
    // The name of the volume the operating system runs from ("/").
    virtual QString systemDrive() const = 0;
    // A disk image file (made with dd or ddrescue) as a disk of its own: its
    // file name as the model, its size, and, from the binding, the file
    // system it holds as one volume. Called on the thread the inventory
    // lives in.
    virtual DiskFacts imageFacts(const QString &path);

signals:
    // Emitted on the thread the inventory lives in.
    void deviceChanged(DeviceChange change);
};
