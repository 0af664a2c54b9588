// The device enumerator of this system, as the windows and the command line
// build it.
#pragma once

#include "devices/devices.h"

#include <memory>

// An enumerator over udev, already enumerating. A detector makes it enumerate
// once more with it, to fill in each disk's S.M.A.R.T. access.
std::unique_ptr<Devices> createSystemDevices(const Devices::SmartDetector &detector = {});
