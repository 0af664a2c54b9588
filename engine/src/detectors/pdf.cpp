// PDF and PostScript: followed from their header to the "%%EOF" line that
// ends them.
#include "docsupport.h"
#include "documents.h"
#include "runstate.h"

#include <algorithm>

namespace qzr {

namespace {

using namespace docs;

enum PdfType { Pdf, Ai };
constexpr FileType PdfTypes[] = {{"PDF", "pdf"}, {"AI", "ai"}};
constexpr FileType PsTypes[] = {{"PS", "ps"}};
constexpr int64_t PsMaxExamined = 0x10000000; // 256 MiB
constexpr std::string_view Eof = "%%EOF";

bool isLineBreak(uint8_t c) {
    return c == '\r' || c == '\n';
}

// A "%%EOF" marker is a line of its own: `before` is the byte preceding the
// sector (its first byte's predecessor). An incremental update goes on after
// the marker with new objects or a cross-reference table, so with
// `skipUpdates` a marker followed within 40 bytes by "obj" or "xref" does not
// end the file. Returns the end (after the marker's line break) relative to
// the sector, or -1.
int64_t findEofLine(const Sector &sector, uint8_t before, bool skipUpdates) {
    const uint8_t *data = sector.data;
    const int64_t reach = searchReach(sector, Eof.size());
    for (int64_t from = 0;;) {
        const int64_t hit = find(data + from, reach - from, Eof);
        if (hit < 0)
            return -1;
        const int64_t marker = from + hit - int64_t(Eof.size());
        from = marker + 1;
        if (!isLineBreak(marker == 0 ? before : data[marker - 1]))
            continue;
        int64_t end = marker + int64_t(Eof.size());
        const int64_t ahead = std::min<int64_t>(40, sector.available - end);
        if (skipUpdates &&
            (find(data + end, ahead, "obj") >= 0 || find(data + end, ahead, "xref") >= 0))
            continue;
        return afterLineBreak(sector, end);
    }
}

uint8_t lastByte(const Sector &sector) {
    return sector.available >= SectorBytes ? sector.data[SectorBytes - 1] : 0;
}

// A document being followed, and the last byte of the sector before: the end
// marker must start a line.
struct DocumentState : DetectorState {
    Stream stream;
    uint8_t before = 0;
};

// A new header while a PDF is followed ends that candidate: a PDF whose end
// was overwritten would otherwise hide every later PDF on the device.
int detectPdf(RunState &run, DetectorSlot &slot, const Sector &sector) {
    DocumentState &state = slot.stateAs<DocumentState>();
    Stream &pdf = state.stream;
    const bool following = pdf.follow(run, sector);
    if (startsWith(sector.data, "%PDF")) {
        run.log.debug("PDF detected");
        pdf.begin(run, sector, Pdf);
    } else if (!following)
        return 0;
    if (pdf.type == Pdf && find(sector.data, searchReach(sector, 15), "<</Illustrator ") >= 0)
        pdf.type = Ai;
    const int64_t end = findEofLine(sector, pdf.examined == 0 ? 0 : state.before, true);
    state.before = lastByte(sector);
    return end < 0 ? 0 : pdf.report(run, slot, pdf.examined + end);
}

int detectPs(RunState &run, DetectorSlot &slot, const Sector &sector) {
    DocumentState &state = slot.stateAs<DocumentState>();
    Stream &ps = state.stream;
    if (ps.follow(run, sector)) {
        if (ps.examined > PsMaxExamined) {
            run.log.debug("PS exceeded max size at %lld", (long long)sector.offset);
            ps.active = false;
            return 0;
        }
    } else if (startsWith(sector.data, "%!PS-Adobe-")) {
        run.log.debug("PS detected");
        ps.begin(run, sector, 0);
    } else
        return 0;
    const int64_t end = findEofLine(sector, ps.examined == 0 ? 0 : state.before, false);
    state.before = lastByte(sector);
    return end < 0 ? 0 : ps.report(run, slot, ps.examined + end);
}

} // namespace

const Detector PdfDetector{"PDF", PdfTypes, newState<DocumentState>, detectPdf};
const Detector PsDetector{"PS", PsTypes, newState<DocumentState>, detectPs};

} // namespace qzr
