// The document, archive, database and text detectors.
#pragma once

#include "detector.h"

namespace qzr {

// These are defined with external linkage in other files. DbxDetector, for one, pairs its type
// table with a stateless detect function.
extern const Detector PdfDetector;
extern const Detector PsDetector;
extern const Detector RtfDetector;
extern const Detector HtmlDetector;
extern const Detector XmlDetector;
extern const Detector ZipDetector;
extern const Detector SevenZipDetector;
extern const Detector RarDetector;
extern const Detector AccdbDetector;
extern const Detector SqliteDetector;
// Has no state factory: each sector is judged alone, and the size is taken from the header.
extern const Detector DbxDetector;
extern const Detector Nk2Detector;
extern const Detector TableDetector;
extern const Detector Mso97Detector;
extern const Detector TextDetector;

} // namespace qzr
