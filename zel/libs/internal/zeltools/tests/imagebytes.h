// Reading and patching bytes of the tests' disk images in place.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray readAt(const QString &path, qint64 offset, qint64 length) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return file.read(length);
}

inline bool writeAt(const QString &path, qint64 offset, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) &&
           file.write(bytes) == bytes.size();
}
