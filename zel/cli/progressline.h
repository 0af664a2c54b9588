// The progress of a long job on standard error. On a terminal it is one line
// rewritten in place: the job, a bar, the percentage, the time left and a
// detail ("scanning [#######.......]  50.0 %  about 2 min left  (12 files)").
// Elsewhere (a log file, a pipe) it is plain lines without control
// characters, one each time the whole percentage changes.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>

class ProgressLine {
public:
    // `terminal`: whether `stream` is a terminal; by default, asked of it.
    ProgressLine(const char *what, std::FILE *stream = stderr);
    ProgressLine(const char *what, std::FILE *stream, bool terminal);

    // `fraction` from 0 to 1; `detail` follows in brackets when not empty.
    void update(double fraction, const QByteArray &detail = {});
    // The last line, ended.
    void finish(double fraction, const QByteArray &detail = {});

    // The texts, for a job `elapsedMs` milliseconds after its start.
    static QByteArray terminalText(const char *what, double fraction, qint64 elapsedMs,
                                   const QByteArray &detail);
    static QByteArray plainText(const char *what, double fraction, const QByteArray &detail);
    // "about 2 h 05 min left", "about 3 min left", "less than a minute left";
    // empty while too little is done to tell.
    static QByteArray timeLeft(double fraction, qint64 elapsedMs);

private:
    void write(double fraction, const QByteArray &detail, bool last);

    const char *m_what;
    std::FILE *m_stream;
    bool m_terminal;
    int m_lastPercent = -1;
    QElapsedTimer m_clock;
};
