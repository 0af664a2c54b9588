#include "appdirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The installed libexec folder of `programPath`; empty when the programs do
// not sit in an installed layout.
QString installedLibexec(const QString &programPath) {
    const QFileInfo libexec(QDir(programPath).filePath(QStringLiteral(ZEL_LIBEXEC_FROM_BIN)));
    return libexec.isDir() ? libexec.canonicalFilePath() : QString();
}

} // namespace

namespace AppDirectory {

QString programPath() {
    return QCoreApplication::applicationDirPath();
}

QString libexecPath() {
    return libexecPathFor(programPath());
}

QString libexecPathFor(const QString &programPath) {
    const QString installed = installedLibexec(programPath);
    return installed.isEmpty() ? programPath : installed;
}

QString dataPath() {
    // Decided once: the log, the database and the engine must not end up in
    // two places when the folder's rights change while the program runs.
    static const QString path = dataPathFor(programPath());
    return path;
}

QString dataPathFor(const QString &programPath) {
    const QFileInfo program(programPath);
    if (program.isDir() && program.isWritable() && installedLibexec(programPath).isEmpty())
        return program.absoluteFilePath();
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(fallback);
    return fallback;
}

void deleteTempFolders() {
    QDir data(dataPath());
    // A link named "tmp..." is not our folder: removing "its" contents would
    // empty the folder it points to.
    const QStringList folders =
        data.entryList({QStringLiteral("tmp*")},
                       QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString &name : folders)
        QDir(data.filePath(name)).removeRecursively();
}

} // namespace AppDirectory
