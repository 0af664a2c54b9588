/*
 * arm stores a path and the identity its device reports; disarm forgets both. stillThere reopens
 * the path read-only through identityOf and compares identities. identityOf reports separately
 * whether the open itself worked.
 */
#include "devicewatch.h"

void DeviceWatch::arm(const QString &path) {
    m_path = path;
    bool opened = false;
    m_identity = identityOf(path, opened);
}

void DeviceWatch::disarm() {
    m_path.clear();
    m_identity.reset();
}

bool DeviceWatch::stillThere() const {
    if (!isArmed())
        return true;
    bool opened = false;
    const std::optional<DeviceIdentity> now = identityOf(m_path, opened);
    if (!opened)
        return false;
    // With no stored identity, any successful open passes; otherwise a device that cannot tell its
    // identity now fails.
    return !m_identity || (now && *now == *m_identity);
}

std::optional<DeviceIdentity> DeviceWatch::identityOf(const QString &path, bool &opened) const {
    DeviceError error;
    const std::unique_ptr<DeviceHandle> handle =
        m_platform.open(path, DevicePlatform::ReadOnly, error);
    opened = handle != nullptr;
    DeviceIdentity identity;
    if (!handle || handle->identity(identity) != DeviceOk)
        return std::nullopt;
    return identity;
}
