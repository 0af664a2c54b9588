/*
 * Wraps one QProcess run of the helper with a single-shot timer. start arms the timer and launches
 * the program with the document path and kind number as arguments, reading stdout only and
 * discarding stderr. A normal or crashed finish, a failure to start, and the timer's expiry each
 * end in answered. On timeout the process's signals are disconnected before it is ended, so its
 * finished cannot produce a second answer.
 */
#include "preview/previewhelper.h"

#include "appdirectory.h"
#include "preview/previewfolder.h"

namespace {

constexpr int EndWaitMs = 3000;

} // namespace

PreviewHelper::PreviewHelper(QObject *parent)
    : QObject(parent) {
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_timeLimit.setSingleShot(true);
    connect(&m_process, &QProcess::finished, this, &PreviewHelper::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors such as a crash are followed by finished, so only a failed start needs its
        // own answer here.
        if (error == QProcess::FailedToStart)
            onFinished(-1, QProcess::CrashExit);
    });
    connect(&m_timeLimit, &QTimer::timeout, this, &PreviewHelper::onTimeLimit);
}

PreviewHelper::~PreviewHelper() {
    // Disconnecting first keeps the finished emitted while ending the process from reaching a
    // half-destroyed object.
    m_process.disconnect(this);
    end();
}

QString PreviewHelper::defaultProgram() {
    return AppDirectory::programPath() + QStringLiteral("/glimpser");
}

void PreviewHelper::start(const QString &program, const QString &document, int kind,
                          int timeLimitMs) {
    m_timeLimit.start(timeLimitMs);
    m_process.start(program, {document, QString::number(kind)}, QIODevice::ReadOnly);
}

QString PreviewHelper::pictureOf(const QByteArray &output) {
    const QString text = QString::fromUtf8(output);
    // The output must be exactly the path; one with a trailing newline counts as no picture.
    return PreviewFolder::holds(text) ? text : QString();
}

void PreviewHelper::onFinished(int exitCode, QProcess::ExitStatus status) {
    m_timeLimit.stop();
    const QString picture = pictureOf(m_process.readAllStandardOutput());
    if (status == QProcess::NormalExit && exitCode == 0) {
        emit answered(picture);
        return;
    }
    // A run that failed after drawing: its picture is not shown, and goes.
    PreviewFolder::remove(picture);
    emit answered({});
}

void PreviewHelper::onTimeLimit() {
    m_process.disconnect(this);
    end();
    emit answered({});
}

void PreviewHelper::end() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate gets up to 3 s before kill gets another 3 s, so this can block the caller for
    // about 6 s.
    if (!m_process.waitForFinished(EndWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(EndWaitMs);
    }
}
