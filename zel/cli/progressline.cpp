/*
 * Formats the progress of a long job and writes it to a stdio stream, either as one terminal line
 * rewritten in place or as plain lines. `update` and `finish` both go through `write`, which
 * clamps the fraction and then picks the terminal or plain path; only `finish` ends the terminal
 * line with a newline. The static text builders depend only on their arguments, so they can be
 * checked without a stream or a clock. Only `write` touches the shared state: the clock started in
 * the constructor and the last whole percentage written.
 */
#include "progressline.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace {

// Number of bar cells; at 0.5, floor(15) cells are '#' and the other 15 are '.'.
constexpr int BarWidth = 30;
// Before this much is done, or this much time has passed, an estimate of the
// time left would be a guess.
constexpr double MinimumFraction = 0.001;
// Both limits must be passed: `timeLeft` stays empty below 0.1 % done or under 3 s elapsed.
constexpr qint64 MinimumElapsedMs = 3000;

QByteArray withDetail(QByteArray text, const QByteArray &detail) {
    // Turns "x: 50.0 %" with detail "3 files" into "x: 50.0 %  (3 files)"; an empty detail adds
    // nothing, not even the brackets.
    return detail.isEmpty() ? text : text + "  (" + detail + ')';
}

QByteArray percentText(double fraction) {
    // One decimal, so 0.004 gives "0.4 %" and 1.0 gives "100.0 %".
    return QByteArray::number(fraction * 100.0, 'f', 1) + " %";
}

} // namespace

ProgressLine::ProgressLine(const char *what, std::FILE *stream)
    : ProgressLine(what, stream, ::isatty(fileno(stream)) == 1) {}

ProgressLine::ProgressLine(const char *what, std::FILE *stream, bool terminal)
    : m_what(what)
    , m_stream(stream)
    , m_terminal(terminal) {
    // The clock starts here and not at the first update, so the time-left estimate counts from
    // construction.
    m_clock.start();
}

void ProgressLine::update(double fraction, const QByteArray &detail) {
    write(fraction, detail, false);
}

void ProgressLine::finish(double fraction, const QByteArray &detail) {
    write(fraction, detail, true);
}

void ProgressLine::write(double fraction, const QByteArray &detail, bool last) {
    // Out-of-range input is pinned, so a fraction of 1.2 shows a full bar and 100.0 %, and the bar
    // arithmetic never gets a negative or oversized fill.
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (m_terminal) {
        // Erases what a longer line before left at the end.
        std::fprintf(m_stream, "\r%s\033[K%s",
                     terminalText(m_what, fraction, m_clock.elapsed(), detail).constData(),
                     last ? "\n" : "");
    } else {
        // The percentage is floored, so 0.004 gives 0 and 0.011 gives 1. Since `m_lastPercent`
        // starts at -1, the first call always writes a line.
        const int percent = int(std::floor(fraction * 100.0));
        if (percent == m_lastPercent && !last)
            return;
        m_lastPercent = percent;
        std::fprintf(m_stream, "%s\n", plainText(m_what, fraction, detail).constData());
    }
    // Flushes after every write so each line or rewrite shows at once, even on a buffered stream.
    std::fflush(m_stream);
}

QByteArray ProgressLine::terminalText(const char *what, double fraction, qint64 elapsedMs,
                                      const QByteArray &detail) {
    // Floored, so the bar is full only at exactly 1.0; 0.99 fills 29 of 30 cells.
    const int filled = int(std::floor(fraction * BarWidth));
    QByteArray text = QByteArray(what) + " [" + QByteArray(filled, '#') +
                      QByteArray(BarWidth - filled, '.') + "] " +
                      percentText(fraction).rightJustified(7);
    // A finished job shows no time left, even when `timeLeft` would give an estimate.
    const QByteArray left = fraction < 1.0 ? timeLeft(fraction, elapsedMs) : QByteArray();
    if (!left.isEmpty())
        text += "  " + left;
    return withDetail(text, detail);
}

QByteArray ProgressLine::plainText(const char *what, double fraction, const QByteArray &detail) {
    return withDetail(QByteArray(what) + ": " + percentText(fraction), detail);
}

QByteArray ProgressLine::timeLeft(double fraction, qint64 elapsedMs) {
    if (fraction < MinimumFraction || elapsedMs < MinimumElapsedMs)
        return {};
    // The rate so far is projected onto the rest. At half done after 600000 ms: 600000 * 0.5 / 0.5
    // / 1000 = 600 s.
    const qint64 seconds = qint64(double(elapsedMs) * (1.0 - fraction) / fraction / 1000.0);
    if (seconds < 60)
        return "less than a minute left";
    // Rounds to the nearest minute: 150 s gives (150 + 30) / 60 = 3 min, and 600 s gives 10.
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60)
        return "about " + QByteArray::number(minutes) + " min left";
    // At 0.1 done after 900000 ms, 8100 s gives 135 min, which is shown as "2 h 15 min"; the
    // minutes are padded to two digits.
    return "about " + QByteArray::number(minutes / 60) + " h " +
           QByteArray::number(minutes % 60).rightJustified(2, '0') + " min left";
}
