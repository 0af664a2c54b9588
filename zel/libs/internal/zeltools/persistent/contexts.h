// The saved state of an interrupted task: enough to show it as pending work
// and to continue it after a restart.
#pragma once

#include "devices/diskrecord.h"
#include "erase/zelerase.h"
#include "recover/filedetail.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

// What every saved task has: the device it runs on and how far it came.
struct ContextBase {
    virtual ~ContextBase() = default;

    DiskRecord disk;
    // The volume's position in its disk, -1 for the whole disk.
    int volumeIndex = -1;
    // The byte offset (erase) or the scan position reached.
    quint64 taskOffset = 0;
    // 0.0 to 1.0.
    float progress = 0.0f;
    // Seconds still to go.
    int taskEstimatedTime = 0;
    QDateTime date;
    // Written by the periodic save or an abort rather than by the user.
    bool crashed = false;
    int mode = 0;
};

// A scan: its kind (0 fast, files in the database; 1 engine, files in a side
// file) and, when loaded with them, its found files, owned here until taken.
struct ContextScan : ContextBase {
    enum Type { FastType = 0, EngineType = 1 };

    ContextScan() = default;
    ContextScan(ContextScan &&) = default;
    ContextScan(const ContextScan &) = delete;
    ContextScan &operator=(const ContextScan &) = delete;
    ~ContextScan() override { qDeleteAll(files); }

    // Hands the found files over to the caller.
    QList<FileDetail *> takeFiles() { return std::exchange(files, {}); }

    quint64 taskCompleted = 0;
    int type = FastType;
    QList<FileDetail *> files;
};

// An erase: its passes, the custom pattern as hexadecimal digits, and for a
// file erase its items and the current one.
struct ContextErase : ContextBase {
    // The mode of a file erase.
    static constexpr int FilesMode = 1;

    quint64 blockOffset() const { return ZelErase::blockAt(taskOffset); }
    // Takes the erase's flushed position.
    void setPosition(const ErasePosition &position) {
        patternsFinished = position.pass;
        taskOffset = ZelErase::byteOffsetOf(position.blockOffset);
        filePosition = position.item;
        progress = position.progress;
    }

    int filePosition = 0;
    int patternsFinished = 0;
    QString customPattern;
    QList<ErasePass> passes;
    QList<EraseItem> files;
};
