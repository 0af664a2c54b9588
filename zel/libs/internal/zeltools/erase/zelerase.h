// The erase task: overwrites a whole disk, one partition (reformatted
// afterwards) or a list of files and folders so that nothing can be recovered.
#pragma once

#include "devices/alignedbuffer.h"
#include "devices/deviceio.h"
#include "erase/erasesystem.h"
#include "erase/randomstream.h"
#include "task/zeltask.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

// One pass: the fill pattern (EraseFill) and whether each block is read back.
struct ErasePass {
    int type = 0;
    bool verify = false;
};

// A file or folder to erase and what became of it.
struct EraseItem {
    QString path;
    // Set when the file was overwritten (or was empty) and for a removed folder.
    bool overwritten = false;
    int status = 0;
    // Never opened: ends as StatusOpenFailed (a saved path that no longer lies
    // on the chosen volume).
    bool refused = false;
};

// How far an erase has come, counting only what reached the device: passes
// done, the next block of the current pass, the current item of a file erase
// and the progress that goes with them.
struct ErasePosition {
    quint8 pass = 0;
    quint64 blockOffset = 0;
    int item = 0;
    float progress = 0.0f;
};

// Runs the pass sequence over the device or the items. The resume position
// (current pass, block offset, current item) advances as the erase goes on and
// is kept when it is stopped, so that it can be saved and given back.
//
// A whole-disk or partition erase of the disk or volume holding the running
// system, of an image file that backs a loop device, or of a partition that
// could not be formatted afterwards as asked, is refused before anything is
// opened for writing; a device that cannot be taken exclusively is reported,
// never forced. A failed write is retried once on the device opened again,
// but only while its path still names the same device (node, size, serial,
// model, medium); a device that went away or was replaced ends the erase,
// and so do several blocks in a row that cannot be written. A file erase does not
// follow symbolic links: a link is removed as a link, and a file reached
// through a link that leads out of a chosen folder is left alone.
class ZelErase : public ZelTask {
    Q_OBJECT

public:
    enum Mode { DiskMode = 0, PartitionMode = 1, FilesMode = 2 };

    enum Result {
        Done = 0,
        OpenFailed = -1,
        WriteFailed = -2,
        FileMissing = -3,
        FileVerifyFailed = -4,
        FormatFailed = -6,
        DeviceVerifyFailed = -7,
        // The partition could not be formatted afterwards with the file
        // system and label asked for: refused before anything was written.
        FormatRefused = -8,
        // The device went away, or its path came to name another device,
        // while it was being erased: nothing more was written to the path.
        DeviceRemoved = -16,
    };

    enum ItemStatus {
        StatusRenameFailed = 1,
        StatusDeleteFailed = 2,
        StatusWriteFailed = 3,
        StatusOpenFailed = 4,
        StatusVerifyFailed = 5,
        StatusMissing = 6,
        StatusErased = 7,
        // Erased and deleted on a copy-on-write file system: the rewrite may
        // have gone to new blocks and left the old content on the disk.
        StatusErasedCopyOnWrite = 8,
    };

    static constexpr quint64 BlockSize = 2 * 1024 * 1024;

    // Saved positions are byte offsets; the erase counts blocks. A byte offset
    // inside a block gives that block, so a resume never skips a byte.
    static quint64 byteOffsetOf(quint64 block) { return block * BlockSize; }
    static quint64 blockAt(quint64 byteOffset) { return byteOffset / BlockSize; }

    explicit ZelErase(QObject *parent = nullptr, DevicePlatform &platform = systemDevicePlatform(),
                      EraseSystem &system = systemEraseSystem());
    ~ZelErase() override;

    // A whole disk (mode 0) or image file.
    void setDevice(const QString &path, quint64 size);
    // A partition (mode 1), reformatted with `fileSystem` and `label`
    // afterwards; left unformatted when `fileSystem` is empty.
    void setDevice(const QString &path, quint64 size, const QString &label,
                   const QString &fileSystem);
    // A current pass beyond the list becomes 0.
    void setPasses(const QList<ErasePass> &passes, quint8 currentPass);
    void setCustomPattern(const QString &text, bool isAscii);
    // Sets mode 2.
    void setItems(const QList<EraseItem> &items, int currentItem);
    void setBlockOffset(quint64 blockOffset);

    Mode mode() const { return m_mode; }
    quint8 currentPass() const { return m_currentPass; }
    quint64 blockOffset() const { return m_blockOffset; }
    int currentItem() const { return m_currentItem; }
    // Read once the task has ended.
    QList<EraseItem> items() const { return m_items; }
    QString customPattern() const { return m_customPattern; }
    // The position as of the last flush of the device, safe to save from any
    // thread while the erase runs: a resume from it may write a block twice
    // but never skips one.
    ErasePosition flushedPosition() const;
    // The items with what became of them as of that flush.
    QList<EraseItem> flushedItems() const;
    // How long written blocks may wait in the drive's cache before a flush
    // makes them durable (and the flushed position moves on); 10 s by default.
    void setFlushInterval(std::chrono::milliseconds interval) { m_flushInterval = interval; }

signals:
    // `pass` counts from 1.
    void passStarted(int pass, int totalPasses);
    // `item` counts from 1.
    void itemStarted(int item, int totalItems);

protected:
    int runTask() override;

private:
    // A pass or file left unfinished because the task stopped.
    static constexpr int Interrupted = 1;

    int eraseDisk();
    int writePass(const ErasePass &pass, quint64 &done, bool &complete);
    bool endsErase(int outcome);
    int refusal();
    bool unmountVolumes();
    bool openAndLock();
    bool lockDevice();
    int writeDeviceBlock(quint32 length, quint64 offset, bool verify);
    int reopenSameDevice();
    bool isStartDevice(DeviceIO &device);
    int flushWritten(DeviceIO &device);
    bool flushDue() const;
    void publishPosition(quint8 pass, quint64 blockOffset, int item);
    void publishItem(int index);
    void reportDeviceProgress(quint64 done);
    bool verifyReadWrite(DeviceIO &device, const unsigned char *written, quint32 length,
                         qint64 offset);

    int eraseFiles();
    int eraseItem(EraseItem &item);
    bool leavesChosenFolders(const QString &path) const;
    int applyErasePatternOnFile(const QString &path);
    int writeFile(const QString &path, int type, bool verify);
    void deleteFile(EraseItem &item);
    void removeDirectories();
    QString randomName(qsizetype length);
    int formatPartition();

    void fill(int type);

    DevicePlatform &m_platform;
    EraseSystem &m_system;
    DeviceIO m_device;
    // What the device was when the erase opened it; unknown when it could
    // not be asked.
    std::optional<DeviceIdentity> m_identity;
    int m_failedBlocks = 0;
    Mode m_mode = DiskMode;
    QString m_devicePath;
    quint64 m_deviceSize = 0;
    QList<ErasePass> m_passes;
    QString m_customPattern;
    QByteArray m_customBytes;
    quint64 m_blockOffset = 0;
    quint8 m_currentPass = 0;
    QList<EraseItem> m_items;
    int m_currentItem = 0;
    QString m_fileSystem;
    QString m_volumeLabel;
    std::unique_ptr<AlignedBuffer> m_buffer;
    RandomStream m_random;
    std::chrono::milliseconds m_flushInterval = std::chrono::seconds(10);
    std::chrono::steady_clock::time_point m_lastFlush;
    mutable std::mutex m_flushedMutex;
    ErasePosition m_flushed;
    QList<EraseItem> m_flushedItems;
};
