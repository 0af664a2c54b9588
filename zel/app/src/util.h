// Formatting, file-type, path and settings helpers for the QML pages
// (context property "util"). Stateless: every answer comes from its
// arguments, the application settings or the device list.
#pragma once

#include "devices/diskrecord.h"
#include "devices/driveinfo.h"

#include <QDateTime>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QVariant>

class SmartPlatform;

class Util : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(Util)

public:
    enum TimeFormat { EstimationFormat = 0, ElapsedTimeFormat = 1, RemainingTimeFormat = 2 };
    Q_ENUM(TimeFormat)

    // Previews go up to this size; larger files are not read as text.
    static constexpr qint64 MaxTextContentSize = 1048576;

    explicit Util(QObject *parent = nullptr);
    // S.M.A.R.T. read through `platform` (tests give a fake drive).
    Util(SmartPlatform &platform, QObject *parent);

    Q_INVOKABLE QString formatFileSize(qulonglong size) const { return fileSizeText(size); }
    static QString fileSizeText(qulonglong size);
    Q_INVOKABLE QString formatFileDate(const QDateTime &dateTime) const;
    Q_INVOKABLE QString formatResumeDate(const QDateTime &dateTime) const;
    Q_INVOKABLE QString formatDriveName(DriveInfo *drive) const { return driveName(drive); }
    // A volume as "(<name>) <label>", a disk by its model; empty for none.
    static QString driveName(const DriveInfo *drive);
    // The MIME type's top-level part ("image", "video", "text", ...).
    Q_INVOKABLE QString getFileType(const QString &filePath) const;
    // The full MIME type name, from the name and the content.
    Q_INVOKABLE QString getFileType(QIODevice *device, const QString &fileName) const;
    Q_INVOKABLE QString formatSeconds(int seconds) const;
    Q_INVOKABLE QString formatTime(int seconds, TimeFormat type = EstimationFormat) const;
    Q_INVOKABLE QString applicationPath() const;
    Q_INVOKABLE QString applicationTempPath() const;
    Q_INVOKABLE void deleteTempFolders() const;
    // A fraction (1.0 = 100 %) as a whole percentage.
    Q_INVOKABLE QString roundProgress(float value) const;
    // The progress within the current pass of the running erase.
    Q_INVOKABLE QString partialProgress(float progress, int total) const;
    Q_INVOKABLE QString capitalize(const QString &text) const { return capitalized(text); }
    static QString capitalized(const QString &text);
    // Whether `path` lies on the file system or a disk of the program or
    // data folder.
    Q_INVOKABLE bool isApplicationRootPath(const QString &path) const;
    Q_INVOKABLE bool isSmartPluginEnabled(int) const { return true; }
    Q_INVOKABLE bool isSmartPassed(DriveInfo *drive) const;
    bool isSmartPassed(const DiskRecord &disk) const;
    Q_INVOKABLE int indexOfDiskForVolumeIndex(int volIndex) const;
    Q_INVOKABLE QString formatItemsNumber(qulonglong number) const;
    Q_INVOKABLE QString extractPath(const QString &url) const;
    Q_INVOKABLE QDateTime dateTimeSinceEpoc(qlonglong ms) const;
    Q_INVOKABLE bool supportContent(const QString &mimeType) const;
    Q_INVOKABLE bool handleAsTextContent(const QString &fileName, qlonglong size) const;
    Q_INVOKABLE bool isWordFile(const QString &mimeType) const;
    Q_INVOKABLE bool isExcelFile(const QString &mimeType) const;
    Q_INVOKABLE bool isPowerPointFile(const QString &mimeType) const;
    Q_INVOKABLE bool isPdfFile(const QString &mimeType) const;
    // What the system's network monitor says; false without one.
    Q_INVOKABLE bool isInternetConnected() const;
    Q_INVOKABLE QVariant settingsGetValue(const QString &key,
                                          const QVariant &defaultValue = QVariant()) const;
    Q_INVOKABLE void settingsSetValue(const QString &key, const QVariant &val) const;

private:
    SmartPlatform &m_smart;
};
