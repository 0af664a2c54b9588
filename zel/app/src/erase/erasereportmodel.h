// A window of 512 lines of 16 bytes onto the raw content of a device, for the
// user to look at after an erase; it scrolls in steps of 128 lines.
#pragma once

#include "devices/deviceio.h"
#include "erase/erasereportline.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>

#include <array>

class EraseReportModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString device READ device WRITE setDevice NOTIFY deviceChanged)
    Q_PROPERTY(qint64 size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QQmlListProperty<EraseReportLine> lines READ lines NOTIFY linesChanged)

public:
    static constexpr int BufferSize = 8192;
    static constexpr int LineCount = BufferSize / EraseReportLine::Width;
    static constexpr int QuarterSize = BufferSize / 4;
    static constexpr int QuarterLines = LineCount / 4;

    explicit EraseReportModel(QObject *parent = nullptr);

    QString device() const { return m_devicePath; }
    // Opens the device read only and shows its start.
    void setDevice(const QString &path);
    qint64 size() const { return m_size; }
    void setSize(qint64 size);
    QQmlListProperty<EraseReportLine> lines();
    // The lines in display order.
    const QList<EraseReportLine *> &lineList() const { return m_lines; }

    // `position` in thousandths of the device (0 to 1000).
    Q_INVOKABLE void setPosition(int position);
    // Scrolls down by 128 lines; false at the end of the device.
    Q_INVOKABLE bool postLoad();
    // Scrolls up by 128 lines; false at its start.
    Q_INVOKABLE bool preLoad();

signals:
    void deviceChanged();
    void sizeChanged();
    void linesChanged();
    void positionChanged();

private:
    // Reads `length` bytes at `offset` into the buffer at `at`; an unreadable
    // area shows zeros.
    void readInto(int at, int length, qint64 offset);
    void showFrom(qint64 start);

    DeviceIO m_device;
    QString m_devicePath;
    qint64 m_size = 0;
    int m_position = -1;
    // The quarter of the buffer that the first line lies in.
    int m_firstQuarter = 0;
    std::array<unsigned char, BufferSize> m_buffer{};
    QList<EraseReportLine *> m_lines;
};
