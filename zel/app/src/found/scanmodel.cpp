/*
 * Stores the scan state that the screens read and emits a change signal for it. The mode and the
 * two progress setters emit only when the value really changes. reset puts the mode back to Fast
 * and zeroes both progress values and the found count.
 */
#include "found/scanmodel.h"

ScanModel::ScanModel(QObject *parent)
    : TaskModel2(ScanTask, parent) {}

void ScanModel::setMode(Mode mode) {
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void ScanModel::setScanPendingProgress(float progress) {
    if (progress == m_scanPendingProgress)
        return;
    m_scanPendingProgress = progress;
    emit scanProgressChanged();
}

void ScanModel::setRecoverPendingProgress(float progress) {
    if (progress == m_recoverPendingProgress)
        return;
    m_recoverPendingProgress = progress;
    emit recoverProgressChanged();
}

// No equality check here, so pendingDateChanged fires even when the same date is set again.
void ScanModel::setPendingDate(const QDateTime &date) {
    m_pendingDate = date;
    emit pendingDateChanged();
}

void ScanModel::resetFilesFound() {
    m_filesFound = 0;
    emit filesFoundChanged();
}

void ScanModel::reset() {
    setMode(Fast);
    setScanPendingProgress(0);
    setRecoverPendingProgress(0);
    // resetFilesFound emits filesFoundChanged every time, even when the count is already zero.
    resetFilesFound();
}
