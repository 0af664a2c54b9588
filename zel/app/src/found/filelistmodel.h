// One row of the file column: a found file as QML shows it.
#pragma once

#include "recover/filedetail.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class FileListModel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(FileListModel)
    Q_PROPERTY(qulonglong id READ id CONSTANT)
    Q_PROPERTY(bool selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(int deleteStatus READ deleteStatus CONSTANT)
    Q_PROPERTY(int integrity READ integrity CONSTANT)
    Q_PROPERTY(qlonglong fileSize READ fileSize CONSTANT)
    Q_PROPERTY(QString mimeType READ mimeType CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(QDateTime dateCreated READ dateCreated CONSTANT)
    Q_PROPERTY(QDateTime dateModified READ dateModified CONSTANT)
    Q_PROPERTY(QDateTime dateLastOpened READ dateLastOpened CONSTANT)

public:
    FileListModel(FileDetail *file, QObject *parent = nullptr);

    qulonglong id() const { return m_id; }
    bool selected() const { return m_file && m_file->isSelected(); }
    int deleteStatus() const { return m_deleteStatus; }
    int integrity() const { return m_integrity; }
    // Sizes past 2^63 - 1 are shown as the largest signed value.
    qlonglong fileSize() const { return m_fileSize; }
    QString mimeType() const;
    QString fileName() const { return m_fileName; }
    QDateTime dateCreated() const { return m_dateCreated; }
    QDateTime dateModified() const { return m_dateModified; }
    QDateTime dateLastOpened() const { return m_dateLastOpened; }
    FileDetail *file() const { return m_file; }

    // The row has left its list; its record may be deleted before the row is.
    void detach() { m_file = nullptr; }

    // The description of the MIME type a file name has by its extension,
    // cached by suffix. Any thread.
    static QString mimeComment(const QString &fileName);

signals:
    void selectedChanged();

private:
    FileDetail *m_file;
    qulonglong m_id;
    int m_deleteStatus;
    int m_integrity;
    qlonglong m_fileSize;
    QString m_fileName;
    QDateTime m_dateCreated;
    QDateTime m_dateModified;
    QDateTime m_dateLastOpened;
    mutable QString m_mimeType;
};
