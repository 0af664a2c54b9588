// The process-wide owner of the device enumerator: builds the drive lists the
// interface shows and answers look-ups on the disk records.
#pragma once

#include "devices/devices.h"
#include "driveinfo.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>

class StorageDevices : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(StorageDevices)

public:
    static constexpr quint64 SpeedProbeBytes = 10485760;

    // The process's instance, created on first use and kept until the
    // process ends.
    static StorageDevices &instance();

    explicit StorageDevices(QObject *parent = nullptr);
    ~StorageDevices() override;

    // Accepted once; later enumerators are dropped.
    void setDevices(std::unique_ptr<Devices> devices);
    Devices *devices() const { return m_devices.get(); }

    // Off while a scan, recovery or erase runs: device broadcasts are ignored.
    // Turning it on refreshes at once.
    void setMonitoring(bool on);
    // Starts an enumeration; driveListChanged follows when it ends.
    void refreshDevices();
    // Lists a disk image file as a drive; driveListChanged follows. False
    // when it cannot be read.
    bool openDiskImage(const QString &path);

    // Replaces the entries of `list` (the old ones are deleted later through
    // the event loop): each valid disk followed by its volumes. The new
    // entries are children of `owner`.
    void buildDriveList(QList<DriveInfo *> &list, QObject *owner) const;

    // The disk record the drive is (same model and serial) or that holds it
    // (a volume with the drive's path); an empty record when there is none.
    DiskRecord findDisk(const DriveInfo &drive) const;
    VolumeRecord findVolume(const DriveInfo &drive) const;
    // A volume's position among its disk's volumes; -1 for a disk.
    int volumeIndex(const DriveInfo &drive) const;
    bool hasDrive(const DriveInfo &drive) const;
    // The position in the drive list of the disk of the entry at `index`;
    // `index` itself when it is negative or past the list.
    int indexOfDiskForVolumeIndex(int index) const;
    // The disk records of the last enumeration.
    QList<DiskRecord> records() const;
    // MiB per millisecond, measured once per device. The system disk is
    // measured through a temporary file in the current folder (nothing is
    // written to a raw device); any other device by reading it.
    float writeSpeed(const DriveInfo &drive);

signals:
    void driveListChanged();
    void refresh();

public slots:
    void notifyDriveListChanged();
    void refreshRequested();

private:
    static float measureSpeed(const DriveInfo &drive);

    std::unique_ptr<Devices> m_devices;
    QHash<QString, float> m_writeSpeeds;
};
