#include "registry.h"

#include "detectors/apfsrecord.h"
#include "detectors/fatrecord.h"
#include "detectors/hfsrecord.h"
#include "detectors/imagemedia.h"
#include "detectors/ntfsrecord.h"

namespace qzr {

// The order is part of the engine's behaviour: type numbers follow it and it
// decides which detector sees a position first.
//   1. File-system records: MFT, FAT, HFS+, APFS.
//   2. Forensic search: only the compound-document (MSO97) and text detectors.
//   3. Otherwise the signature detectors: BMP, JPEG, PNG, GIF, TIFF, ICO/CUR,
//      EMF, PDF, CRW/CIFF, ZIP, 7z, MSO97, SQLite, HTML, RTF, Table, NK2,
//      RIFF, MP3, MP4/MOV, ASF/WMx, FLV, SWF, DBX, RAR, ACCDB, PS, PSD, text,
//      XML.
// Detectors are added to this list as they are built.
void registerDetectors(DetectorList &list, bool forensic) {
    list = {&MftRecordDetector, &FatRecordDetector, &HfsRecordDetector, &ApfsRecordDetector};
    if (forensic)
        return;
    list.insert(list.end(), {&BmpDetector, &JpegDetector, &PngDetector, &GifDetector, &TiffDetector,
                             &IcoDetector, &EmfDetector});
    // PDF
    list.push_back(&CrwDetector);
    // ZIP, 7z, MSO97, SQLite, HTML, RTF, Table, NK2
    list.insert(list.end(), {&RiffDetector, &Mp3Detector, &Mp4Detector, &AsfDetector, &FlvDetector,
                             &SwfDetector});
    // DBX, RAR, ACCDB, PS
    list.push_back(&PsdDetector);
    // text, XML
}

} // namespace qzr
