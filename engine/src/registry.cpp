#include "registry.h"

#include "detectors/documents.h"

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
    list.clear();
    if (forensic) {
        list.push_back(&Mso97Detector);
        list.push_back(&TextDetector);
        return;
    }
    list.push_back(&PdfDetector);
    list.push_back(&ZipDetector);
    list.push_back(&SevenZipDetector);
    list.push_back(&Mso97Detector);
    list.push_back(&SqliteDetector);
    list.push_back(&HtmlDetector);
    list.push_back(&RtfDetector);
    list.push_back(&TableDetector);
    list.push_back(&Nk2Detector);
    list.push_back(&DbxDetector);
    list.push_back(&RarDetector);
    list.push_back(&AccdbDetector);
    list.push_back(&PsDetector);
    list.push_back(&TextDetector);
    list.push_back(&XmlDetector);
}

} // namespace qzr
