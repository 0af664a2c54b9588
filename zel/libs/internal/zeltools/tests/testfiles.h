// Files for the tests: whole files and pieces of images, and the sector that
// the engine's marker detector of the tests finds.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

inline bool writeFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Empty when the file cannot be read.
inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `length` bytes from `offset`; fewer at the end, none when it cannot be read.
inline QByteArray readAt(const QString &path, qint64 offset, qint64 length) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return file.read(length);
}

// Writes `bytes` at `offset`, making the file when there is none.
inline bool writeAt(const QString &path, qint64 offset, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) &&
           file.write(bytes) == bytes.size();
}

// A sector the marker detector reports as a found file of `size` bytes.
inline QByteArray marker(qint64 size) {
    QByteArray sector("QZRMARK!");
    char field[8];
    qToLittleEndian<qint64>(size, field);
    sector.append(field, 8);
    sector.resize(512, 'm');
    return sector;
}
