// The Linux binding of the erase services: mount table, sysfs, mkfs.* and statfs.
#pragma once

#include "devices/blockstack.h"
#include "erase/erasesystem.h"

#include <QStringList>

class LinuxEraseSystem : public EraseSystem {
public:
    // Tests pass a block device stack of their own.
    explicit LinuxEraseSystem(BlockTopology &topology = systemBlockTopology())
        : m_topology(topology) {}

    bool holdsSystem(const QString &devicePath) override;
    bool backsLoopDevice(const QString &path) override;
    bool unmountVolumesOf(int diskNumber) override;
    QString formatProblem(const QString &label, const QString &fileSystem) override;
    bool formatPartition(const QString &devicePath, const QString &label, const QString &fileSystem,
                         QString &error) override;
    bool overwritesInPlace(const QString &path) override;

private:
    BlockTopology &m_topology;
};

// Why no mkfs command puts `fileSystem` labelled `label` on a partition: the
// file system is unknown or the label is not valid for it (too long, control
// characters, a leading "-"); empty when one does.
QString mkfsProblem(const QString &label, const QString &fileSystem);
// The mkfs program and its arguments that put `fileSystem` labelled `label`
// on `devicePath`; empty when the file system is unknown or the label is not
// valid for it (too long, control characters, a leading "-").
QStringList mkfsCommand(const QString &devicePath, const QString &label, const QString &fileSystem);
