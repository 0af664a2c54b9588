// The enumerator's description of the disks and volumes it found. Everything
// that later identifies a device (saved tasks, erase and scan targets) uses
// these strings.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include "smartinfo.h"

struct VolumeRecord {
    // The mount point of a mounted volume ("/", "/media/user/USB"), else its node.
    QString name;
    // The partition table's type of the partition ("0x7", a GPT type GUID).
    QString partitionType;
    QString label;
    // "NTFS", "FAT32", "FAT", "EXFAT", "HFS", "APFS", "EXT4", ...
    QString fileSystem;
    // The device node ("/dev/sda1"), or the disk's node for a file system
    // that fills a disk without a partition table.
    QString path;
    QString diskDisplayName;
    qint64 size = 0;
    bool isSystem = false;
    bool encrypted = false;
};

// One extent of the disk's partition table, for the disk size rule.
struct PartitionExtent {
    qint64 start = 0;
    qint64 size = 0;
};

struct DiskRecord {
    bool isSystemDisk = false;
    bool smartAvailable = false;
    // How S.M.A.R.T. was reached, filled in by the detector.
    SmartInfo smartInfo;
    // The whole-disk node ("/dev/sda") or the absolute path of an image file.
    QString deviceID;
    // The model.
    QString caption;
    // "ATA", "SCSI", "USB", "NVME", "SD", "VIRTIO", "LOOP".
    QString interfaceType;
    QString serial;
    // "Fixed hard disk media", "Removable Media"; empty when no medium is present.
    QString mediaType;
    // caption (or the model the drive itself reports), " - ", serial.
    QString displayName;
    bool valid = false;
    qint64 size = 0;
    int index = 0;
    bool hasEncryptedVolume = false;
    QList<VolumeRecord> volumes;
};

// What the system reports about one disk, before the enumerator's rules.
struct DiskFacts {
    QString deviceID;
    QString caption;
    QString interfaceType;
    // "OK", "Degraded", "Pred Fail", "Error", ...
    QString status;
    QString serial;
    QString mediaType;
    qint64 size = 0;
    int index = 0;
    QList<PartitionExtent> partitions;
    // Volumes with name, partitionType, label, fileSystem, path, size and
    // encrypted filled in.
    QList<VolumeRecord> volumes;
};
