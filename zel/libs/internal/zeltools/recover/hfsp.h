// The fast scanner of HFS+ and HFSX volumes. It reads the volume header and
// walks the leaf nodes of the catalogue B-tree once, through the catalogue's
// extents (those beyond the first eight from the extents-overflow file),
// keeping the folders by their id and reporting every file the catalogue
// lists with its folder path. It copies a file's data for recovery and
// preview through the extents of its catalogue record, completed from the
// extents-overflow file.
#pragma once

#include "recover/zelscan.h"

#include <hfsformat/hfsformat.h>

#include <QByteArray>
#include <QHash>

#include <memory>

class HFSP : public ZelScan {
    Q_OBJECT
    Q_DISABLE_COPY(HFSP)

public:
    // Results and per-file statuses of this scanner besides those of ZelScan.
    enum HfspResult {
        ResultCatalogIncomplete = -9, // scan: the leaf chain broke off; the files before it listed
        ResultDataFailed = -10,       // a file's record or data unreadable, the volume still there
    };
    static constexpr qint64 ChunkSize = 4 * 1024 * 1024;
    // Catalogue nodes are read through a window of this size.
    static constexpr qint64 WindowSize = 1024 * 1024;

    explicit HFSP(std::unique_ptr<EngineControl> engine, QObject *parent = nullptr,
                  DevicePlatform &platform = systemDevicePlatform());
    ~HFSP() override;

protected:
    bool loadData() override;
    void scan() override;
    void extract() override;
    int recoverFile(FileDetail *file, QFile &target, int total) override;

private:
    struct Folder {
        quint32 parent = 0;
        QByteArray name;
    };
    // A file record met in the walk, reported once every folder is known.
    struct Entry {
        quint32 parent = 0;
        QByteArray name;
        FileDetail *file = nullptr;
    };

    // The volume's bytes, catalogue reads through the window.
    bool readVolume(qint64 offset, uint8_t *buffer, std::size_t length);
    void collect(const hfs::CatalogRecord &record, qint64 location, QList<Entry> &entries);
    QByteArray folderPath(quint32 id);
    FileDetail *makeFileDetail(const hfs::CatalogRecord &record, qint64 location) const;
    // The data fork of a found file, from its catalogue record; 0 or a status.
    int loadFork(const FileDetail *file, hfs::Fork &fork);
    // Copies the first `length` bytes of the fork's data to `write` in
    // chunks, adding each chunk's share to the progress; 0, or the failure's
    // status.
    int copyData(const hfs::Fork &fork, const std::function<bool(const QByteArray &)> &write,
                 float share, qint64 length);
    int readFailure() const;

    std::unique_ptr<hfs::Volume> m_volume;
    QByteArray m_window;
    qint64 m_windowStart = 0;
    qint64 m_windowLength = 0;  // 0: empty
    qint64 m_failedWindow = -1; // a window that could not be read whole
    QHash<quint32, Folder> m_folders;
    QHash<quint32, QByteArray> m_folderPaths; // ending in "/"
};
