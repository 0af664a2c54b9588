/*
 * Builds the short list a confirmation page shows for one selected drive. It takes a fresh drive
 * list from StorageDevices, finds the selected entry by path and serial, and keeps only entries of
 * that entry's group, deleting the rest at once. Models that QML creates get the selected drive
 * from a process-wide callback, which setSelectedDriveSource must install before such a model is
 * built.
 */
#include "deviceselectedmodel.h"

#include "storagedevices.h"

namespace {

// A function-local static, so the callback exists on first use; it stays empty until a source is
// set.
DeviceSelectedModel::SelectedDrive &selectedDriveSource() {
    static DeviceSelectedModel::SelectedDrive source;
    return source;
}

const DriveInfo *selectedDrive() {
    const auto &source = selectedDriveSource();
    // With no source set there is no selection, and the model then lists nothing.
    return source ? source() : nullptr;
}

} // namespace

void DeviceSelectedModel::setSelectedDriveSource(SelectedDrive source) {
    selectedDriveSource() = std::move(source);
}

DeviceSelectedModel::DeviceSelectedModel(QObject *parent)
    : DeviceSelectedModel(selectedDrive(), StorageDevices::instance(), parent) {}

DeviceSelectedModel::DeviceSelectedModel(const DriveInfo *selected, const StorageDevices &devices,
                                         QObject *parent)
    : QObject(parent) {
    QList<DriveInfo *> all;
    devices.buildDriveList(all, this);
    // Path and serial together pick the entry, since a disk and its volumes share a serial but
    // differ in path.
    const auto isSelected = [selected](const DriveInfo *drive) {
        return selected && drive->path() == selected->path() &&
               drive->serial() == selected->serial();
    };
    const auto found = std::find_if(all.cbegin(), all.cend(), isSelected);
    const DriveInfo *match = found == all.cend() ? nullptr : *found;
    for (DriveInfo *drive : std::as_const(all)) {
        // A selected disk keeps its whole group; a selected volume keeps itself and the group's
        // disk, never a sibling volume. Entries just created here that are dropped are deleted
        // directly.
        const bool keep = match && drive->group() == match->group() &&
                          (drive == match || !drive->isPartition() || !match->isPartition());
        if (keep)
            m_lines.append(drive);
        else
            delete drive;
    }
}

QQmlListProperty<DriveInfo> DeviceSelectedModel::lines() {
    return QQmlListProperty<DriveInfo>(this, &m_lines);
}
