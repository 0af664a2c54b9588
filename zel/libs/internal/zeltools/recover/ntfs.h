// The fast scanner of NTFS volumes. It reads the boot sector, the Master File
// Table and the cluster bitmap through DeviceIO and reports every file record
// outside the system files, deleted or not, with its folder path, its share
// of clusters reused since (for deleted files) and, for Recycle Bin files,
// the path they had before. It copies a file's data out through its data runs
// for recovery and preview.
#pragma once

#include "recover/zelscan.h"

#include <ntfsformat/ntfsformat.h>

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

class NTFS : public ZelScan {
    Q_OBJECT
    Q_DISABLE_COPY(NTFS)

public:
    // Results and per-file statuses of this scanner besides those of ZelScan.
    // Two share a value with ZelScan's results: both of each pair are shown
    // as an unknown error, and a status is never taken for a result.
    enum NtfsResult {
        ResultIndexInvalid = ResultUnknownOperation, // a record number beyond the $MFT
        ResultRecordFailed = -9,                 // $Bitmap (scan) or a record (recovery) unreadable
        ResultDataFailed = -10,                  // a file's data unreadable, the volume still there
        ResultNothingToWrite = ResultDeviceGone, // status: a non-resident file of size 0
    };
    static constexpr qint64 CacheSize = 4 * 1024 * 1024;
    // Records 0 to 29 belong to the file system.
    static constexpr quint64 FirstUserRecord = 30;
    // Parent walks give up beyond this many folders.
    static constexpr int MaxPathDepth = 256;

    explicit NTFS(std::unique_ptr<EngineControl> engine, QObject *parent = nullptr,
                  DevicePlatform &platform = systemDevicePlatform());
    ~NTFS() override;

protected:
    bool loadData() override;
    void scan() override;
    void extract() override;
    int recoverFile(FileDetail *file, QFile &target, int total) override;

private:
    using Runs = std::vector<ntfs::Run>;

    // What the scanner keeps of one file record.
    struct NtfsRecordInfo {
        QByteArray path;         // the folder path, beginning and ending with "/"
        QByteArray originalPath; // a "$I" record's former path
        QString name;
        qint64 created = 0; // FILETIME values
        qint64 modified = 0;
        qint64 accessed = 0;
        qint64 size = 0;
        qint64 validSize = 0; // bytes beyond it read as zeros
        quint64 index = 0;
        quint64 parentIndex = 0;
        QByteArray residentData;
        bool resident = false;
        quint8 usedPercent = 0;
        bool isDirectory = false;
        bool isDeleted = false;
    };

    // A window of a stream's data (the $MFT or $Bitmap), `CacheSize` bytes
    // from a multiple of `CacheSize`.
    struct Cache {
        QByteArray data;
        qint64 start = 0;
        qint64 length = 0; // 0: empty
        bool holds(qint64 offset, qint64 count) const {
            return length > 0 && offset >= start && offset + count <= start + length;
        }
    };

    bool loadBootSector();
    bool loadMft();
    bool loadRecord(quint64 index);
    bool loadRecordDirectly(quint64 index);
    // Reads record `index` alone through the $MFT runs.
    bool readRecord(quint64 index, QByteArray &bytes);
    // The record's bytes: from the $MFT cache when it holds them, else read alone.
    bool recordBytes(quint64 index, QByteArray &bytes);
    // Parses one record into `info` and its data runs into `runs`; false
    // when it is malformed or a run leaves the volume.
    bool parseRecord(const char *bytes, quint64 index, NtfsRecordInfo &info, Runs &runs);
    bool addExtensions(quint64 index, ntfs::FileRecord &record);
    bool runsInsideVolume(const Runs &runs) const;
    bool fillCache(Cache &cache, const Runs &runs, qint64 streamSize, qint64 offset);
    // Copies `count` bytes from `offset` of a stream into `buffer`: sparse
    // runs and bytes at or beyond `validSize` as zeros. Returns the bytes
    // copied; fewer than `count` when a read fails or the runs end.
    qint64 readRuns(const Runs &runs, qint64 validSize, char *buffer, qint64 offset, qint64 count);
    int checkUsedClusters(const Runs &runs);
    QByteArray fullPath(quint64 parentIndex);
    FileDetail *makeFileDetail() const;
    // True when `file` lies in the Recycle Bin and its former path is known.
    bool applyRecyclePath(FileDetail *file) const;
    // Copies the first `length` bytes of the current record's data to
    // `write` in chunks, adding each chunk's share to the progress; 0, or the
    // read failure's result.
    int copyData(const std::function<bool(const QByteArray &)> &write, float share, qint64 length);
    int readFailure() const;

    ntfs::BootSector m_boot;
    Runs m_mftRuns;
    qint64 m_mftSize = 0;
    Cache m_mftCache;
    bool m_mftReadFailed = false;
    qint64 m_failedWindow = -1; // the start of a window that could not be read whole
    NtfsRecordInfo m_current;
    Runs m_currentRuns;
    Runs m_bitmapRuns;
    qint64 m_bitmapSize = 0;
    Cache m_bitmapCache;
    // Recycle Bin: identifier (the name after "$I"/"$R") -> former path.
    QHash<QByteArray, QByteArray> m_recycle;
    // Found files in the Recycle Bin still waiting for their "$I" companion.
    QList<FileDetail *> m_inRecycleBin;
    // Folder record -> its path, ending in "/", for the walks of a scan.
    QHash<quint64, QByteArray> m_folderPaths;
};
