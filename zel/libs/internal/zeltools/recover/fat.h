// The fast scanner of FAT16 and FAT32 volumes. It reads the boot sector and
// the allocation table, walks the folder tree from the root, deleted folders
// included, and reports every file entry, deleted or not, with its folder
// path, its long name when the pieces before it belong to it, and for deleted
// files the share of their clusters still free. It copies a file's data out
// through its cluster chain, or for a deleted file (whose chain was freed)
// from its first cluster on, for recovery and preview.
#pragma once

#include "recover/zelscan.h"

#include <fatformat/fatformat.h>

#include <QByteArray>
#include <QHash>
#include <QList>

#include <functional>
#include <vector>

class FAT : public ZelScan {
    Q_OBJECT
    Q_DISABLE_COPY(FAT)

public:
    // Results of this scanner besides those of ZelScan. The first is also the
    // status of a file written in full whose unreadable clusters are zeros.
    enum FatResult {
        ResultDataFailed = FileReadErrors,    // some data unreadable, the volume still there
        ResultNothingRead = ResultDeviceGone, // scan: not one folder could be read
    };
    static constexpr qint64 ChunkSize = 4 * 1024 * 1024;
    // Folders deeper than this are not walked.
    static constexpr int MaxDepth = 128;
    // A folder holds at most 65,536 entries.
    static constexpr qint64 MaxFolderSize = 65536 * qint64(fat::EntrySize);

    explicit FAT(std::unique_ptr<EngineControl> engine, QObject *parent = nullptr,
                 DevicePlatform &platform = systemDevicePlatform());
    ~FAT() override;

protected:
    bool loadData() override;
    void scan() override;
    void extract() override;
    int recoverFile(FileDetail *file, QFile &target, int total) override;

private:
    // A folder to walk; cluster 0 is the fixed root folder of FAT16.
    struct Folder {
        QByteArray path; // "" for the root, else "/a/b"
        quint32 cluster = 0;
        bool deleted = false;
        int depth = 0;
    };

    bool read(qint64 offset, qint64 size, void *into);
    bool readFolder(const Folder &folder, QByteArray &bytes);
    // Appends the clusters of a live folder's chain, each cluster read once
    // in the whole scan.
    bool readFolderChain(quint32 first, QByteArray &bytes);
    void walkEntries(const Folder &folder, const QByteArray &bytes);
    // The first cluster of a deleted entry whose high word may be lost.
    quint32 guessFileCluster(const fat::DirEntry &entry, quint32 folderCluster, quint32 previous);
    // The cluster of a deleted folder: one whose "." names it and whose FAT
    // entry is free; 0 when there is none.
    quint32 deletedFolderCluster(const fat::DirEntry &entry);
    bool holdsDeletedFolder(quint32 cluster);
    void report(const Folder &folder, const fat::DirEntry &entry, quint32 cluster,
                const QByteArray &name, const qint64 times[3]);
    int integrity(quint32 first, quint64 size, bool deleted) const;
    bool visit(quint32 cluster);
    qint64 msecsOf(const fat::DosTime &time);
    bool entryTimes(const fat::DirEntry &entry, qint64 times[3]);

    // The clusters holding a file's data, in order; `complete` is false when
    // they cover less than its size.
    std::vector<fat::Extent> dataExtents(const FileDetail &file, bool &complete) const;
    // Copies the first `length` bytes of a file's data to `write` in chunks,
    // adding each chunk's share to the progress: 0, ResultDataFailed when
    // some clusters could not be read (written as zeros), FileNotWritten or
    // FileSourceGone.
    int copyData(const FileDetail &file, const std::function<bool(const QByteArray &)> &write,
                 float share, qint64 length);
    // Reads `count` clusters from `first` into `into`; clusters that cannot
    // be read become zeros. False when one could not be read.
    bool readClusters(quint32 first, quint32 count, char *into);

    fat::BootSector m_boot;
    std::vector<uint8_t> m_table;
    std::vector<bool> m_visited; // clusters of folders read in this scan
    QList<Folder> m_pending;
    int m_foldersRead = 0;
    QHash<qint64, qint64> m_zoneOffsets; // hour (Julian day × 24 + hour) -> ms east of UTC
};
