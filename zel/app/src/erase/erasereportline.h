// One line of the hexadecimal dump of a device: 16 bytes at an offset.
#pragma once

#include <QObject>
#include <QString>

class EraseReportLine : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 offset READ offset CONSTANT)
    Q_PROPERTY(QString line READ line CONSTANT)

public:
    static constexpr int Width = 16;

    // `bytes` stays owned by the caller and must hold Width bytes.
    explicit EraseReportLine(qint64 offset, const unsigned char *bytes, QObject *parent = nullptr);

    qint64 offset() const { return m_offset; }
    // "OOOOOOOOOO  HH HH .. HH  HH .. HH  text", built on first use.
    QString line() const;
    // Points the line at other bytes; the text is built again when next asked.
    void reuse(qint64 offset, const unsigned char *bytes);

private:
    qint64 m_offset;
    const unsigned char *m_bytes;
    mutable QString m_line;
};
