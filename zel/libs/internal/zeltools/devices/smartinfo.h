// What the program knows about a disk's S.M.A.R.T.: how to reach it, its
// self-test times and its attribute table.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

enum SmartTransport : int {
    SmartTransportNone = 0,
    // ATA PASS-THROUGH (12) on the disk node (libata's SATA and PATA disks).
    SmartTransportIde = 1,
    // ATA PASS-THROUGH (16) through a SCSI translation layer (USB bridges).
    SmartTransportSat = 3,
    // RAID and SAS controllers' driver interface; not available on Linux.
    SmartTransportCsmi = 4,
    // The NVMe SMART / Health Information log.
    SmartTransportNvme = 5,
};

enum AttributeState : int {
    NonExisting = 0,
    NotValid = 1,
    NoThreshold = 2,
    Ok = 3,
    FailedPast = 4,
    FailedNow = 5,
};

struct SmartAttribute {
    int id = 0;
    int flags = 0;
    int value = 0;
    int worst = 0;
    int threshold = 0;
    QString rawValue;
    QString name;
    // 0 pre-failure (flags bit 0), 1 old age.
    int type = 1;
    // 0 offline (flags bit 1 clear), 1 always.
    int updated = 0;
    AttributeState state = NonExisting;
};

struct SmartInfo {
    SmartTransport transport = SmartTransportNone;
    // The node that was opened ("/dev/sda").
    QString devicePath;
    int shortTestMinutes = 0;
    int extendedTestMinutes = 0;
    // S.M.A.R.T. with self-tests supported and switched on. An NVMe disk has
    // no switch: both say whether its controller offers the device self-test.
    bool smartSupported = false;
    bool smartEnabled = false;
    QList<SmartAttribute> attributes;
};
