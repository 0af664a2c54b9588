// The preview of one found file.
//
// The scan task copies the file's first downloadLimit() bytes from the device
// into a file of the preview folder and reports each piece (updateData). From
// the content the model decides what can be shown: images, text, audio and
// video straight from that file (audio and video as soon as the first piece
// is there, so that playback starts while the rest arrives), Word, Excel,
// PowerPoint and PDF documents as the picture glimpser draws of their first
// page. Pictures of documents are kept in the pixmap cache under the device
// and the found file's record index, location and size, so that a second
// preview of the same file needs no glimpser, and files that merely share a
// path never show each other's picture.
//
// The preview completes when the limit is reached, when the scan task ends
// (with what arrived: a 0-byte file, a failed read or a failed engine never
// leave it waiting), or at once for files it cannot show. `available` then
// gives what to show (for documents once glimpser has answered: "image", or
// "unsupported" with no path), and `finished` says that no more data is
// wanted.
#pragma once

#include "recover/filedetail.h"
#include "task/taskmodel2.h"
#include "util.h"

#include <QString>

#include <memory>

class PreviewHelper;

class PreviewModel : public TaskModel2 {
    Q_OBJECT
    Q_DISABLE_COPY(PreviewModel)
    Q_PROPERTY(QString fileType READ fileType NOTIFY available)
    Q_PROPERTY(QString category READ category NOTIFY available)
    Q_PROPERTY(QString tempFileUrl READ tempFileUrl CONSTANT)
    Q_PROPERTY(qulonglong maxMediaDuration READ maxMediaDuration CONSTANT)
    Q_PROPERTY(qulonglong maxSizeForUnknownTypes READ maxSizeForUnknownTypes CONSTANT)

public:
    static constexpr qint64 MaxDownload = 52428800; // 50 MiB
    static constexpr qulonglong MaxMediaDuration = 10;
    static constexpr qulonglong MaxSizeForUnknownTypes = 1048576;
    // The pixmap cache of the process, in KB.
    static constexpr int PixmapCacheKb = 51200;

    // `file` is the found-file list's record, which the scan task reads and
    // which must outlive the task's run; the model keeps a copy of its own.
    // `devicePath` is the device the file was found on.
    PreviewModel(FileDetail *file, const QString &devicePath, QObject *parent = nullptr);
    // Ends a running glimpser and removes the preview's files.
    ~PreviewModel() override;

    // The glimpser program and its time limit (tests use their own).
    void setHelper(const QString &program, int timeLimitMs);

    FileDetail *record() const { return m_record; }
    const FileDetail &file() const { return m_file; }
    QString fileType() const { return m_fileType; }
    QString category() const { return m_category; }
    // The copy of the file's data, in the preview folder; empty when the
    // folder cannot be written.
    QString tempFilePath() const { return m_tempPath; }
    QString tempFileUrl() const;
    qulonglong maxMediaDuration() const { return MaxMediaDuration; }
    qulonglong maxSizeForUnknownTypes() const { return MaxSizeForUnknownTypes; }
    qint64 downloadLimit() const { return m_downloadLimit; }
    bool isCompleted() const { return m_completed; }

    // For media whose playing time is known (seconds): at 10 seconds or more,
    // only about 12 seconds' worth of the file is fetched.
    Q_INVOKABLE void limitMediaDuration(int duration);
    Q_INVOKABLE bool isDownloadSizeValid() const { return m_downloadLimit <= MaxDownload; }

    float minimumProgress() const override { return 0; }
    int estimatedTime() const override { return 0; }
    int notRespondingTimeout() const override { return 10; }

public slots:
    // A piece of the file has reached the temporary file.
    void updateData(const QByteArray &data, qint64 size);
    // The scan task's preview run ended with `code`.
    void taskEnded(int code);

signals:
    void available(const QString &fileType, const QString &filePath);
    void finished();

private:
    enum Kind { NoDocument = 0, Word = 1, Excel = 2, PowerPoint = 3, Pdf = 4 };

    // Decides from the first piece; false when the preview ended there.
    bool takeFirstPiece();
    bool showCachedPicture();
    void complete(bool taskFailed);
    Kind documentKind() const;
    void startHelper(Kind kind);
    void onHelperAnswered(const QString &picture);
    void makeAvailable(const QString &fileType, const QString &path);
    QString cacheKey() const;
    qint64 bytesArrived() const;

    FileDetail *const m_record;
    const FileDetail m_file;
    const QString m_devicePath;
    const QString m_name;
    QString m_tempPath;
    QString m_fileType;
    QString m_category;
    qint64 m_downloadLimit;
    bool m_firstPiece = true;
    bool m_completed = false;
    bool m_available = false;
    QStringList m_pictures; // drawn or saved for this preview, removed with it
    QString m_helperProgram;
    int m_helperTimeLimitMs;
    std::unique_ptr<PreviewHelper> m_helper;
    Util m_util;
};
