/*
 * Chooses where recovered files go. It builds a date-stamped folder name, turns a found path into
 * a relative path with unsafe components replaced, and finds a target name not yet used on disk or
 * in this run. It also applies size limits by file type and checks whether the target lies on the
 * scanned disk.
 */
#include "recoverytarget.h"

#include "utf8.h"

#include <QFileInfo>
#include <QList>

namespace {

constexpr qsizetype MaxComponentBytes = 255;
constexpr quint64 GiB = quint64(1) << 30;

const char *const videoSuffixes[] = {
    ".264", ".3g2",    ".3gp", ".asf",  ".asx", ".avi", ".bik", ".dash", ".dvr", ".flv",   ".h264",
    ".m2t", ".m2ts",   ".m4v", ".mkv",  ".mod", ".mov", ".mp4", ".mpeg", ".mpg", ".mswmm", ".mts",
    ".ogv", ".prproj", ".rec", ".rmvb", ".swf", ".tod", ".tp",  ".ts",   ".vob", ".webm",  ".wmv"};
const char *const archiveSuffixes[] = {".7z", ".zip", ".rar", ".gz", ".tar", ".iso", ".dmg"};

template <std::size_t N>
bool endsWithAny(const QString &path, const char *const (&suffixes)[N]) {
    for (const char *suffix : suffixes) {
        if (path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// "." and ".." are renamed so the joined path cannot step upward. Control bytes and DEL become
// "_", and the result is cut to at most 255 bytes by truncatedUtf8.
QByteArray safeComponent(QByteArray part) {
    if (part == ".")
        return "_";
    if (part == "..")
        return "__";
    for (char &c : part) {
        if (quint8(c) < 0x20 || c == 0x7F)
            c = '_';
    }
    return truncatedUtf8(part, MaxComponentBytes);
}

} // namespace

QString recoveryFolderName(const QDateTime &when) {
    return QStringLiteral("ZEL_%1_at_%2")
        .arg(when.toString(QStringLiteral("dd-MM-yyyy")),
             when.toString(QStringLiteral("hh.mm.ss")));
}

QString safeRelativePath(const QByteArray &foundPath, bool keepFolders) {
    QByteArray unified = foundPath;
    unified.replace('\\', '/');
    QList<QByteArray> parts;
    // Empty parts are dropped, so leading and doubled slashes vanish. "\\a\\..\\b" gives "a/__/b",
    // or just "b" when keepFolders is false; a path with no parts gives "unnamed".
    for (const QByteArray &part : unified.split('/')) {
        if (!part.isEmpty())
            parts.append(safeComponent(part));
    }
    if (!keepFolders && !parts.isEmpty())
        parts = {parts.last()};
    const QByteArray joined = parts.join('/');
    return joined.isEmpty() ? QStringLiteral("unnamed") : QString::fromUtf8(joined);
}

QString copyName(const QString &filePath, int n) {
    const QString tag = QStringLiteral("-ZEL-Copy(%1)").arg(n);
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = filePath.lastIndexOf(QLatin1Char('.'));
    // The tag goes before the extension only when the last dot lies after the last slash. For n =
    // 2, "dir/a.txt" gives "dir/a-ZEL-Copy(2).txt", while "d.x/file" gives "d.x/file-ZEL-Copy(2)".
    if (dot <= slash)
        return filePath + tag;
    return filePath.left(dot) + tag + filePath.mid(dot);
}

QString freeTargetName(const QString &filePath, QSet<QString> &reserved) {
    QString candidate = filePath;
    // The chosen name is reserved, so two files in one run get different names even before either
    // is written.
    for (int n = 1; reserved.contains(candidate) || QFileInfo::exists(candidate); ++n)
        candidate = copyName(filePath, n);
    reserved.insert(candidate);
    return candidate;
}

// Files of 4 GiB or less always pass. Above that, only videos over 50 GiB and archives over 20 GiB
// are refused.
bool withinSizeLimits(const QString &path, quint64 size) {
    if (size <= 4 * GiB)
        return true;
    if (size > 50 * GiB && endsWithAny(path, videoSuffixes))
        return false;
    if (size > 20 * GiB && endsWithAny(path, archiveSuffixes))
        return false;
    return true;
}

bool targetOnScannedDisk(const QString &device, const QString &target, const BlockStack &stack) {
    return stack.ofNode(device).sharesDiskWith(stack.ofPath(target));
}
