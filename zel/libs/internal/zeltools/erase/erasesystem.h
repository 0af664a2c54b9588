// What erasing needs from the system beyond raw device access: which devices
// hold the running system, which files back a loop device, the volumes of a
// disk, reformatting a partition and whether a file system overwrites files in
// place. The Linux binding lives in
// erase/linux; tests put a fake behind it.
#pragma once

#include <QString>

class EraseSystem {
public:
    virtual ~EraseSystem() = default;

    // Whether the device node holds the root file system or the running
    // program: the devices below them down to their whole disks count, so a
    // disk holds the system when one of its partitions does, a partition only
    // when it does itself.
    virtual bool holdsSystem(const QString &devicePath) = 0;
    // Whether the file or device node is what an attached loop device reads
    // and writes: erasing it would corrupt that device under its users.
    virtual bool backsLoopDevice(const QString &path) = 0;
    // Unmounts every mounted volume of the disk with this DeviceIO number.
    // False when one of them stays mounted.
    virtual bool unmountVolumesOf(int diskNumber) = 0;
    // Why `formatPartition` would refuse this file system and label (unknown
    // file system, label not valid for it, no program to make it); empty when
    // it would not.
    virtual QString formatProblem(const QString &label, const QString &fileSystem) = 0;
    // Creates a fresh file system ("NTFS", "FAT32", "FAT", "EXFAT", "EXT4")
    // with this label on the partition node. `error` tells why it failed.
    virtual bool formatPartition(const QString &devicePath, const QString &label,
                                 const QString &fileSystem, QString &error) = 0;
    // False where rewriting a file may land on new blocks (copy-on-write
    // file systems), leaving the old content on the disk.
    virtual bool overwritesInPlace(const QString &path) = 0;
};

// The binding of the system the program runs on.
EraseSystem &systemEraseSystem();
