// RTF: one brace group, followed until the brace that closes it.
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

namespace qzr {

namespace {

using namespace docs;

constexpr FileType Types[] = {{"RTF", "rtf"}};
constexpr int64_t MaxExamined = 64 * MiB;

// The document being followed.
struct RtfState : DetectorState {
    Stream rtf;
    int64_t depth = 0;
    bool escaped = false; // the previous byte was a backslash

    int64_t closingBrace(const Sector &sector);
    int detect(RunState &run, DetectorSlot &slot, const Sector &sector);
};

// Braces written as text are escaped ("\{", "\}") and do not open or close a
// group. Returns the end of the document in this sector, or -1.
int64_t RtfState::closingBrace(const Sector &sector) {
    const uint8_t *data = sector.data;
    const int64_t length = sectorBytes(sector);
    for (int64_t i = 0; i < length; ++i) {
        const uint8_t c = data[i];
        if (escaped)
            escaped = false;
        else if (c == '\\')
            escaped = true;
        else if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0)
            return i + 1;
    }
    return -1;
}

int RtfState::detect(RunState &run, DetectorSlot &slot, const Sector &sector) {
    if (rtf.follow(run, sector)) {
        if (rtf.examined > MaxExamined) {
            rtf.active = false;
            return 0;
        }
    } else if (startsWith(sector.data, "{\\rtf")) {
        run.log.debug("RTF detected");
        rtf.begin(run, sector, 0);
        depth = 0;
        escaped = false;
    } else
        return 0;
    const int64_t end = closingBrace(sector);
    return end < 0 ? 0 : rtf.report(run, slot, rtf.examined + end);
}

} // namespace

const Detector RtfDetector{"RTF", Types, newState<RtfState>, detectWith<RtfState>};

} // namespace qzr
