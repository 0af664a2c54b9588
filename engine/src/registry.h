#pragma once

#include "detector.h"

namespace qzr {

// The engine's detectors in the order each position is offered to them.
void registerDetectors(DetectorList &list, bool forensic);

} // namespace qzr
