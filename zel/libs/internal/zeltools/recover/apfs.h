// The fast scanner of APFS containers. It reads the checkpoints of the
// container's descriptor area, newest first, and in each the file-system tree
// of every volume; a regular file with data is reported once, as the newest
// checkpoint that describes it has it, and as deleted when only older
// checkpoints still do. A file's data is copied through all the extents of
// its data stream, holes as zeros.
#pragma once

#include "recover/zelscan.h"

#include <apfsformat/apfsformat.h>

#include <QByteArray>

#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

class APFS : public ZelScan {
    Q_OBJECT
    Q_DISABLE_COPY(APFS)

public:
    // Results and per-file statuses of this scanner besides those of ZelScan.
    enum ApfsResult {
        ResultNoContainer = -9, // no APFS container at the device's start
        ResultDataFailed = -10, // a file's data unreadable, the device still there
    };
    static constexpr qint64 ChunkSize = 4 * 1024 * 1024;
    // Larger data streams are damage, or too large to be recovered here.
    static constexpr qint64 MaxFileSize = 0x280000000; // 10 GiB
    // Folder walks give up beyond this many folders.
    static constexpr int MaxPathDepth = 256;

    explicit APFS(std::unique_ptr<EngineControl> engine, QObject *parent = nullptr,
                  DevicePlatform &platform = systemDevicePlatform());
    ~APFS() override;

protected:
    bool loadData() override;
    void scan() override;
    void extract() override;
    int recoverFile(FileDetail *file, QFile &target, int total) override;

private:
    // A piece of a data stream: `length` bytes at byte `logical` of the
    // stream, stored from block `block` on (0: a hole, read as zeros).
    struct Extent {
        quint64 logical = 0;
        quint64 length = 0;
        quint64 block = 0;
    };
    // A regular file with data, as the newest checkpoint describing it has it.
    struct Record {
        QByteArray path;    // "/" between folders, beginning with "/"
        qint64 created = 0; // nanoseconds since 1970
        qint64 modified = 0;
        qint64 accessed = 0;
        qint64 size = 0;
        std::vector<Extent> extents; // in logical order
        bool deleted = false;
    };
    // What one volume's tree holds at one checkpoint.
    struct Tree {
        std::map<quint64, apfs::Inode> inodes;
        std::map<quint64, std::vector<Extent>> extents; // by stream id
    };
    // The records of one tree leaf. Copy-on-write hands a leaf that did not
    // change on to the later transactions: each is read once.
    struct Leaf {
        std::vector<std::pair<quint64, apfs::Inode>> inodes;
        std::vector<std::pair<quint64, Extent>> extents; // by stream id
        void add(const apfs::Entry &entry);
        void addTo(Tree &tree) const;
    };

    bool readBlock(quint64 block, std::vector<uint8_t> &bytes);
    apfs::BlockReader blockReader();
    // Reads the tree of volume `volume` at the checkpoint; its file count in
    // `fileCount`. False when the volume cannot be reached.
    bool readTree(const apfs::Checkpoint &checkpoint, const apfs::ObjectMap &omap, quint64 volume,
                  Tree &tree, quint64 &fileCount);
    // Takes the files of every volume at the checkpoint that no newer one
    // described; with `announce`, reports them, advancing the progress from
    // `progressStart` by at most `share`.
    void takeFiles(const apfs::Checkpoint &checkpoint, bool deleted, bool announce,
                   float progressStart, float share);
    bool makeRecord(const Tree &tree, const apfs::Inode &inode, bool deleted, Record &record);
    bool validExtents(const std::vector<Extent> &extents, qint64 size) const;
    QByteArray folderPath(const Tree &tree, quint64 folder) const;
    void announce(const apfs::RecordKey &key, const Record &record);
    // The record of a found file; the checkpoints are read again when a new
    // scanner recovers files of an earlier scan.
    const Record *recordOf(const FileDetail *file);
    // Copies the first `length` bytes of the record's data to `write` in
    // chunks, adding each chunk's share to the progress; 0, or the failure's
    // status.
    int copyData(const Record &record, const std::function<bool(const QByteArray &)> &write,
                 float share, qint64 length);
    // Fills `count` bytes at byte `offset` of the record's data.
    bool readData(const Record &record, char *buffer, qint64 offset, qint64 count);
    int readFailure() const;

    apfs::ContainerSuperblock m_container;
    std::vector<apfs::Checkpoint> m_checkpoints; // newest first
    std::unordered_map<quint64, Leaf> m_leaves;  // by block, for the job at hand
    std::map<apfs::RecordKey, Record> m_records;
    bool m_recordsTaken = false;
};
