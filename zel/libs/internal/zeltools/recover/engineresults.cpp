/*
 * Parses the engine's found-file list: a 32-byte header naming the device, then records that
 * readRecord turns into FileDetail values and readEngineResults filters and hands to its callback.
 * The helpers convert raw record fields into the app's units: FILETIME to Unix milliseconds, and
 * the reserved byte to an integrity of 0 to 10. engineFileNamesDevice compares the same header
 * with the name expected for a device.
 */
#include "engineresults.h"

#include "filetypes.h"
#include "utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr int HeaderSize = 32;
// This is 34 bytes: four 8-byte values (the extent, then the three times, in the order readRecord
// reads them), then the reserved byte and the deleted byte.
constexpr int FixedTail = 8 * 4 + 2; // volumeStart, three times, reserved, deleted
constexpr qint64 FileTimeTo1970Ms = 11644473600000LL;
constexpr int PathBuffer = 260;

bool readExactly(QFile &file, char *out, qint64 size) {
    return file.read(out, size) == size;
}

qint64 le64(const char *p) {
    return qFromLittleEndian<qint64>(p);
}

// One record, or nothing at a short read.
std::unique_ptr<FileDetail> readRecord(QFile &file) {
    // The fixed head holds the location at 0 and the size at 8, both 8 bytes, then the 2-byte name
    // length at 16.
    char head[18];
    if (!readExactly(file, head, sizeof head))
        return nullptr;
    const quint16 nameLength = qFromLittleEndian<quint16>(head + 16);
    // A length below 2 ends the list, just as a short read does.
    if (nameLength < 2)
        return nullptr;
    QByteArray name(nameLength, '\0');
    char tail[FixedTail];
    if (!readExactly(file, name.data(), nameLength) || !readExactly(file, tail, FixedTail))
        return nullptr;
    auto detail = std::make_unique<FileDetail>();
    // The engine's names are NUL-terminated and fit a 260-byte path buffer.
    const qsizetype end = name.indexOf('\0');
    // The name is cut at its first NUL, or used whole when it has none, then limited to 259 bytes,
    // one less than the path buffer.
    detail->path = truncatedUtf8(end < 0 ? name : name.left(end), PathBuffer - 1);
    detail->size = quint64(le64(head + 8));
    detail->location = quint64(le64(head));
    detail->extent = quint64(le64(tail));
    detail->created = fileTimeToMsecs(le64(tail + 8));
    detail->modified = fileTimeToMsecs(le64(tail + 16));
    detail->accessed = fileTimeToMsecs(le64(tail + 24));
    detail->flags = integrityFromReserved(quint8(tail[32]));
    detail->deleted = quint8(tail[33]);
    return detail;
}

} // namespace

quint8 integrityFromReserved(quint8 reserved) {
    // The cast wraps around: reserved 30 gives 70 and integrity 7, while reserved 150 gives 206,
    // which is capped to 100 and gives integrity 10.
    const int clean = quint8(100 - reserved);
    return quint8(std::min(clean, 100) / 10);
}

qint64 fileTimeToMsecs(qint64 fileTime) {
    // Dividing the 100 ns ticks by 10000 gives milliseconds since 1601. For example,
    // 116444736000000000 gives 11644473600000 - 11644473600000 = 0, the Unix epoch.
    return fileTime == 0 ? 0 : fileTime / 10000 - FileTimeTo1970Ms;
}

QString engineDeviceName(const QString &devicePath) {
    const QString dev = QStringLiteral("/dev/");
    // "/dev/sda" gives "sda"; "/dev/disk/x" and any other path give the absolute path.
    if (devicePath.startsWith(dev) && !devicePath.mid(dev.size()).contains(QLatin1Char('/')))
        return devicePath.mid(dev.size());
    return QFileInfo(devicePath).absoluteFilePath();
}

bool engineFileNamesDevice(const QString &path, const QString &devicePath) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The name is cut or NUL-padded to exactly 32 bytes, so "sda" is compared as its 3 bytes
    // followed by 29 NULs. A file shorter than 32 bytes never matches.
    QByteArray expected = engineDeviceName(devicePath).toUtf8().left(HeaderSize);
    expected.resize(HeaderSize, '\0');
    return file.read(HeaderSize) == expected;
}

bool isTemporaryPath(const QByteArray &name) {
    return name.startsWith("Windows\\Temp") || name.contains("AppData\\Local\\Temp");
}

int readEngineResults(const QString &path, bool filterOn, const std::function<bool()> &keepGoing,
                      const std::function<void(std::unique_ptr<FileDetail>)> &found, int *leftOut) {
    QFile file(path);
    // The header is skipped without being checked; an unreadable or too-short file gives 0.
    if (!file.open(QIODevice::ReadOnly) || file.read(HeaderSize).size() < HeaderSize)
        return 0;
    int count = 0;
    while (keepGoing()) {
        std::unique_ptr<FileDetail> detail = readRecord(file);
        if (!detail)
            break;
        // Temporary-folder records are dropped without being counted in *leftOut.
        if (isTemporaryPath(detail->path))
            continue;
        if (!isKnownFileType(QString::fromUtf8(detail->path), filterOn)) {
            if (leftOut)
                ++*leftOut;
            continue;
        }
        found(std::move(detail));
        ++count;
    }
    return count;
}
