// Tells whether a device path still names the device it named when a task
// started on it.
#pragma once

#include "deviceplatform.h"

#include <QString>

#include <optional>

// A disk that is unplugged may leave its node behind (a detached loop device)
// or give its name to the next disk plugged in: the path alone proves
// nothing. The watch compares the device's identity (device number, size,
// medium sequence, model, serial or backing file) with the one it took at
// the start. Looking opens the path read-only and shared, so it never
// disturbs a task that holds the device exclusively.
class DeviceWatch {
public:
    explicit DeviceWatch(DevicePlatform &platform = systemDevicePlatform())
        : m_platform(platform) {}

    // Takes the identity of `path` now. A device that cannot tell its
    // identity is only checked for being there.
    void arm(const QString &path);
    void disarm();
    bool isArmed() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // False when the path cannot be opened any more or names another device.
    bool stillThere() const;

private:
    std::optional<DeviceIdentity> identityOf(const QString &path, bool &opened) const;

    DevicePlatform &m_platform;
    QString m_path;
    std::optional<DeviceIdentity> m_identity;
};
