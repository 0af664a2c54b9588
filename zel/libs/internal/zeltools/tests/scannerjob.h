// Helpers of the fast scanners' tests: running one job of a scanner to its
// end, a device that goes away, and one with an unreadable sector.
#pragma once

#include "fakes/fakedevices.h"
#include "recover/linux/linuxenginecontrol.h"
#include "recover/zelscan.h"
#include "sleuthkit.h"
#include "taskend.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <functional>

namespace scannertest {

inline FileDetail *found(const QList<FileDetail *> &files, const QByteArray &path) {
    for (FileDetail *file : files) {
        if (file->path == path)
            return file;
    }
    return nullptr;
}

// A device platform over the real one whose device goes away for good at the
// first read that touches `vanishAt`: that read and every later open fail.
class VanishingPlatform : public WatchingPlatform {
public:
    qint64 vanishAt = -1;
    std::atomic<bool> gone = false;

    VanishingPlatform() {
        beforeOpen = [this] { return !gone; };
        beforeRead = [this](qint64 offset, qint64 length) {
            if (vanishAt >= offset && vanishAt < offset + length)
                gone = true;
            return !gone;
        };
    }
};

// Runs one fast job of a `Scanner` on `image` to its end: its result code, or
// 1 when it did not end within two minutes. A negative preview limit keeps
// the task's own; `setup` (when set) sees the scanner before it starts.
template <class Scanner>
int runJob(const QString &image, int operation, QList<FileDetail *> &files,
           DevicePlatform &platform = systemDevicePlatform(), const QString &target = {},
           FileDetail *preview = nullptr, qint64 previewLimit = -1,
           const std::function<void(Scanner &)> &setup = nullptr) {
    Scanner scanner(std::make_unique<LinuxEngineControl>(), nullptr, platform);
    if (setup)
        setup(scanner);
    scanner.setMode(ZelScan::Fast);
    scanner.setOperation(operation);
    scanner.setDevicePath(image);
    scanner.setFiles(&files);
    if (!target.isEmpty())
        scanner.setTarget(target);
    scanner.setPreviewFile(preview);
    if (previewLimit >= 0)
        scanner.setPreviewLimit(previewLimit);
    return runTaskToEnd(scanner, 120000, 1);
}

// An image served read-only through FUSE (FAULTYFS_SCRIPT) at
// `mountPoint`/image.bin, whose reads that touch [badStart, badEnd) fail: a
// device with an unreadable sector. Unmounted when it goes.
class FaultyImage {
public:
    FaultyImage(const QString &backing, const QString &mountPoint, qint64 badStart, qint64 badEnd)
        : m_mountPoint(mountPoint) {
        QDir().mkpath(mountPoint);
        m_server.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(FAULTYFS_SCRIPT), backing, mountPoint,
                        QString::number(badStart), QString::number(badEnd)});
        for (int i = 0; i < 200 && !ready(); ++i)
            QThread::msleep(50);
    }
    ~FaultyImage() {
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
        m_server.terminate();
        m_server.waitForFinished(10000);
    }
    FaultyImage(const FaultyImage &) = delete;
    FaultyImage &operator=(const FaultyImage &) = delete;

    QString image() const { return m_mountPoint + QStringLiteral("/image.bin"); }
    bool ready() const { return QFile::exists(image()); }
    // What the server said when it did not start.
    QByteArray errors() { return m_server.readAllStandardError(); }

private:
    QString m_mountPoint;
    QProcess m_server;
};

} // namespace scannertest
