// ZIP archives and the formats built on them (Office Open XML, OpenDocument,
// Java archives, ...): the first entry's name tells the format, the end of
// central directory record ends the file.
#include "bytes.h"
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

#include <algorithm>

namespace qzr {

namespace {

using namespace docs;

enum Type {
    Zip,
    Xlsx,
    Docx,
    Pptx,
    Ora,
    Sxc,
    Sxd,
    Sxi,
    Sxw,
    Odt,
    Odg,
    Ods,
    Odp,
    Kra,
    Xrns,
    Sh3d,
    Jar,
    Key
};
constexpr FileType Types[] = {
    {"ZIP", "zip"},   {"XLSX", "xlsx"}, {"DOCX", "docx"}, {"PPTX", "pptx"}, {"ORA", "ora"},
    {"SXC", "sxc"},   {"SXD", "sxd"},   {"SXI", "sxi"},   {"SXW", "sxw"},   {"ODT", "odt"},
    {"ODG", "odg"},   {"ODS", "ods"},   {"ODP", "odp"},   {"KRA", "kra"},   {"XRNS", "xrns"},
    {"SH3D", "sh3d"}, {"JAR", "jar"},   {"KEY", "key"},
};
constexpr int64_t MaxExamined = 64 * MiB;
constexpr std::string_view LocalHeader = "PK\x03\x04";
constexpr std::string_view EndRecord = "PK\x05\x06";
constexpr int64_t EndRecordSize = 22; // without the comment

struct Mimetype {
    std::string_view text;
    Type type;
};
constexpr Mimetype Mimetypes[] = {
    {"image/openraster", Ora},
    {"application/vnd.sun.xml.calc", Sxc},
    {"application/vnd.sun.xml.draw", Sxd},
    {"application/vnd.sun.xml.impress", Sxi},
    {"application/vnd.sun.xml.writer", Sxw},
    {"application/vnd.oasis.opendocument.text", Odt},
    {"application/vnd.oasis.opendocument.graphics", Odg},
    {"application/vnd.oasis.opendocument.spreadsheet", Ods},
    {"application/vnd.oasis.opendocument.presentation", Odp},
    {"application/x-krita", Kra},
};

// The archive being followed.
struct ZipState : DetectorState {
    Stream zip;

    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// Office Open XML: the part folders near the start name the application.
Type officeType(const Sector &sector) {
    const int64_t head = std::min<int64_t>(sector.available, 8192);
    if (find(sector.data, head, "xl/") >= 0)
        return Xlsx;
    if (find(sector.data, head, "ppt/") >= 0)
        return Pptx;
    return Docx;
}

// OpenDocument and its relatives store their media type uncompressed as the
// first entry, "mimetype".
Type mimetypeType(const Sector &sector) {
    const uint8_t *data = sector.data;
    const int64_t length = le32(data + 18);
    const int64_t at = 30 + le16(data + 26) + le16(data + 28);
    if (at + length > sector.available)
        return Zip;
    const std::string_view text(reinterpret_cast<const char *>(data + at), std::size_t(length));
    for (const Mimetype &known : Mimetypes) {
        if (text == known.text)
            return known.type;
    }
    return Zip;
}

Type typeOf(const Sector &sector) {
    const uint8_t *data = sector.data;
    const int64_t nameLength = le16(data + 26);
    if (30 + nameLength > sector.available)
        return Zip;
    const std::string_view name(reinterpret_cast<const char *>(data + 30), std::size_t(nameLength));
    if (name == "Home")
        return Sh3d;
    if (name == "Song.xml")
        return Xrns;
    if ((nameLength == 9 || nameLength == 20) && name.starts_with("META-INF"))
        return Jar;
    // Office writes the content types first; LibreOffice writes the package
    // relationships first.
    if (name == "docProps/core.xml" || name == "[Content_Types].xml" || name == "_rels/.rels")
        return officeType(sector);
    if (name == "mimetype")
        return mimetypeType(sector);
    return Zip;
}

// The end of central directory record, unless another archive's local
// header follows it directly (then it belongs to stored data). The archive
// comment, when the record has one, is part of the file.
int64_t archiveEnd(const Sector &sector) {
    const uint8_t *data = sector.data;
    const int64_t reach = searchReach(sector, EndRecord.size());
    for (int64_t from = 0;;) {
        const int64_t hit = find(data + from, reach - from, EndRecord);
        if (hit < 0)
            return -1;
        const int64_t record = from + hit - int64_t(EndRecord.size());
        from = record + 1;
        const int64_t end = record + EndRecordSize;
        if (end > sector.available ||
            (sector.available - end >= 4 && startsWith(data + end, LocalHeader)))
            continue;
        const int64_t comment = le16(data + record + 20);
        return end + comment <= sector.available ? end + comment : end;
    }
}

int ZipState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (zip.follow(run, sector)) {
        if (zip.examined > MaxExamined) {
            zip.active = false;
            return 0;
        }
    } else if (startsWith(sector.data, LocalHeader)) {
        run.log.debug("Zip detected");
        zip.begin(run, sector, typeOf(sector));
        if (zip.type == Zip &&
            find(sector.data, std::min<int64_t>(sector.available, 4096), "Master") >= 0)
            zip.type = Key;
    } else
        return 0;
    if (zip.type == Zip && find(sector.data, searchReach(sector, 10), "index.apxl") >= 0)
        zip.type = Key;
    const int64_t end = archiveEnd(sector);
    return end < 0 ? 0 : zip.report(run, slot, zip.examined + end);
}

} // namespace

const Detector ZipDetector{"ZIP", Types, newState<ZipState>, detectWith<ZipState>};

} // namespace qzr
