/*
 * Wraps a FileDetail as a QML row, copying its fields at construction and working out the MIME
 * comment only when it is first asked for. Comments are cached per lowercase suffix in one table
 * that every row shares behind a mutex, so rows on different threads may look them up.
 */
#include "found/filelistmodel.h"

#include "found/scanlistcontroller.h"

#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>

#include <limits>

FileListModel::FileListModel(FileDetail *file, QObject *parent)
    : QObject(parent)
    , m_file(file)
    , m_id(file->index)
    , m_deleteStatus(file->deleted)
    , m_integrity(ScanListController::integrityOf(file->integrity()))
    , m_fileSize(qlonglong(qMin<quint64>(file->size, std::numeric_limits<qlonglong>::max())))
    , m_fileName(QString::fromUtf8(file->path))
    , m_dateCreated(QDateTime::fromMSecsSinceEpoch(file->created))
    , m_dateModified(QDateTime::fromMSecsSinceEpoch(file->modified))
    , m_dateLastOpened(QDateTime::fromMSecsSinceEpoch(file->accessed)) {}

QString FileListModel::mimeType() const {
    // A null string marks a comment not yet looked up; the result is stored even though the method
    // is const.
    if (m_mimeType.isNull())
        m_mimeType = mimeComment(m_fileName);
    return m_mimeType;
}

QString FileListModel::mimeComment(const QString &fileName) {
    static QMutex lock;
    static QHash<QString, QString> bySuffix; // guarded by lock
    const QString name = ScanListController::fileNamePart(fileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name without a dot uses the empty suffix as its key, so "README" and "Makefile" share
    // whatever comment the first of them resolved to.
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    QMutexLocker locker(&lock);
    auto found = bySuffix.constFind(suffix);
    if (found != bySuffix.constEnd())
        return *found;
    // Matches by extension only, so the file's contents are never read.
    const QString comment =
        QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).comment();
    bySuffix.insert(suffix, comment);
    return comment;
}
