// The image and media detectors: pictures, camera raw files, audio and video.
#pragma once

#include "../detector.h"

namespace qzr {

extern const Detector BmpDetector;
extern const Detector JpegDetector;
extern const Detector PngDetector;
extern const Detector GifDetector;
extern const Detector TiffDetector; // TIFF and camera raw subtypes
extern const Detector IcoDetector;  // ICO and CUR
extern const Detector EmfDetector;
extern const Detector CrwDetector; // CRW and CIFF
extern const Detector PsdDetector;
extern const Detector RiffDetector; // AVI, WAV, CDR
extern const Detector Mp3Detector;
extern const Detector Mp4Detector; // MP4, MOV, 3GP
extern const Detector AsfDetector; // ASF, WMA, WMV
extern const Detector FlvDetector;
extern const Detector SwfDetector;

} // namespace qzr
