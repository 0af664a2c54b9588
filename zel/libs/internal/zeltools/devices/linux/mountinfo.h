// The mounts of this process, from /proc/self/mountinfo.
#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

struct MountEntry {
    dev_t device = 0; // the "major:minor" field
    QString root;     // the mounted folder of the file system ("/" for all of it)
    QString mountPoint;
    QString fsType;
    QString source; // the device node or what stands for it
};

QList<MountEntry> readMountInfo(const QString &path = QStringLiteral("/proc/self/mountinfo"));

// The mounts whose device is `device`, or whose source is the node `node`
// (btrfs and others report an anonymous device number).
QList<MountEntry> mountsOf(const QList<MountEntry> &mounts, dev_t device, const QString &node);
