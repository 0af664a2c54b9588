// Outlook Express folder and message stores (DBX): the header holds the file
// size.
#include "bytes.h"
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

namespace qzr {

namespace {

using namespace docs;

constexpr FileType Types[] = {{"DBX", "dbx"}};
// The rest of the folder and message file class identifiers after their
// differing first byte (C6 folders, C5 messages).
constexpr std::string_view ClassTail{"\xFD\x74\x6F\x66\xE3\xD1\x11\x9A\x4E\x00\xC0\x4F\xA3\x09\xD4",
                                     15};

bool isStore(const uint8_t *data) {
    if (!startsWith(data, "\xCF\xAD\x12\xFE"))
        return false;
    const uint8_t *id = data + 4;
    return startsWith(id, "\x30\x9D\xFE\x26") || startsWith(id, "\xC7\xFD\x74\x6F") ||
           ((id[0] == 0xC5 || id[0] == 0xC6) && startsWith(id + 1, ClassTail));
}

int detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (insideOwnFile(run, slot) || !isStore(sector.data))
        return 0;
    run.log.debug("DBX detected");
    const int64_t size = le32(sector.data + 124);
    if (size == 0)
        return 0;
    return reportHeaderFile(run, slot, sector, size, 0);
}

} // namespace

const Detector DbxDetector{"DBX", Types, nullptr, detect};

} // namespace qzr
