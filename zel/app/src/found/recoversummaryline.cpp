/*
 * Caches a summary line's directory and file name, plus lowercase copies of both, so that sorting
 * compares the cached strings.
 */
#include "found/recoversummaryline.h"

#include "found/scanlistcontroller.h"

RecoverSummaryLine::RecoverSummaryLine(FileDetail *file, int result, QObject *parent)
    : QObject(parent)
    , m_file(file)
    , m_result(result) {
    const QString path = QString::fromUtf8(file->path);
    m_filePath = ScanListController::directoryPart(path);
    m_fileName = ScanListController::fileNamePart(path);
    m_lowerPath = m_filePath.toLower();
    m_lowerName = m_fileName.toLower();
}

// Compares the lowercase copies, directory first. Example: "B/x" and "b/a" have equal directories,
// so "a" sorts before "x".
bool RecoverSummaryLine::lessThan(const RecoverSummaryLine *a, const RecoverSummaryLine *b) {
    const int byPath = a->m_lowerPath.compare(b->m_lowerPath);
    return byPath != 0 ? byPath < 0 : a->m_lowerName < b->m_lowerName;
}
