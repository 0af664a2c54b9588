/*
 * Keeps one temporary directory per process, created lazily by a function-local static and removed
 * by QTemporaryDir's destructor at exit. Each public function checks path() first, so a directory
 * that could not be made turns them into no-ops. holds and remove act only on clean absolute paths
 * whose parent resolves canonically to that directory.
 */
#include "preview/previewfolder.h"

#include "appdirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace {

const QTemporaryDir &folder() {
    static const QTemporaryDir dir(AppDirectory::dataPath() + QStringLiteral("/tmpPreview-XXXXXX"));
    return dir;
}

bool isPlainSuffix(const QString &suffix) {
    // "png" passes; "tar.gz", "../x" or an eleven-character suffix fail, and the file then gets no
    // suffix.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    return plain.match(suffix).hasMatch();
}

bool directlyInside(const QFileInfo &file) {
    // Comparing with the cleaned path rejects names with "." or ".." parts; the canonical
    // comparison also catches the folder reached through a link.
    return file.isAbsolute() && QDir::cleanPath(file.filePath()) == file.filePath() &&
           QFileInfo(file.absolutePath()).canonicalFilePath() ==
               QFileInfo(PreviewFolder::path()).canonicalFilePath();
}

} // namespace

namespace PreviewFolder {

QString path() {
    return folder().isValid() ? folder().path() : QString();
}

QString createFile(const QString &suffix) {
    if (path().isEmpty())
        return {};
    QString name = path() + QStringLiteral("/XXXXXX");
    if (isPlainSuffix(suffix))
        name += QLatin1Char('.') + suffix;
    QTemporaryFile file(name);
    // Without this the new file would be deleted when `file` is destroyed at return, leaving a
    // dangling name.
    file.setAutoRemove(false);
    return file.open() ? file.fileName() : QString();
}

bool holds(const QString &file) {
    const QFileInfo info(file);
    return !path().isEmpty() && directlyInside(info) && !info.isSymLink() && info.isFile();
}

void remove(const QString &file) {
    const QFileInfo info(file);
    if (!path().isEmpty() && directlyInside(info))
        QFile::remove(file);
}

} // namespace PreviewFolder
