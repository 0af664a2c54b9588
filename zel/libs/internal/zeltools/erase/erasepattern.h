// The fill patterns that erase passes write.
#pragma once

#include "erase/randomstream.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>

enum EraseFill : int {
    FillZero = 0,
    FillRandom = 1,
    FillAA = 2,
    Fill55 = 3,
    FillFF = 4,
    FillCustom = 5,
};

// The fill types of the standard erase methods: 0 zeros; 1 random bytes,
// then zeros; 2 0xAA, 0x55, then zeros; 3 0xAA and 0x55 three times, the last
// replaced by random bytes. Empty for any other method.
QList<int> standardMethodFills(int method);

// The bytes of a custom pattern: the text's bytes (Latin-1, one per
// character) when `isAscii`, otherwise pairs of hexadecimal digits with ":"
// and " " ignored. `cleaned` receives the hexadecimal text without them.
QByteArray customPatternBytes(const QString &text, bool isAscii, QString *cleaned = nullptr);

// Fills `length` bytes with the pattern of `type` (an unknown type fills
// 0x00); a random fill draws every byte from `random`, a custom fill repeats
// `custom` (0x00 when it is empty).
void fillPattern(unsigned char *buffer, std::size_t length, int type, const QByteArray &custom,
                 RandomStream &random);
