// A recovery clicked through in the real window, without root: Home, a disk
// image opened as a drive, an Advanced Scan with the real engine, every found
// file selected and recovered into a temporary folder. The recovered files
// must be the very pictures written into the image.
#include "appdirectory.h"
#include "mainwindow.h"
#include "persistent/zelpersistent.h"
#include "requiretool.h"
#include "windowitems.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlContext>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include <algorithm>

namespace {

constexpr qint64 Sector = 512;

QQuickItem *body(QQuickWindow &window) {
    return WindowItems::find(window.contentItem(), QStringLiteral("body"));
}

// The page shown, once ready.
QQuickItem *page(QQuickWindow &window) {
    QQuickItem *item = body(window);
    if (!item || item->property("opacity").toReal() < 1)
        return nullptr;
    return item->property("item").value<QQuickItem *>();
}

QString scanRecoverPage(const char *name) {
    return QStringLiteral("qrc:/qml/screens/scan-recover/%1.qml").arg(QLatin1String(name));
}

// A picture with detail enough for a real JPEG, in the format `format`.
QByteArray picture(const char *format, int seed) {
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8)
            painter.fillRect(
                x, y, 8, 8, QColor::fromHsv((x + y * seed) % 360, 200, 100 + (x * y + seed) % 155));
    }
    painter.drawText(20, 120, QStringLiteral("zel %1").arg(seed));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray sha256(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class tst_RecoverFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void advancedScanRecoversEveryPicture();
    void simpleScanRecoversDeletedFiles();

private:
    // Writes the image: zeroed space with the files at sector starts; their
    // sha256 values, sorted.
    QStringList makeCarvingImage(const QString &path);
    void recoverEverything(const QString &imagePath, bool simple, const QString &target,
                           int expectedFiles);
    // Waits for the page `url` and returns it.
    QQuickItem *awaitPage(QQuickWindow &window, const QString &url, int timeoutMs = 10000);

    QTemporaryDir m_dir;
};

void tst_RecoverFlow::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    QVERIFY(m_dir.isValid());
    // The window keeps its saved scans in its own folder: a scan saved by a
    // former run would be offered for resumption.
    QFile::remove(AppDirectory::dataPath() + u'/' + QLatin1String(ZelPersistent::FileName));
    // The window starts the engine from its own folder.
    const QString engine = QCoreApplication::applicationDirPath() + QStringLiteral("/QZR.dll");
    QFile::remove(engine);
    QVERIFY(QFile::copy(QStringLiteral(QZR_ENGINE), engine));
}

QStringList tst_RecoverFlow::makeCarvingImage(const QString &path) {
    const QList<QByteArray> files = {picture("JPG", 1), picture("PNG", 2), picture("JPG", 3),
                                     picture("BMP", 4), picture("PNG", 5)};
    QFile image(path);
    if (!image.open(QIODevice::WriteOnly))
        return {};
    QStringList hashes;
    qint64 offset = 64 * Sector;
    for (const QByteArray &file : files) {
        image.seek(offset);
        image.write(file);
        hashes << QString::fromLatin1(sha256(file));
        offset += (file.size() + Sector - 1) / Sector * Sector + 16 * Sector;
    }
    image.resize(offset + 64 * Sector);
    hashes.sort();
    return hashes;
}

QQuickItem *tst_RecoverFlow::awaitPage(QQuickWindow &window, const QString &url, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (WindowItems::bodyPage(window) == url && page(window) &&
            !page(window)->property("previousPage").toString().isEmpty())
            return page(window);
        QTest::qWait(20);
    }
    qWarning("still on %s", qPrintable(WindowItems::bodyPage(window)));
    return nullptr;
}

// Drives the window from Home through a scan of the image file `imagePath`
// and the recovery of every found file into `target`. With `simple` the
// image's volume is chosen and scanned with the Simple Scan; otherwise the
// image as a disk, whose Advanced Scan is chosen already.
void tst_RecoverFlow::recoverEverything(const QString &imagePath, bool simple,
                                        const QString &target, int expectedFiles) {
    MainWindow window;
    window.setTitle(QStringLiteral("TDS"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QObject *manager =
        window.rootContext()->contextProperty(QStringLiteral("zelManager")).value<QObject *>();
    QVERIFY(manager);
    QQuickItem *root = window.contentItem();

    // Home, then the image opened as a drive of its own and selected.
    QVERIFY(WindowItems::click(
        window, WindowItems::find(root, QStringLiteral("screens/scan-recover/select-drive.qml"))));
    QQuickItem *current = awaitPage(window, scanRecoverPage("select-drive"));
    QVERIFY(current);
    QVERIFY(QMetaObject::invokeMethod(current, "openImage",
                                      Q_ARG(QVariant, QUrl::fromLocalFile(imagePath).toString())));
    QTRY_VERIFY_WITH_TIMEOUT(WindowItems::find(root, QStringLiteral("next"))->isEnabled(), 10000);
    if (simple) {
        // The volume follows its disk in the list.
        QObject *drives = window.rootContext()
                              ->contextProperty(QStringLiteral("driveListModel"))
                              .value<QObject *>();
        const int volume = drives->property("lastDrive").toInt() + 1;
        QVERIFY(WindowItems::click(window,
                                   WindowItems::find(root, QStringLiteral("drive%1").arg(volume))));
    }
    QVERIFY(WindowItems::click(window, WindowItems::find(root, QStringLiteral("next"))));

    current = awaitPage(window, scanRecoverPage("scan-mode"));
    QVERIFY(current);
    if (simple) {
        QVERIFY(WindowItems::click(window, WindowItems::find(root, QStringLiteral("mode0"))));
    } else {
        // No file system: the Advanced Scan is chosen already.
        QVERIFY(WindowItems::find(root, QStringLiteral("mode1"))->property("checked").toBool());
        QVERIFY(!WindowItems::find(root, QStringLiteral("mode0"))->isEnabled());
    }
    QSignalSpy finished(manager, SIGNAL(taskFinished(int)));
    QVERIFY(WindowItems::click(window, WindowItems::find(root, QStringLiteral("next"))));

    // The scan runs, ends, and the files follow.
    QVERIFY(awaitPage(window, scanRecoverPage("scanning-drive")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
    QCOMPARE(finished.first().first().toInt(), 0);
    QCOMPARE(page(window)->property("taskState").toString(), QStringLiteral("SUCCESS"));
    current = awaitPage(window, scanRecoverPage("select-files"), 5000);
    QVERIFY(current);
    QObject *views = window.rootContext()
                         ->contextProperty(QStringLiteral("scanListController"))
                         .value<QObject *>();
    if (expectedFiles >= 0)
        QCOMPARE(views->property("foundFiles").toInt(), expectedFiles);
    QVERIFY(WindowItems::click(window, WindowItems::find(root, QStringLiteral("selectAll"))));
    QCOMPARE(views->property("filesSelected").toInt(), views->property("foundFiles").toInt());
    QVERIFY(WindowItems::click(window, WindowItems::find(root, QStringLiteral("next"))));

    // The folder the dialog would give, then RECOVER.
    current = awaitPage(window, scanRecoverPage("select-directory"));
    QVERIFY(current);
    QVERIFY(QMetaObject::invokeMethod(current, "chooseFolder",
                                      Q_ARG(QVariant, QUrl::fromLocalFile(target).toString())));
    QVERIFY(!WindowItems::find(root, QStringLiteral("sameDriveWarning")));
    QVERIFY(WindowItems::click(window, WindowItems::find(root, QStringLiteral("next"))));
    QVERIFY(awaitPage(window, scanRecoverPage("recovering-files")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 120000);
    QCOMPARE(finished.last().first().toInt(), 0);
    QCOMPARE(page(window)->property("taskState").toString(), QStringLiteral("SUCCESS"));
    QVERIFY(WindowItems::find(root, QStringLiteral("openFolder")));
}

// The sha256 of every file below `folder`, by path relative to it.
static QHash<QString, QString> recoveredFiles(const QString &folder) {
    QHash<QString, QString> files;
    QDirIterator found(folder, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext()) {
        QFile file(found.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(file.fileName()),
                         QString::fromLatin1(sha256(file.readAll())));
    }
    return files;
}

void tst_RecoverFlow::advancedScanRecoversEveryPicture() {
    const QString imagePath = m_dir.filePath(QStringLiteral("card.img"));
    const QStringList originals = makeCarvingImage(imagePath);
    QCOMPARE(originals.size(), 5);
    const QString target = m_dir.filePath(QStringLiteral("Recovered #1 ä"));
    QVERIFY(QDir().mkpath(target));
    recoverEverything(imagePath, false, target, int(originals.size()));
    if (QTest::currentTestFailed())
        return;
    QStringList recovered = recoveredFiles(target).values();
    recovered.sort();
    QCOMPARE(recovered, originals);
}

// A Simple Scan of an NTFS volume image brings deleted files back under
// their own paths, with their own bytes.
void tst_RecoverFlow::simpleScanRecoversDeletedFiles() {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        QSKIP("needs root and /dev/fuse for the ntfs-3g mount");
    ZEL_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "python3");
    const QString imagePath = m_dir.filePath(QStringLiteral("ntfs.img"));
    const QString originals = m_dir.filePath(QStringLiteral("deleted"));
    QProcess make;
    make.start(QStringLiteral(NTFS_IMAGE_SCRIPT),
               {imagePath, QStringLiteral("32"), QStringLiteral("--keep"), originals});
    QVERIFY(make.waitForFinished(300000));
    QCOMPARE(make.exitCode(), 0);
    const QString target = m_dir.filePath(QStringLiteral("From NTFS"));
    QVERIFY(QDir().mkpath(target));
    recoverEverything(imagePath, true, target, -1);
    if (QTest::currentTestFailed())
        return;

    const QHash<QString, QString> recovered = recoveredFiles(target);
    const QHash<QString, QString> deleted = recoveredFiles(originals);
    // Files deleted last: their clusters were not written again.
    for (const char *path : {"Pictures/deleted.jpg", "Docs/Reports/gone.docx", "Old/a.txt",
                             "Old/b.jpg", "Docs/small gone.txt"}) {
        const QString wanted = QString::fromUtf8(path);
        QVERIFY2(deleted.contains(wanted), path);
        const auto match =
            std::find_if(recovered.keyBegin(), recovered.keyEnd(),
                         [&](const QString &name) { return name.endsWith(u'/' + wanted); });
        QVERIFY2(match != recovered.keyEnd(), path);
        QCOMPARE(recovered.value(*match), deleted.value(wanted));
    }
}

QTEST_MAIN(tst_RecoverFlow)
#include "tst_recoverflow.moc"
