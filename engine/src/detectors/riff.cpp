// RIFF containers: AVI, WAV and CorelDRAW files, sized by the RIFF header.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

namespace qzr {

namespace {

// Recognises a RIFF header at the start of a sector and reports a file whose size is the header's
// length field plus eight, typed by the form code that follows.
constexpr FileType Types[] = {{"AVI", "avi"}, {"WAV", "wav"}, {"CDR", "cdr"}};
enum { Avi, Wav, Cdr, Unknown };
constexpr int64_t MaxSize = 0x7fffffff;

int formType(const uint8_t *form) {
    if (startsWith(form, "AVI ", 4))
        return Avi;
    if (startsWith(form, "WAVE", 4))
        return Wav;
    if (startsWith(form, "CDR", 3))
        return Cdr;
    return Unknown;
}

int detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    const uint8_t *p = sector.data;
    if (insideOwnFile(run, slot) || !startsWith(p, "RIFF", 4))
        return 0;
    run.log.debug("AVI detected");
    // The little-endian length counts the bytes after the "RIFF" and length fields, so a length of
    // 1000 gives a 1008-byte file.
    const int64_t size = int64_t(le32(p + 4)) + 8;
    const int type = formType(p + 8);
    if (type == Unknown || size > MaxSize)
        return 0;
    return reportAt(run, slot, sector, size, type);
}

} // namespace

const Detector RiffDetector{"RIFF", Types, nullptr, detect};

} // namespace qzr
