/*
 * Stores a chosen entry's folder and name along with lowercase copies made once. This way the sort
 * comparison does no case folding per call.
 */
#include "found/filelistline.h"

FileListLine::FileListLine(bool isDir, const QString &filePath, const QString &fileName,
                           QObject *parent)
    : QObject(parent)
    , m_isDir(isDir)
    , m_filePath(filePath)
    , m_fileName(fileName)
    , m_lowerPath(filePath.toLower())
    , m_lowerName(fileName.toLower()) {}

bool FileListLine::lessThan(const FileListLine *a, const FileListLine *b) {
    if (a->m_lowerPath != b->m_lowerPath)
        return a->m_lowerPath < b->m_lowerPath;
    // Gives true only when `a` is the folder and `b` the file.
    if (a->m_isDir != b->m_isDir)
        return a->m_isDir;
    return a->m_lowerName < b->m_lowerName;
}
