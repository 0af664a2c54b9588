#include "erasepattern.h"

#include <algorithm>
#include <cstring>

QList<int> standardMethodFills(int method) {
    switch (method) {
    case 0:
        return {FillZero};
    case 1:
        return {FillRandom, FillZero};
    case 2:
        return {FillAA, Fill55, FillZero};
    case 3:
        return {FillAA, Fill55, FillAA, Fill55, FillAA, FillRandom};
    default:
        return {};
    }
}

QByteArray customPatternBytes(const QString &text, bool isAscii, QString *cleaned) {
    if (isAscii)
        return text.toLatin1();
    QString digits = text;
    digits.remove(QLatin1Char(':')).remove(QLatin1Char(' '));
    if (cleaned)
        *cleaned = digits;
    QByteArray bytes;
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2)
        bytes.append(char(digits.mid(i, 2).toUInt(nullptr, 16)));
    return bytes;
}

void fillPattern(unsigned char *buffer, std::size_t length, int type, const QByteArray &custom,
                 RandomStream &random) {
    switch (type) {
    case FillRandom:
        random.fill(buffer, length);
        return;
    case FillAA:
        std::memset(buffer, 0xAA, length);
        return;
    case Fill55:
        std::memset(buffer, 0x55, length);
        return;
    case FillFF:
        std::memset(buffer, 0xFF, length);
        return;
    case FillCustom:
        if (!custom.isEmpty()) {
            const std::size_t size = std::size_t(custom.size());
            for (std::size_t offset = 0; offset < length; offset += size)
                std::memcpy(buffer + offset, custom.constData(), std::min(size, length - offset));
            return;
        }
        break;
    default:
        break;
    }
    std::memset(buffer, 0, length);
}
