// The Linux binding of the block device stack: sysfs (/sys/dev/block/M:m
// with its "partition" file and "slaves" folder) and /proc/self/mountinfo.
#pragma once

#include "devices/blockstack.h"

class LinuxBlockTopology : public BlockTopology {
public:
    // Tests pass a sysfs tree and a mount table of their own.
    explicit LinuxBlockTopology(QString sysfs = QStringLiteral("/sys"),
                                QString mountInfo = QStringLiteral("/proc/self/mountinfo"));

    quint64 deviceOfNode(const QString &node) override;
    quint64 deviceOfPath(const QString &path) override;
    quint64 diskOfPartition(quint64 device) override;
    QList<quint64> membersOf(quint64 device) override;

private:
    QString sysfsFolder(quint64 device) const;

    QString m_sysfs;
    QString m_mountInfo;
};
