/*
 * Builds this system's udev-backed Devices enumerator, setting the S.M.A.R.T. detector only when
 * one is given.
 */
#include "systemdevices.h"

#include "devices/linux/udevinventory.h"

std::unique_ptr<Devices> createSystemDevices(const Devices::SmartDetector &detector) {
    auto devices = std::make_unique<Devices>(std::make_unique<UdevInventory>());
    if (detector)
        devices->setSmartDetector(detector);
    return devices;
}
