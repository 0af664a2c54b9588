// The Sleuth Kit as the tests' oracle: what fls lists of an image.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a program to its end (at most 5 minutes) and gives its standard
// output; `status` receives its exit code, -1 after a crash.
inline QByteArray run(const QString &program, const QStringList &arguments, int *status = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(300000);
    if (status)
        *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// One file as fls lists it.
struct OracleFile {
    quint64 index = 0;
    qint64 size = 0;
    qint64 accessed = 0; // seconds since 1970
    qint64 modified = 0;
    qint64 created = 0;
    bool deleted = false;
};

// Regular files outside the system ("$") entries, by path with a leading "/";
// with `withDeleted` the deleted ones too (where a live file has the same
// path, the later line wins); with `links` symbolic links too, by the link's
// own path. `options` go to fls before the image ("-f", "apfs", "-B", block:
// the volume whose superblock is at that block).
inline QHash<QByteArray, OracleFile> flsFiles(const QString &image, bool withDeleted,
                                              bool links = false, const QStringList &options = {}) {
    QHash<QByteArray, OracleFile> files;
    // md5|name|inode|mode|uid|gid|size|atime|mtime|ctime|crtime
    const QList<QByteArray> lines =
        run(QStringLiteral("fls"), options + QStringList{"-r", "-m", "", image}).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split('|');
        const bool link = links && fields.size() >= 11 && fields[3].startsWith("l/l");
        if (fields.size() < 11 || !(fields[3].startsWith("r/r") || link) ||
            fields[1].contains("/$") || fields[1].endsWith(" ($FILE_NAME)") ||
            fields[1].endsWith("(Volume Label Entry)"))
            continue;
        OracleFile file;
        // A link is listed as "/name -> target".
        QByteArray path = link ? fields[1].left(fields[1].indexOf(" -> ")) : fields[1];
        file.deleted = path.endsWith(" (deleted)");
        if (file.deleted && !withDeleted)
            continue;
        if (file.deleted)
            path.chop(10);
        file.index = fields[2].split('-').first().toULongLong();
        file.size = fields[6].toLongLong();
        file.accessed = fields[7].toLongLong();
        file.modified = fields[8].toLongLong();
        file.created = fields[10].toLongLong();
        files.insert(path, file);
    }
    return files;
}

inline QHash<QByteArray, OracleFile> flsExisting(const QString &image) {
    return flsFiles(image, false);
}
