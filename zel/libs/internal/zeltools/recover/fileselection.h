// Which found files a recovery takes, as the user narrows them down: only
// deleted files, and only files whose name matches a glob.
#pragma once

#include "recover/filedetail.h"

#include <QRegularExpression>
#include <QString>

class FileSelection {
public:
    // An empty glob takes every file. A glob holding "/" is matched against
    // the whole found path ("\" read as "/"), any other against the file
    // name; case does not count, and "*" and "?" stop at a "/".
    FileSelection(const QString &glob, bool deletedOnly);

    bool matches(const FileDetail &file) const;

private:
    bool m_deletedOnly;
    bool m_wholePath;
    // Empty when there is no glob.
    QRegularExpression m_glob;
};
