/*
 * Holds the recovery's user-facing state as QML properties and builds its summary. Each setter
 * stores the value and emits its signal only when the value changes. handleRecoveryStatus is
 * called once per finished file: it counts recovered files, clears their selection flag and
 * appends a summary line. The summary is sorted lazily by summaryLines, so appending many lines
 * costs no sorting until QML reads the list. softReset and reset clear this state between
 * recoveries.
 */
#include "found/recovermodel.h"

#include "fileurl.h"
#include "found/folderopener.h"

#include <algorithm>

RecoverModel::RecoverModel(QObject *parent)
    : TaskModel2(RecoverTask, parent) {}

void RecoverModel::setMode(Mode mode) {
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void RecoverModel::setTotalSelectedFiles(quint64 total) {
    if (total == m_totalSelectedFiles)
        return;
    m_totalSelectedFiles = total;
    emit totalSelectedFilesChanged();
}

void RecoverModel::setPendingProgress(float progress) {
    if (progress == m_pendingProgress)
        return;
    m_pendingProgress = progress;
    emit pendingProgressChanged();
}

// "file:///home/me/Out" gives "/home/me/Out/"; "file://server/share" keeps
// its two slashes.
void RecoverModel::setTargetDir(const QString &url) {
    // Compared against the raw URL, not the derived path.
    if (url == m_targetUrl)
        return;
    m_targetUrl = url;
    QString path = FileUrl::toLocalPath(url);
    // An empty path stays empty. Only a non-empty path gets a trailing slash, and only when it
    // lacks one.
    if (!path.isEmpty() && !path.endsWith(u'/'))
        path += u'/';
    m_targetDir = path;
    emit targetDirChanged();
}

void RecoverModel::setOutputDir(const QString &dir) {
    if (dir == m_outputDir)
        return;
    m_outputDir = dir;
    emit outputDirChanged();
}

QQmlListProperty<RecoverSummaryLine> RecoverModel::recoverSummary() {
    // No append function: QML can only read the list. Count and item go through summaryLines, so
    // the first read after an append sorts.
    return QQmlListProperty<RecoverSummaryLine>(
        this, nullptr,
        [](QQmlListProperty<RecoverSummaryLine> *list) -> qsizetype {
            return static_cast<RecoverModel *>(list->object)->summaryLines().size();
        },
        [](QQmlListProperty<RecoverSummaryLine> *list, qsizetype index) {
            // value() gives nullptr for an index out of range.
            return static_cast<RecoverModel *>(list->object)->summaryLines().value(index);
        });
}

const QList<RecoverSummaryLine *> &RecoverModel::summaryLines() {
    if (!m_summarySorted) {
        // A stable sort keeps lines with equal keys in the order they arrived.
        std::stable_sort(m_summary.begin(), m_summary.end(), RecoverSummaryLine::lessThan);
        m_summarySorted = true;
    }
    return m_summary;
}

void RecoverModel::addSummaryLine(FileDetail *file, bool ioError) {
    // Recovered takes precedence over an I/O error; IOError is used only for a file that was not
    // recovered.
    const RecoverResult result = file->isRecovered() ? Recovered : ioError ? IOError : NotRecovered;
    m_summary.append(new RecoverSummaryLine(file, result, this));
    m_summarySorted = false;
}

void RecoverModel::handleRecoveryStatus(FileDetail *file, int status) {
    if (file->isRecovered()) {
        ++m_recoveredFiles;
        // A recovered file is no longer selected, so a later recovery does not take it again.
        file->flags &= ~FileDetail::SelectedFlag;
    }
    // Any nonzero status counts as an I/O error. The recovered count's signal is left to
    // updateProgress.
    addSummaryLine(file, status != 0);
}

bool RecoverModel::openTargetDir() {
    return FolderOpener::open(m_outputDir);
}

void RecoverModel::deleteSummary() {
    for (RecoverSummaryLine *line : std::as_const(m_summary))
        line->deleteLater();
    m_summary.clear();
    // An empty list counts as sorted.
    m_summarySorted = true;
}

void RecoverModel::softReset() {
    setTargetDir(QString());
    setTotalSelectedFiles(0);
    m_recoveredFiles = 0;
    // Emitted even when the count was already 0.
    emit recoveredFilesChanged();
    setPendingProgress(0);
    deleteSummary();
}

// softReset plus the mode back to Fast and the pending flag cleared.
void RecoverModel::reset() {
    softReset();
    setMode(Fast);
    m_pending = false;
}
