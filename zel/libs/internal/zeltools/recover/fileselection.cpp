/*
 * Decides whether a found file is taken: deleted-only is checked first, then a case-insensitive
 * wildcard match on its name, or on its whole path for a glob holding "/".
 */
#include "fileselection.h"

FileSelection::FileSelection(const QString &glob, bool deletedOnly)
    : m_deletedOnly(deletedOnly)
    , m_wholePath(glob.contains(QLatin1Char('/'))) {
    if (!glob.isEmpty())
        m_glob = QRegularExpression(QRegularExpression::wildcardToRegularExpression(glob),
                                    QRegularExpression::CaseInsensitiveOption);
}

bool FileSelection::matches(const FileDetail &file) const {
    if (m_deletedOnly && !file.deleted)
        return false;
    if (m_glob.pattern().isEmpty())
        return true;
    QString path = QString::fromUtf8(file.path);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes become slashes first, so a path "Pics\a.JPG" is tested as "a.JPG", or whole as
    // "Pics/a.JPG".
    return m_glob.match(m_wholePath ? path : path.section(QLatin1Char('/'), -1)).hasMatch();
}
