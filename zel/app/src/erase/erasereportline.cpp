/*
 * Formats one dump line from 16 bytes owned by the caller and caches the text until reuse points
 * the object at other bytes; the report model keeps a fixed set of these lines and repoints them
 * instead of making new ones.
 */
#include "erasereportline.h"

namespace {

// Printable ASCII, and Latin-1 letters and signs except the soft hyphen.
QChar shown(unsigned char byte) {
    // Bytes below 32, bytes 127 to 160 and byte 173 show as a dot; 0x41 shows as A and 0x0A as a
    // dot.
    const bool printable = (byte >= 32 && byte <= 126) || (byte >= 161 && byte != 173);
    return printable ? QChar(QLatin1Char(char(byte))) : QLatin1Char('.');
}

} // namespace

EraseReportLine::EraseReportLine(qint64 offset, const unsigned char *bytes, QObject *parent)
    : QObject(parent)
    , m_offset(offset)
    , m_bytes(bytes) {}

QString EraseReportLine::line() const {
    // A non-empty cache is returned as it is; reuse empties it.
    if (!m_line.isEmpty())
        return m_line;
    QString hex;
    QString text;
    for (int i = 0; i < Width; ++i) {
        // A second space before byte 8 splits the hex into two groups of eight.
        if (i > 0)
            hex += i == Width / 2 ? QStringLiteral("  ") : QStringLiteral(" ");
        hex += QStringLiteral("%1").arg(m_bytes[i], 2, 16, QLatin1Char('0')).toUpper();
        text += shown(m_bytes[i]);
    }
    // The offset is padded to ten uppercase hex digits, so offset 4096 gives 0000001000.
    m_line =
        QStringLiteral("%1  %2  %3")
            .arg(QStringLiteral("%1").arg(m_offset, 10, 16, QLatin1Char('0')).toUpper(), hex, text);
    return m_line;
}

void EraseReportLine::reuse(qint64 offset, const unsigned char *bytes) {
    m_offset = offset;
    m_bytes = bytes;
    m_line.clear();
}
