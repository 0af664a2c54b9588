/*
 * Writes the engine's configuration text, reads its block analysis report, and builds the binary
 * recovery list the engine is given. writeEngineConfig and isSmartCandidate each open, use and
 * close their file within one call. RecoveryListWriter keeps one file open from open() through any
 * number of add() calls until close().
 */
#include "enginefiles.h"

#include <QTextStream>
#include <QThread>
#include <QtEndian>

#include <optional>

namespace {

// Any value other than the two named modes, SmartScanEmpty included, comes out as
// "SmartScanEmpty".
const char *modeName(EngineConfigMode mode) {
    switch (mode) {
    case EngineConfigMode::SmartAnalyze:
        return "SmartAnalyze";
    case EngineConfigMode::SmartScan:
        return "SmartScan";
    case EngineConfigMode::SmartScanEmpty:
        break;
    }
    return "SmartScanEmpty";
}

// "Key: value": the number after the first ":".
std::optional<long long> countAfterColon(const QByteArray &line) {
    // Only the text between the first and any second colon is parsed, so "Empty blocks: 12\r\n"
    // gives 12; trimmed() drops the spaces and the line ending.
    const QList<QByteArray> parts = line.split(':');
    if (parts.size() < 2)
        return std::nullopt;
    bool ok = false;
    const long long value = parts[1].trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

bool writeEngineConfig(const QString &path, EngineConfigMode mode, bool log) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArray("Log: ") + (log ? "Enabled" : "Disabled") + "\r\n" +
                            "Mode: " + modeName(mode) + "\r\n" +
                            "Upto: 100\r\nSMode: 0\r\nSPtrn: 0\r\nSWait: 0\r\nSSkip: 0\r\n"
                            "SBlocks: 0\r\nSMinBlocks: 50\r\nSSpots: 3\r\n";
    // True only when every byte was written and the flush succeeded; each line ends in CRLF.
    return file.write(text) == text.size() && file.flush();
}

bool isSmartCandidate(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    std::optional<long long> total, empty;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(512);
        // A later line with the same key replaces the earlier count.
        if (line.startsWith("Number of blocks"))
            total = countAfterColon(line);
        else if (line.startsWith("Empty blocks"))
            empty = countAfterColon(line);
    }
    if (!total || !empty || *total <= 0)
        return false;
    // The percentage is truncated: 11 empty of 100 gives 11 and is a candidate, but 21 of 200
    // gives 10 and is not.
    return *empty * 100 / *total > 10;
}

bool RecoveryListWriter::add(const QByteArray &targetPath, quint64 location, quint64 size,
                             quint64 extent) {
    if (targetPath.isEmpty() || targetPath.size() > MaxRecoveryPath)
        return false;
    QByteArray record;
    char field[8];
    // The record is a 2-byte little-endian path length, the path bytes, then location, size and
    // extent as 8-byte little-endian values. A 3-byte path makes 2 + 3 + 24 = 29 bytes.
    qToLittleEndian<qint16>(qint16(targetPath.size()), field);
    record.append(field, 2);
    record.append(targetPath);
    for (quint64 value : {location, size, extent}) {
        qToLittleEndian<quint64>(value, field);
        record.append(field, 8);
    }
    return m_file.write(record) == record.size();
}

bool RecoveryListWriter::close() {
    const bool ok = m_file.flush();
    m_file.close();
    // A failed flush, or any error the file reports after closing, makes the list count as not
    // written.
    return ok && m_file.error() == QFileDevice::NoError;
}
