// One run of glimpser: the first page of one document as a PNG picture.
//
// The run keeps its caller's rights only for the files: it reads the input,
// creates the picture's file beside it and a private folder for the office,
// and removes what a failed run leaves. Parsing, converting and drawing
// happen in a worker process that has left root (when glimpser had it) and
// leads a process group of its own, LibreOffice included: ending that group
// ends all of the work at once.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class PreviewGenerator {
public:
    enum Kind { Word = 1, Excel = 2, PowerPoint = 3, Pdf = 4 };
    // Larger inputs are not read: the preview hands over at most 50 MiB.
    static constexpr qint64 MaxInputSize = 64 * 1024 * 1024;

    // 600 × 800 for Word and PDF, 800 × 600 for Excel and PowerPoint; an
    // invalid size for any other kind.
    static QSize viewport(int kind);

    PreviewGenerator(const QString &input, int kind);

    // The answer: the picture's absolute path, or "PREVIEW_UNAVAILABLE". The
    // input is never changed or removed.
    QByteArray run() const;

    // Ends the worker's process group, if a worker runs. Async-signal-safe:
    // for the time limit and the termination of glimpser.
    static void abandon();

private:
    // In the parent: runs the worker and waits for it; true when it drew.
    bool drawInWorker(const QByteArray &document, int picture, const QString &folder) const;
    // In the worker.
    bool draw(const QByteArray &document, int picture, const QString &folder) const;
    QString officeSuffix() const;

    QString m_input;
    int m_kind;
};
