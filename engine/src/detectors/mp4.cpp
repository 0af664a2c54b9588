// MP4, QuickTime and 3GP: follows the top-level atoms; the first atom that is
// not a known top-level type ends the file.
#include "common.h"
#include "imagemedia.h"

#include "../bytes.h"
#include "../runstate.h"

#include <iterator>

namespace qzr {

namespace {

constexpr FileType Types[] = {{"MP4", "mp4"}, {"MOV", "mov"}, {"3GP", "3gp"}};
enum { Mp4, Mov, ThreeGp };
constexpr int64_t MaxAtomSize = int64_t(1) << 62; // keeps the cursor from overflowing

// The file being followed and its kind.
struct Mp4State : DetectorState {
    Stream mp4;
    int mp4Type = Mp4;

    int64_t atomSize(const Sector &sector);
    int walk(RunState &run, DetectorSlot &slot, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

bool oneOf(const uint8_t *type, const char *const *list, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (startsWith(type, list[i], 4))
            return true;
    return false;
}

bool topLevelAtom(const uint8_t *type) {
    static const char *const Atoms[] = {"ftyp", "mdat", "moov", "pnot", "udta", "uuid",
                                        "moof", "free", "skip", "jP2 ", "wide", "load",
                                        "ctab", "imap", "matt", "kmat", "clip", "crgn",
                                        "sync", "chap", "tmcd", "scpt", "ssrc", "PICT"};
    return oneOf(type, Atoms, std::size(Atoms));
}

int brandType(const uint8_t *brand) {
    static const char *const QuickTime[] = {"qt  ", "moov", "free", "mdat", "wide", "pnot", "skip"};
    if (startsWith(brand, "3gp", 3))
        return ThreeGp;
    return oneOf(brand, QuickTime, std::size(QuickTime)) ? Mov : Mp4;
}

// The size of the atom at the cursor, or 0 when none follows there. A size of
// 1 means a 64-bit size after the type.
int64_t Mp4State::atomSize(const Sector &sector) {
    const uint8_t *atom = mp4.bytes(sector, mp4.cursor, 8);
    if (!atom || !topLevelAtom(atom + 4))
        return 0;
    int64_t size = be32(atom);
    if (size == 1) {
        const uint8_t *large = mp4.bytes(sector, mp4.cursor + 8, 8);
        size = large ? int64_t(be64(large) & MaxAtomSize) : 0;
        return size >= 16 && size < MaxAtomSize ? size : 0;
    }
    return size >= 8 ? size : 0;
}

int Mp4State::walk(RunState &run, DetectorSlot &slot, const Sector &sector) {
    while (mp4.due(sector)) {
        const int64_t size = atomSize(sector);
        if (size == 0)
            return mp4.cursor > 0 ? mp4.report(run, slot, mp4.cursor, mp4Type) : mp4.abandon();
        mp4.cursor += size;
    }
    return 0;
}

int Mp4State::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!mp4.follow(run, sector)) {
        const uint8_t *p = sector.data;
        if (insideOwnFile(run, slot) || !startsWith(p + 4, "ftyp", 4))
            return 0;
        run.log.debug("MP4 detected");
        mp4Type = brandType(p + 8);
        mp4.begin(sector, 0);
        run.insideFile = true;
    }
    return walk(run, slot, sector);
}

} // namespace

const Detector Mp4Detector{"MP4", Types, newState<Mp4State>, detectWith<Mp4State>};

} // namespace qzr
