// HTML pages, and bookmark files in the Netscape format (HTM), whose end is
// the list tag that closes the outermost bookmark list.
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

#include <cstring>

namespace qzr {

namespace {

using namespace docs;

enum Type { Html, Htm };
constexpr FileType Types[] = {{"HTML", "html"}, {"HTM", "htm"}};
constexpr int64_t MaxExamined = 64 * MiB;

// The page being followed.
struct HtmlState : DetectorState {
    Stream page;
    int64_t listDepth = 0;

    int64_t closingList(const Sector &sector);
    int64_t pageEnd(const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

bool startsPage(const Sector &sector, int &type) {
    const uint8_t *data = sector.data;
    if (data[0] != '<')
        return false;
    if (startsWith(data, "<!DOCTYPE NETSCAPE"))
        type = Htm;
    else if (startsWith(data, "<html") || startsWith(data, "<!DOCTYPE html") ||
             startsWith(data, "<!DOCTYPE HTML"))
        type = Html;
    else
        return false;
    return true;
}

// The end of a bookmark file: after the "</DL>" that closes the first list,
// with a "<p>" that directly follows it. Returns -1 while lists are open.
int64_t HtmlState::closingList(const Sector &sector) {
    const uint8_t *data = sector.data;
    const int64_t length = sectorBytes(sector);
    const int64_t reach = searchReach(sector, 5);
    for (int64_t i = 0; i < length; ++i) {
        const void *open = std::memchr(data + i, '<', std::size_t(length - i));
        if (!open)
            return -1;
        i = static_cast<const uint8_t *>(open) - data;
        if (reach - i >= 4 && startsWith(data + i, "<DL>"))
            ++listDepth;
        else if (reach - i >= 5 && startsWith(data + i, "</DL>") && --listDepth == 0) {
            int64_t end = i + 5;
            if (sector.available - end >= 3 && startsWith(data + end, "<p>"))
                end += 3;
            return end;
        }
    }
    return -1;
}

int64_t HtmlState::pageEnd(const Sector &sector) {
    if (page.type == Htm)
        return closingList(sector);
    return find(sector.data, searchReach(sector, 7), "</html>");
}

int HtmlState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    int type = Html;
    if (page.follow(run, sector)) {
        if (page.examined > MaxExamined) {
            page.active = false;
            return 0;
        }
    } else if (startsPage(sector, type)) {
        run.log.debug("HTML detected");
        page.begin(run, sector, type);
        listDepth = 0;
    } else
        return 0;
    const int64_t end = pageEnd(sector);
    return end < 0 ? 0 : page.report(run, slot, page.examined + afterLineBreak(sector, end));
}

} // namespace

const Detector HtmlDetector{"HTML", Types, newState<HtmlState>, detectWith<HtmlState>};

} // namespace qzr
