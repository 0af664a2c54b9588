// One run of the preview generator glimpser for a document in the preview
// folder. Its answer is read once glimpser has ended: a picture glimpser drew
// inside the preview folder, or nothing when the document cannot be shown
// ("PREVIEW_UNAVAILABLE", a crash, a non-zero exit, the time limit, or any
// text that does not name such a picture).
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

class PreviewHelper : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(PreviewHelper)

public:
    // glimpser gives up after 20 seconds; this is the margin beyond.
    static constexpr int DefaultTimeLimitMs = 25000;

    explicit PreviewHelper(QObject *parent = nullptr);
    // A run still going is told to end (glimpser then ends its office too),
    // and killed when it does not.
    ~PreviewHelper() override;

    // glimpser beside the program.
    static QString defaultProgram();

    void start(const QString &program, const QString &document, int kind, int timeLimitMs);

    // The picture glimpser's whole output names when the preview folder
    // holds it; else empty.
    static QString pictureOf(const QByteArray &output);

signals:
    // Once per run: the picture, or empty.
    void answered(const QString &picture);

private:
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onTimeLimit();
    void end();

    QProcess m_process;
    QTimer m_timeLimit;
};
