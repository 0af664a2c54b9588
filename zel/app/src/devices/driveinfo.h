// One disk or one volume as the interface sees it.
#pragma once

#include "devices/diskrecord.h"

#include <QObject>
#include <QString>

// Read-only for QML. Created by StorageDevices and owned by the list that
// holds it, which deletes it through the event loop when the list is rebuilt,
// so that bindings still pointing at it stay valid until control returns.
class DriveInfo : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(DriveInfo)
    Q_PROPERTY(int group READ group CONSTANT)
    Q_PROPERTY(QString disk READ disk CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString fs READ fs CONSTANT)
    Q_PROPERTY(qlonglong size READ size CONSTANT)
    Q_PROPERTY(QString serial READ serial CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(DriveType type READ type CONSTANT)
    Q_PROPERTY(bool oSDisk READ oSDisk CONSTANT)
    Q_PROPERTY(bool smartAvailable READ smartAvailable CONSTANT)
    Q_PROPERTY(bool readOnly READ readOnly CONSTANT)
    Q_PROPERTY(bool crashed READ crashed NOTIFY crashedChanged)
    Q_PROPERTY(bool adminRightsNeeded READ adminRightsNeeded CONSTANT)

public:
    enum DriveType { HardDisk = 0, SecureDigital = 1, UsbDisk = 2, Volume = 3 };
    Q_ENUM(DriveType)

    struct Data {
        // The disk's position in the sorted disk list; a volume has its disk's.
        int group = -1;
        // A disk's model, a volume's name (its mount point or node).
        QString disk;
        QString label;
        QString fs;
        qint64 size = 0;
        // The disk's serial, for a volume too.
        QString serial;
        // The device node (or image file) to open.
        QString path;
        DriveType type = HardDisk;
        // The disk's display name ("model - serial"), for a volume too.
        QString deviceID;
        bool oSDisk = false;
        bool smartAvailable = false;
        bool readOnly = false;
        bool crashed = false;
        bool encrypted = false;
        // The user may not read it, and no administrator password can be
        // asked for: the tasks would fail on it.
        bool adminRightsNeeded = false;
    };

    explicit DriveInfo(Data data, QObject *parent = nullptr);

    static Data diskData(const DiskRecord &disk, int group);
    static Data volumeData(const VolumeRecord &volume, const DiskRecord &disk, int group);
    static DriveType typeOf(const QString &interfaceType);

    const Data &data() const { return m_data; }
    int group() const { return m_data.group; }
    QString disk() const { return m_data.disk; }
    QString label() const { return m_data.label; }
    QString fs() const { return m_data.fs; }
    qint64 size() const { return m_data.size; }
    QString serial() const { return m_data.serial; }
    QString path() const { return m_data.path; }
    DriveType type() const { return m_data.type; }
    bool oSDisk() const { return m_data.oSDisk; }
    bool smartAvailable() const { return m_data.smartAvailable; }
    bool readOnly() const { return m_data.readOnly; }
    bool crashed() const { return m_data.crashed; }
    bool adminRightsNeeded() const { return m_data.adminRightsNeeded; }

    // Set when a saved task of this device was interrupted by a crash.
    void setCrashed(bool crashed);
    void setDeviceID(const QString &deviceID) { m_data.deviceID = deviceID; }

    Q_INVOKABLE bool isPartition() const { return m_data.type == Volume; }
    // A volume that is mounted: its name is a mount point that exists.
    Q_INVOKABLE bool isMounted() const;
    Q_INVOKABLE bool isEncrypted() const { return m_data.encrypted; }
    Q_INVOKABLE QString deviceID() const { return m_data.deviceID; }

signals:
    void crashedChanged();

private:
    Data m_data;
};
