// Which disks hold a device or a file: a partition lies on its disk, a
// device-mapper (LVM, LUKS) or RAID device on its members' disks, a file on
// the disks of its file system's device. Writing to the one writes to the
// others, so refusals that protect a disk (recovering onto the scanned disk,
// erasing the system) follow the stack down to the disks.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

// What the system says about its block devices, by device number. The Linux
// binding reads sysfs and the mount table; tests give it a tree of their own.
class BlockTopology {
public:
    virtual ~BlockTopology() = default;

    // The block device that `node` stands for; 0 when it is none (an image
    // file, a missing node).
    virtual quint64 deviceOfNode(const QString &node) = 0;
    // The block device that holds the file system of the existing `path`; 0
    // when none does (tmpfs, proc, a network share).
    virtual quint64 deviceOfPath(const QString &path) = 0;
    // The whole disk of a partition; 0 for a device that is no partition.
    virtual quint64 diskOfPartition(quint64 device) = 0;
    // The devices a stacked device (device-mapper, RAID) is built on; none
    // for the others.
    virtual QList<quint64> membersOf(quint64 device) = 0;
};

// The binding of the system the program runs on.
BlockTopology &systemBlockTopology();

struct HoldingDevices {
    QSet<quint64> devices; // the device itself and every device below it
    QSet<quint64> disks;   // the whole disks at the bottom

    bool sharesDiskWith(const HoldingDevices &other) const { return disks.intersects(other.disks); }
};

class BlockStack {
public:
    explicit BlockStack(BlockTopology &topology = systemBlockTopology())
        : m_topology(topology) {}

    // The devices below a device node; nothing for an image file.
    HoldingDevices ofNode(const QString &node) const;
    // The devices below the file system of `path`, or of the nearest folder
    // above it that exists (a target folder may not exist yet).
    HoldingDevices ofPath(const QString &path) const;
    HoldingDevices ofDevice(quint64 device) const;

    // `path` made absolute, or the nearest folder above it that exists.
    static QString nearestExisting(const QString &path);

private:
    void collect(quint64 device, HoldingDevices &holding) const;

    BlockTopology &m_topology;
};
