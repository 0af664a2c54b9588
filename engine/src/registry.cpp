#include "registry.h"

#include "detectors/documents.h"
#include "detectors/imagemedia.h"
#include "filesystem.h"

namespace qzr {

// The order is part of the engine's behaviour: type numbers follow it and it
// decides which detector sees a position first. The file-system records come
// first, in the order of the file-system table; a forensic search adds only the
// compound-document and text detectors.
void registerDetectors(DetectorList &list, bool forensic) {
    list.clear();
    for (const FileSystem *fs : fileSystems())
        list.push_back(fs->detector);
    if (forensic) {
        list.insert(list.end(), {&Mso97Detector, &TextDetector});
        return;
    }
    list.insert(list.end(), {
                                &BmpDetector,    &JpegDetector,  &PngDetector,      &GifDetector,
                                &TiffDetector,   &IcoDetector,   &EmfDetector,      &PdfDetector,
                                &CrwDetector,    &ZipDetector,   &SevenZipDetector, &Mso97Detector,
                                &SqliteDetector, &HtmlDetector,  &RtfDetector,      &TableDetector,
                                &Nk2Detector,    &RiffDetector,  &Mp3Detector,      &Mp4Detector,
                                &AsfDetector,    &FlvDetector,   &SwfDetector,      &DbxDetector,
                                &RarDetector,    &AccdbDetector, &PsDetector,       &PsdDetector,
                                &TextDetector,   &XmlDetector,
                            });
}

} // namespace qzr
