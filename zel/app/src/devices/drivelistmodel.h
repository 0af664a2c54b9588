// The list of drives the drive pages show: each disk followed by its volumes.
#pragma once

#include "driveinfo.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>

class StorageDevices;

// Rebuilt whenever the device list changes. The selection (`currentIndex`)
// is kept as a number; `lastDrive` tells where the selected drive went.
class DriveListModel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(DriveListModel)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(int currentGroup READ currentGroup WRITE setCurrentGroup NOTIFY currentGroupChanged)
    Q_PROPERTY(DriveInfo *currentDrive READ currentDrive NOTIFY currentDriveChanged)
    Q_PROPERTY(int lastDrive READ lastDrive NOTIFY driveListChanged)
    Q_PROPERTY(QQmlListProperty<DriveInfo> driveList READ driveList NOTIFY driveListChanged)

public:
    explicit DriveListModel(QObject *parent = nullptr);
    DriveListModel(StorageDevices &devices, QObject *parent);

    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    int currentGroup() const { return m_currentGroup; }
    void setCurrentGroup(int group);
    DriveInfo *currentDrive() const;
    int lastDrive() const { return m_lastDrive; }
    QQmlListProperty<DriveInfo> driveList();
    const QList<DriveInfo *> &drives() const { return m_drives; }

    // With `refresh`, enumerates the devices again; else only announces the list.
    Q_INVOKABLE void sync(bool refresh = false);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void setSmartDetection(bool on);
    Q_INVOKABLE bool hasDrive(DriveInfo *drive) const;
    // Lists a disk image file (a path or a file URL) as a drive of its own;
    // once it is listed, `lastDrive` points at it. False when it cannot be read.
    Q_INVOKABLE bool openDiskImage(const QString &pathOrUrl);

signals:
    void driveListChanged();
    void currentIndexChanged();
    void currentGroupChanged();
    void currentDriveChanged();

public slots:
    void updateDriveList();

private:
    bool isValidIndex(int index) const { return index >= 0 && index < m_drives.size(); }

    StorageDevices &m_devices;
    QList<DriveInfo *> m_drives;
    int m_currentIndex = -1;
    int m_currentGroup = -1;
    int m_lastDrive = -1;
    // The image file opened last, until it shows in the list.
    QString m_openedImage;
};
