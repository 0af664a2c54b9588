// One found file, as the scanners and the engine-result reader produce it.
#pragma once

#include <QByteArray>
#include <QMetaType>

struct FileDetail {
    static constexpr quint8 IntegrityMask = 0x0F;
    static constexpr quint8 RecoveredFlag = 0x40; // recovered, or handed to the engine
    static constexpr quint8 SelectedFlag = 0x80;  // chosen by the user for recovery

    quint8 flags = 0; // bits 0-3: integrity 0..15; bits 4-5: the scanner's own
    quint64 index = 0;
    quint64 size = 0;
    qint64 created = 0; // milliseconds since 1970-01-01 UTC
    qint64 modified = 0;
    qint64 accessed = 0;
    quint64 location = 0; // engine files: the device offset, handed back to the engine
    quint64 extent = 0;   // engine files: the volume start, handed back to the engine
    quint8 deleted = 0;
    QByteArray path;  // as found, in UTF-8, "\" between folders
    QByteArray extra; // scanner-specific text, null when none

    int integrity() const { return flags & IntegrityMask; }
    bool isSelected() const { return flags & SelectedFlag; }
    bool isRecovered() const { return flags & RecoveredFlag; }
    void setRecovered(bool on) { flags = on ? flags | RecoveredFlag : flags & ~RecoveredFlag; }
};

Q_DECLARE_METATYPE(FileDetail)
Q_DECLARE_METATYPE(FileDetail *)
