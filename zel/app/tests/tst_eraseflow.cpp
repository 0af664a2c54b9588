// The erase flow end to end: the pages over the real task manager, drive
// list, erase model and file chooser of a main window, erasing image files,
// loop devices and files of a mounted ext4 image.
#include "mainwindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>

namespace {

// Runs a system tool; whether it succeeded, and its output, trimmed.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return true;
}

} // namespace

// Images, loop devices and mounts for the tests ("fixture"); what it made
// goes away with it.
class Fixture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Fixture() override { release(); }

    Q_INVOKABLE bool isRoot() const { return geteuid() == 0; }

    // An image file of `size` bytes, every byte `fill`.
    Q_INVOKABLE QString image(const QString &name, qint64 size, int fill) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        const QByteArray block(1 << 20, char(fill));
        for (qint64 done = 0; done < size; done += block.size())
            file.write(block.left(int(qMin<qint64>(block.size(), size - done))));
        return path;
    }

    // The loop device that now reads the image; empty without root.
    Q_INVOKABLE QString attach(const QString &image) {
        if (!isRoot())
            return {};
        QString device;
        if (run(QStringLiteral("losetup"), {"-f", "--show", image}, &device))
            m_loops << device;
        return device;
    }

    // A fresh ext4 file system in an image, on a loop device, mounted; its
    // mount point, empty without root.
    Q_INVOKABLE QString mountExt4(const QString &name, qint64 size) {
        const QString path = image(name, size, 0);
        if (!isRoot() || !run(QStringLiteral("mkfs.ext4"), {"-q", "-F", path}))
            return {};
        const QString device = attach(path);
        const QString mountPoint = m_dir.filePath(name + QStringLiteral(".mnt"));
        if (device.isEmpty() || !QDir().mkpath(mountPoint) ||
            ::mount(QFile::encodeName(device).constData(),
                    QFile::encodeName(mountPoint).constData(), "ext4", 0, nullptr) != 0)
            return {};
        m_mounts << mountPoint;
        return mountPoint;
    }

    Q_INVOKABLE bool writeFile(const QString &path, const QString &text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }

    Q_INVOKABLE bool exists(const QString &path) const { return QFileInfo::exists(path); }

    // The SHA-256 of the first `length` bytes (all of them for -1).
    Q_INVOKABLE QString sha256(const QString &path, qint64 length = -1) const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(
            QCryptographicHash::hash(length < 0 ? file.readAll() : file.read(length),
                                     QCryptographicHash::Sha256)
                .toHex());
    }

    // Whether every byte of the file is zero, as cmp against /dev/zero tells.
    Q_INVOKABLE bool onlyZeros(const QString &path) const {
        const QString size = QString::number(QFileInfo(path).size());
        return run(QStringLiteral("cmp"), {"-n", size, path, "/dev/zero"});
    }

    // Whether the file is `hexPattern`'s bytes over and over.
    Q_INVOKABLE bool repeats(const QString &path, const QString &hexPattern) const {
        const QByteArray pattern = QByteArray::fromHex(hexPattern.toLatin1());
        QFile file(path);
        if (pattern.isEmpty() || !file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray content = file.readAll();
        for (qsizetype i = 0; i < content.size(); ++i) {
            if (content[i] != pattern[i % pattern.size()])
                return false;
        }
        return !content.isEmpty();
    }

    Q_INVOKABLE void release() {
        for (const QString &mountPoint : std::as_const(m_mounts))
            ::umount(QFile::encodeName(mountPoint).constData());
        for (const QString &device : std::as_const(m_loops))
            run(QStringLiteral("losetup"), {"-d", device});
        m_mounts.clear();
        m_loops.clear();
    }

private:
    QTemporaryDir m_dir;
    QStringList m_loops;
    QStringList m_mounts;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { QStandardPaths::setTestModeEnabled(true); }

    void qmlEngineAvailable(QQmlEngine *engine) {
        if (!m_window) {
            m_window = std::make_unique<MainWindow>();
            m_window->setSource(QUrl());
        }
        for (const char *name :
             {"mainView", "util", "appPalette", "driveListModel", "testModel",
              "testReportListModel", "zelManager", "scanModel", "scanListController",
              "recoverModel", "eraseModel", "fileTreeModel"})
            engine->rootContext()->setContextProperty(
                QLatin1String(name), m_window->rootContext()->contextProperty(QLatin1String(name)));
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), new Fixture(engine));
    }

    void cleanupTestCase() { m_window.reset(); }

private:
    std::unique_ptr<MainWindow> m_window;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_eraseflow, Setup)

#include "tst_eraseflow.moc"
