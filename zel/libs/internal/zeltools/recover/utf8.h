#pragma once

#include <QByteArray>

// `text` cut to at most `maxBytes` bytes without splitting a UTF-8 sequence.
inline QByteArray truncatedUtf8(const QByteArray &text, qsizetype maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    qsizetype cut = maxBytes;
    while (cut > 0 && (quint8(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.left(cut);
}
