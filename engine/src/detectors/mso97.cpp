// Compound files (Office 97-2003 documents and many others): the size comes
// from the file allocation table, the application from the names in the
// directory.
#include "bytes.h"
#include "docsupport.h"
#include "documents.h"
#include "runmode.h"
#include "runstate.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qzr {

namespace {

using namespace docs;

enum Type {
    Xls,
    Doc,
    Ppt,
    Mpp,
    Vsd,
    Max,
    Amb,
    Wps,
    P65,
    Jnb,
    Albm,
    Xlr,
    Sld,
    Qpw,
    Msg,
    Sldprt,
    Emb,
    Dgn,
    Db,
    Sda,
    Sdc,
    Sdd,
    Mdb,
    Sdw,
    Fla,
    Pub,
    Wdb,
    Mws,
    Unknown = -1,
};
constexpr FileType Types[] = {
    {"XLS", "xls"},       {"DOC", "doc"}, {"PPT", "ppt"}, {"MPP", "mpp"}, {"VSD", "vsd"},
    {"MAX", "max"},       {"AMB", "amb"}, {"WPS", "wps"}, {"P65", "p65"}, {"JNB", "jnb"},
    {"ALBM", "albm"},     {"XLR", "xlr"}, {"SLD", "sld"}, {"QPW", "qpw"}, {"MSG", "msg"},
    {"SLDPRT", "sldprt"}, {"EMB", "emb"}, {"DGN", "dgn"}, {"DB", "db"},   {"SDA", "sda"},
    {"SDC", "sdc"},       {"SDD", "sdd"}, {"MDB", "mdb"}, {"SDW", "sdw"}, {"FLA", "fla"},
    {"PUB", "pub"},       {"WDB", "wdb"}, {"MWS", "mws"},
};
constexpr int64_t MaxSize = 64 * MiB;
constexpr uint32_t FreeSector = 0xFFFFFFFF;
constexpr uint32_t LastRegular = 0xFFFFFFF9; // above: end of chain and other markers
constexpr int HeaderFatEntries = 109;
constexpr int64_t EntrySize = 128;

// One compound file in the scan window.
struct Compound {
    const uint8_t *file;
    int64_t reach; // bytes of the file that may be read
    int64_t sectorSize;
    std::vector<const uint8_t *> fatSectors;
    int64_t entriesPerSector;

    // Sector n, or null when it lies beyond the reach.
    const uint8_t *sector(uint32_t n) const {
        const int64_t at = (int64_t(n) + 1) * sectorSize;
        return at + sectorSize <= reach ? file + at : nullptr;
    }
    int64_t fatEntries() const { return int64_t(fatSectors.size()) * entriesPerSector; }
    uint32_t fat(int64_t index) const {
        return le32(fatSectors[std::size_t(index / entriesPerSector)] +
                    index % entriesPerSector * 4);
    }
};

// Collects the FAT sectors from the header and the DIFAT chain. False when
// one of them lies outside the reach or the chain ends early.
bool loadFat(Compound &cf) {
    const uint8_t *header = cf.file;
    const int64_t count = le32(header + 44);
    if (count == 0 || count * cf.sectorSize > MaxSize)
        return false;
    for (int i = 0; i < HeaderFatEntries && int64_t(cf.fatSectors.size()) < count; ++i)
        cf.fatSectors.push_back(cf.sector(le32(header + 76 + 4 * i)));
    // Each DIFAT sector lists FAT sectors and, in its last entry, the next one.
    uint32_t next = le32(header + 68);
    const int64_t difatSectors = le32(header + 72);
    for (int64_t k = 0; k < difatSectors && int64_t(cf.fatSectors.size()) < count; ++k) {
        const uint8_t *difat = cf.sector(next);
        if (!difat)
            return false;
        for (int64_t i = 0; i + 1 < cf.entriesPerSector && int64_t(cf.fatSectors.size()) < count;
             ++i)
            cf.fatSectors.push_back(cf.sector(le32(difat + 4 * i)));
        next = le32(difat + 4 * (cf.entriesPerSector - 1));
    }
    if (int64_t(cf.fatSectors.size()) < count)
        return false;
    for (const uint8_t *fatSector : cf.fatSectors) {
        if (!fatSector)
            return false;
    }
    return true;
}

// The file ends with the last sector in use: the free entries at the end of
// the table describe no data.
int64_t fileSize(const Compound &cf) {
    int64_t used = cf.fatEntries();
    while (used > 0 && cf.fat(used - 1) == FreeSector)
        --used;
    return (used + 1) * cf.sectorSize;
}

bool entryNamed(const uint8_t *entry, std::string_view name) {
    const int64_t length = le16(entry + 64); // bytes with the terminating NUL
    if (length != int64_t(name.size() + 1) * 2)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (entry[2 * i] != uint8_t(name[i]) || entry[2 * i + 1] != 0)
            return false;
    }
    return true;
}

struct NamedType {
    std::string_view name;
    Type type;
};
constexpr NamedType EntryTypes[] = {
    {"Scene", Max},
    {"Licom", Amb},
    {"CONTENTS", Wps},
    {"PageMaker", P65},
    {"JNBVersion", Jnb},
    {"ImagesStore", Albm},
    {"WksSSWorkBook", Xlr},
    {"VisioDocument", Vsd},
    {"swXmlContents", Sldprt},
    {"ISolidWorksInformation", Sldprt},
    {"StarCalcDocument", Sdc},
    {"StarDrawDocument3", Sda},
    {"NativeContent_MAIN", Qpw},
    {"StarWriterDocument", Sdw},
    {"PowerPoint Document", Ppt},
    {"__nameid_version1.0", Msg},
    {"WilcomDesignInformationDDD", Emb},
};

// Walks the directory entries, 512 bytes (four entries) at a time. A
// "Workbook" stream makes an xls unless a later entry of the same group names
// something else.
Type directoryType(const Compound &cf, int64_t size) {
    uint32_t current = le32(cf.file + 48);
    int64_t index = 0;
    bool entryOneIsOne = false;
    for (int64_t steps = 0; current <= LastRegular && steps < cf.fatEntries(); ++steps) {
        const uint8_t *dir = cf.sector(current);
        if (!dir || (int64_t(current) + 2) * cf.sectorSize > size)
            break;
        for (int64_t group = 0; group < cf.sectorSize; group += 512) {
            bool workbook = false;
            for (int64_t e = 0; e < 4; ++e, ++index) {
                const uint8_t *entry = dir + group + e * EntrySize;
                if (entryNamed(entry, "Workbook")) {
                    workbook = true;
                    continue;
                }
                for (const NamedType &known : EntryTypes) {
                    if (entryNamed(entry, known.name))
                        return known.type;
                }
                if (index == 1 && entryNamed(entry, "Dgn"))
                    return Dgn;
                if (index == 1)
                    entryOneIsOne = entryNamed(entry, "1");
                if (index == 2 && entryOneIsOne &&
                    (entryNamed(entry, "2") || entryNamed(entry, "Catalog")))
                    return Db;
            }
            if (workbook)
                return Xls;
        }
        if (current >= cf.fatEntries())
            break;
        current = cf.fat(current);
    }
    return Unknown;
}

struct TextType {
    std::string_view text;
    bool wide;
    Type type;
};
// Searched through the whole file, in this order, when no directory entry
// decided.
constexpr TextType ContentTypes[] = {
    {"CPicPage", false, Fla},
    {"MSProject.MPP", false, Mpp},
    {"WordDocument", true, Doc},
    {"PowerPoint", true, Ppt},
    {"Visio", true, Vsd},
    {"Worksheet", true, Xls},
    {"Book", true, Xls},
    {"Workbook", true, Xls},
    {"Calc", true, Xls},
    {"StarDraw", true, Sda},
    {"StarCalc", true, Sdc},
    {"StarImpress", true, Sdd},
    {"AccessObjSiteData", true, Mdb},
    {"SfxDocument", true, Sdw},
    {"Microsoft Publisher", true, Pub},
    {"Microsoft Works Database", true, Wdb},
    {"MSWorksDBDoc", true, Wdb},
    {"MetaStock", true, Mws},
};

bool contains(const uint8_t *data, int64_t size, std::string_view text, bool wide) {
    return (wide ? findWide(data, size, text) : find(data, size, text)) >= 0;
}

Type contentType(const uint8_t *file, int64_t size) {
    for (const TextType &known : ContentTypes) {
        if (contains(file, size, known.text, known.wide))
            return known.type;
    }
    return Unknown;
}

Type typeOf(const Compound &cf, int64_t size) {
    const Type type = directoryType(cf, size);
    if (type == Sda && contains(cf.file, size, "StarImpress", true))
        return Sdd;
    if (type == Wps && contains(cf.file, size, "Microsoft Publisher", true))
        return Pub;
    return type != Unknown ? type : contentType(cf.file, size);
}

// A forensic search keeps only the files that hold the search text.
bool wanted(const RunState &run, const uint8_t *file, int64_t size) {
    if (run.mode != ModeForensic || run.searchText.empty())
        return true;
    return contains(file, size, run.searchText, false) ||
           contains(file, size, run.searchText, true);
}

int report(RunState &run, DetectorSlot &slot, const Sector &sector, int64_t size, Type type) {
    if (type != Unknown)
        return reportHeaderFile(run, slot, sector, size, type);
    // Unrecognised compound files are installer packages by far most often:
    // counted with the first type, named with their own extension.
    FoundFile file;
    file.pointer = sector.offset;
    file.size = size;
    char name[64];
    std::snprintf(name, sizeof name, "File%s-%04d.msi", Types[Xls].name, slot.counters[Xls]);
    file.setName(name);
    reportFound(run, slot, file, Xls, false);
    slot.skipUntil = sector.offset + size;
    return 1;
}

int detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *data = sector.data;
    if (insideOwnFile(run, slot) || !startsWith(data, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return 0;
    run.insideFile = true;
    run.log.debug("MSO97 detected");
    const int shift = le16(data + 30);
    if (shift < 9 || shift > 16)
        return 0;
    Compound cf{data, std::min(sector.available, MaxSize), int64_t(1) << shift, {}, 0};
    cf.entriesPerSector = cf.sectorSize / 4;
    if (!loadFat(cf))
        return 0;
    const int64_t size = fileSize(cf);
    if (size > cf.reach || !wanted(run, data, size))
        return 0;
    return report(run, slot, sector, size, typeOf(cf, size));
}

} // namespace

const Detector Mso97Detector{"MSO97", Types, nullptr, detect};

} // namespace qzr
