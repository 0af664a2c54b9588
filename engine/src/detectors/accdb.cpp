// Access databases (ACCDB): pages of 4096 bytes from the header page on; the
// first page that is not a database page ends the file.
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

namespace qzr {

namespace {

using namespace docs;

constexpr FileType Types[] = {{"ACCDB", "accdb"}};
constexpr std::string_view Signature{"\x00\x01\x00\x00Standard ACE DB\x00", 20};
constexpr int64_t PageSize = 4096;

// The database being followed.
struct AccdbState : DetectorState {
    Stream db;

    bool startsDatabase(RunState &run, const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

bool AccdbState::startsDatabase(RunState &run, const Sector &sector) {
    if (!startsWith(sector.data, Signature))
        return false;
    run.log.debug("ACCDB detected");
    db.begin(run, sector, 0);
    return true;
}

enum class Page { Continue, End, EndAndRestart, Drop };

// Byte 0 is the page type, byte 1 always 1. A header page (type 0) starts the
// next database.
Page classify(const uint8_t *page) {
    if (page[1] != 1)
        return Page::End;
    const uint8_t type = page[0];
    if (type == 0)
        return Page::EndAndRestart;
    if (type == 6 || type == 7 || type >= 10)
        return Page::Drop;
    return Page::Continue;
}

int AccdbState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (!db.follow(run, sector)) {
        startsDatabase(run, sector);
        return 0;
    }
    if (db.examined % PageSize != 0)
        return 0;
    const Page page = classify(sector.data);
    if (page == Page::Continue)
        return 0;
    db.active = false;
    // Only the header page is no database.
    const int hit =
        page != Page::Drop && db.examined > PageSize ? db.report(run, slot, db.examined) : 0;
    if (page == Page::EndAndRestart)
        startsDatabase(run, sector);
    return hit;
}

} // namespace

const Detector AccdbDetector{"ACCDB", Types, newState<AccdbState>, detectWith<AccdbState>};

} // namespace qzr
