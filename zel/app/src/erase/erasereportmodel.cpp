/*
 * Keeps an 8192-byte buffer and 512 line objects that point into it; the constructor makes the
 * lines once, and after that they are only repointed. setDevice and setPosition fill the whole
 * buffer through showFrom. postLoad and preLoad refill one 2048-byte quarter and move 128 lines
 * from one end of the list to the other, so the buffer works as a ring that starts at
 * m_firstQuarter. Each refill ends in linesChanged.
 */
#include "erasereportmodel.h"

#include <cstring>

EraseReportModel::EraseReportModel(QObject *parent)
    : QObject(parent) {
    for (int i = 0; i < LineCount; ++i)
        m_lines.append(new EraseReportLine(qint64(i) * EraseReportLine::Width,
                                           m_buffer.data() + i * EraseReportLine::Width, this));
}

void EraseReportModel::setDevice(const QString &path) {
    if (path == m_devicePath)
        return;
    m_devicePath = path;
    emit deviceChanged();
    if (m_device.open(path)) {
        // Set to -1 so the following setPosition(0) is not skipped as unchanged and the new device
        // really gets read.
        m_position = -1;
        setPosition(0);
    }
}

void EraseReportModel::setSize(qint64 size) {
    if (size == m_size)
        return;
    m_size = size;
    emit sizeChanged();
}

QQmlListProperty<EraseReportLine> EraseReportModel::lines() {
    return QQmlListProperty<EraseReportLine>(this, &m_lines);
}

void EraseReportModel::readInto(int at, int length, qint64 offset) {
    std::memset(m_buffer.data() + at, 0, std::size_t(length));
    if (m_device.isOpen() && offset >= 0)
        m_device.read(m_buffer.data() + at, quint32(length), offset);
}

void EraseReportModel::setPosition(int position) {
    if (position == m_position)
        return;
    m_position = position;
    // Scales the last start that fills the whole buffer by position/1000, then rounds down to 512
    // bytes. Size 1000000 at position 500 gives 495904, shown from 495616. A device smaller than
    // the buffer starts at 0.
    const qint64 start = qMax<qint64>(0, (m_size - BufferSize) * position / 1000);
    showFrom(start - start % 512);
    emit positionChanged();
}

void EraseReportModel::showFrom(qint64 start) {
    readInto(0, BufferSize, start);
    for (int i = 0; i < LineCount; ++i)
        m_lines[i]->reuse(start + i * EraseReportLine::Width,
                          m_buffer.data() + i * EraseReportLine::Width);
    m_firstQuarter = 0;
    emit linesChanged();
}

// The lines use the buffer's quarters in display order from m_firstQuarter
// on, wrapping: scrolling refills one quarter and moves its 128 lines.
bool EraseReportModel::postLoad() {
    // Scrolling stops once the byte after the bottom line reaches the device size.
    const qint64 next = m_lines.last()->offset() + EraseReportLine::Width;
    if (next >= m_size)
        return false;
    // The first quarter holds the topmost 128 lines, which scroll out, so it takes the bytes after
    // the bottom line. After showFrom(0), the lines move from 0–8191 to 2048–10239, and buffer
    // bytes 0–2047 now hold offset 8192 onward.
    const int at = m_firstQuarter * QuarterSize;
    readInto(at, QuarterSize, next);
    for (int i = 0; i < QuarterLines; ++i) {
        EraseReportLine *line = m_lines.takeFirst();
        line->reuse(next + i * EraseReportLine::Width,
                    m_buffer.data() + at + i * EraseReportLine::Width);
        m_lines.append(line);
    }
    m_firstQuarter = (m_firstQuarter + 1) % 4;
    emit linesChanged();
    return true;
}

bool EraseReportModel::preLoad() {
    const qint64 first = m_lines.first()->offset();
    if (first == 0)
        return false;
    // Less than a quarter above: show the device from its start.
    if (first < QuarterSize) {
        showFrom(0);
        return true;
    }
    const qint64 previous = first - QuarterSize;
    // The quarter before the first one holds the bottom 128 lines, which are the ones that scroll
    // out.
    m_firstQuarter = (m_firstQuarter + 3) % 4;
    const int at = m_firstQuarter * QuarterSize;
    readInto(at, QuarterSize, previous);
    // Counting down while prepending keeps the new lines in ascending offset order.
    for (int i = QuarterLines - 1; i >= 0; --i) {
        EraseReportLine *line = m_lines.takeLast();
        line->reuse(previous + i * EraseReportLine::Width,
                    m_buffer.data() + at + i * EraseReportLine::Width);
        m_lines.prepend(line);
    }
    emit linesChanged();
    return true;
}
