// Sample files for the detector tests: files made by real encoders (the
// script make-samples.sh) and, for formats no packaged tool writes, files
// built from their documented structure. Made once per test program.
#pragma once

#include "detector.h"
#include "foundfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qzr::test {

// The bytes of a sample file by name ("baseline.jpg", "canon.crw", ...).
std::string sample(const std::string &name);

// The image and media detectors in registration order.
DetectorList mediaDetectors();

// The extension of a type name of the media detectors ("JPEG" -> "jpg").
std::string extensionOf(const std::string &typeName);

// Offers every sector of `device` to `detectors` in memory, as the scan loop
// does. The bytes are copied to a buffer of exactly their size (a multiple of
// 512), so that AddressSanitizer catches any read past the device's end.
// The position at `jumpAt` is offered as the first after a smart-scan jump.
std::vector<FoundFile> scanBytes(const std::string &device, const DetectorList &detectors,
                                 int64_t jumpAt = -1);

} // namespace qzr::test
