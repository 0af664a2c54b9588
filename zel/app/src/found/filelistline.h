// One entry of a list of chosen files and folders: its folder and its name.
#pragma once

#include <QObject>
#include <QString>

class FileListLine : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(FileListLine)
    Q_PROPERTY(bool isDir READ isDir CONSTANT)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)

public:
    FileListLine(bool isDir, const QString &filePath, const QString &fileName,
                 QObject *parent = nullptr);

    bool isDir() const { return m_isDir; }
    QString filePath() const { return m_filePath; }
    QString fileName() const { return m_fileName; }

    // Folder first (ignoring case), then folders before files, then name.
    static bool lessThan(const FileListLine *a, const FileListLine *b);

private:
    bool m_isDir;
    QString m_filePath;
    QString m_fileName;
    QString m_lowerPath;
    QString m_lowerName;
};
