// The drives a confirmation page lists for the selected drive: a selected disk
// with all its volumes, or a selected volume with its disk.
#pragma once

#include "driveinfo.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>

#include <functional>

class StorageDevices;

class DeviceSelectedModel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(DeviceSelectedModel)
    Q_PROPERTY(QQmlListProperty<DriveInfo> lines READ lines CONSTANT)

public:
    // Where a model created by QML finds the drive the user selected.
    using SelectedDrive = std::function<const DriveInfo *()>;
    static void setSelectedDriveSource(SelectedDrive source);

    explicit DeviceSelectedModel(QObject *parent = nullptr);
    DeviceSelectedModel(const DriveInfo *selected, const StorageDevices &devices,
                        QObject *parent = nullptr);

    QQmlListProperty<DriveInfo> lines();
    const QList<DriveInfo *> &drives() const { return m_lines; }

private:
    QList<DriveInfo *> m_lines;
};
