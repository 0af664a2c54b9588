/*
 * Walks a device down to its disks through the BlockTopology it was given. ofNode and ofPath turn
 * a node or path into a device number, and ofDevice starts the walk from it. collect then recurses
 * through partitions and members, filling one HoldingDevices.
 */
#include "blockstack.h"

#include <QFileInfo>

HoldingDevices BlockStack::ofNode(const QString &node) const {
    return ofDevice(m_topology.deviceOfNode(node));
}

HoldingDevices BlockStack::ofPath(const QString &path) const {
    return ofDevice(m_topology.deviceOfPath(nearestExisting(path)));
}

QString BlockStack::nearestExisting(const QString &path) {
    QString existing = QFileInfo(path).absoluteFilePath();
    // The loop ends at the root, whose parent path is itself. For example, "/mnt/usb/new/sub" with
    // only "/mnt/usb" present gives "/mnt/usb".
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).absolutePath())
        existing = QFileInfo(existing).absolutePath();
    return existing;
}

HoldingDevices BlockStack::ofDevice(quint64 device) const {
    HoldingDevices holding;
    if (device != 0)
        collect(device, holding);
    return holding;
}

// A device with neither a disk above it as a partition nor members is a disk
// of its own (a drive, a loop device).
void BlockStack::collect(quint64 device, HoldingDevices &holding) const {
    // A device reached twice, such as two RAID members on one disk, is visited once, so a cycle
    // cannot recurse forever.
    if (holding.devices.contains(device))
        return;
    holding.devices.insert(device);
    if (const quint64 disk = m_topology.diskOfPartition(device)) {
        collect(disk, holding);
        return;
    }
    const QList<quint64> members = m_topology.membersOf(device);
    if (members.isEmpty())
        holding.disks.insert(device);
    for (const quint64 member : members)
        collect(member, holding);
}
