// Previews of files found by a fast scan of an NTFS image made by mkntfs and
// ntfs-3g, read by the real scan task and drawn by the real glimpser: what
// the user would see of each, and that a preview reads no more than its limit
// and leaves no file behind.
#include "found/filelistmodel.h"
#include "preview/previewfolder.h"
#include "preview/previewhelper.h"
#include "preview/previewmodel.h"
#include "preview/previewstart.h"
#include "recover/linux/linuxenginecontrol.h"
#include "recover/zelscan.h"
#include "requiretool.h"
#include "taskend.h"

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMediaPlayer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtTest>

#include <unistd.h>

#include <memory>

namespace {

// Bounds the single wait in preview(): the model's first shown item, its finished signal and the
// task's end must all arrive within 60 s, or preview() returns false.
constexpr int PreviewTimeoutMs = 60000;

// Turns the file URL carried by PreviewModel::available into a local path; a URL that is not a
// file URL gives an empty string, so the QImage or QFileInfo that reads it afterwards finds
// nothing.
QString localPath(const QString &url) {
    return QUrl(url).toLocalFile();
}

} // namespace

// All tests share one fast scan of the image: initTestCase fills m_files once, each test builds a
// fresh PreviewModel over that scan through preview(), and cleanup destroys that model again.
class tst_PreviewNtfs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void jpegIsTheOriginalPixelForPixel();
    void documentsGiveAPicture_data();
    void documentsGiveAPicture();
    void videoGivesAFrameAndItsDuration();
    void audioLoadsWithItsDuration_data();
    void audioLoadsWithItsDuration();
    void copyHoldsWhatThePreviewReads_data();
    void copyHoldsWhatThePreviewReads();
    void samePathDifferentPictures();

private:
    // Returns the first entry whose path matches exactly and whose deleted flag equals `deleted`,
    // or null; preview() turns null into false, so a file the scan missed fails the QVERIFY
    // instead of crashing.
    FileDetail *found(const QByteArray &path, bool deleted = false) const;
    // Previews `file` until the model has shown something, finished and its
    // task has ended; false when that takes too long. What was shown: its
    // type and local path.
    bool preview(FileDetail *file, QString &type, QString &path);
    QString original(const QString &name) const { return m_originals + u'/' + name; }

    QTemporaryDir m_dir;
    QString m_image;
    QString m_originals;
    // Filled by the scan through setFiles; the entries are deleted in cleanupTestCase only after
    // the scan itself is gone, because the scan holds this list's address.
    QList<FileDetail *> m_files;
    std::unique_ptr<ZelScan> m_scan;
    std::unique_ptr<PreviewModel> m_model;
};

void tst_PreviewNtfs::initTestCase() {
    QCoreApplication::setOrganizationName(QStringLiteral("zel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_previewntfs"));
    // The image script mounts the new volume with ntfs-3g, which needs effective root and a
    // readable, writable /dev/fuse; without them every test is skipped.
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        QSKIP("needs root and /dev/fuse for the ntfs-3g mount");
    ZEL_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "ffmpeg", "gs", "soffice");
    QVERIFY(m_dir.isValid());
    m_image = m_dir.filePath(QStringLiteral("preview.img"));
    m_originals = m_dir.filePath(QStringLiteral("originals"));
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    // MAKE_PREVIEW_IMAGE is the build-time path of the script that writes the image and keeps the
    // original files; ForwardedChannels lets its output appear in the test log.
    make.start(QStringLiteral(MAKE_PREVIEW_IMAGE), {m_image, m_originals});
    QVERIFY(make.waitForFinished(120000));
    QCOMPARE(make.exitCode(), 0);

    m_scan =
        createScanner(FileSystemNtfs, false, [] { return std::make_unique<LinuxEngineControl>(); });
    QVERIFY(m_scan);
    m_scan->setMode(ZelScan::Fast);
    m_scan->setOperation(ZelScan::OperationScan);
    m_scan->setDevicePath(m_image);
    m_scan->setFiles(&m_files);
    QCOMPARE(runTaskToEnd(*m_scan, 60000, 1), 0);
    // samePathDifferentPictures needs a deleted /report.pdf beside the live one, so a scan that
    // misses it stops the whole case here.
    QVERIFY(found("/report.pdf", true));
}

// No preview leaves a file behind.
void tst_PreviewNtfs::cleanup() {
    // Destroying the model first lets it remove its copies; any test whose preview leaves a file
    // in the preview folder then fails on this empty-list comparison.
    m_model.reset();
    QCOMPARE(QDir(PreviewFolder::path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void tst_PreviewNtfs::cleanupTestCase() {
    // The scan goes before the entries it points to through m_files.
    m_scan.reset();
    qDeleteAll(m_files);
}

FileDetail *tst_PreviewNtfs::found(const QByteArray &path, bool deleted) const {
    for (FileDetail *file : m_files) {
        if (file->path == path && bool(file->deleted) == deleted)
            return file;
    }
    return nullptr;
}

bool tst_PreviewNtfs::preview(FileDetail *file, QString &type, QString &path) {
    if (!file)
        return false;
    // The list item lives only until preview() returns; createModel receives its address.
    const FileListModel item(file);
    m_model.reset(PreviewStart::createModel(&item, m_scan.get(), m_image, nullptr));
    if (!m_model)
        return false;
    // GLIMPSER is the build-time path of the helper that draws previews, run with the default time
    // limit.
    m_model->setHelper(QStringLiteral(GLIMPSER), PreviewHelper::DefaultTimeLimitMs);
    PreviewStart::attach(*m_scan, *m_model, ZelScan::Fast, m_image);
    // Both spies and the TaskEnd exist before start(), so no signal emitted early in the task is
    // missed.
    QSignalSpy available(m_model.get(), &PreviewModel::available);
    QSignalSpy finished(m_model.get(), &PreviewModel::finished);
    TaskEnd end(*m_scan);
    m_scan->start();
    if (!QTest::qWaitFor([&] { return !available.isEmpty() && !finished.isEmpty() && end.count(); },
                         PreviewTimeoutMs))
        return false;
    // The first available signal gives the answer: argument 0 is the type and argument 1 the file
    // URL.
    type = available.first().at(0).toString();
    path = localPath(available.first().at(1).toString());
    // More than one available signal makes this false.
    return available.size() == 1;
}

void tst_PreviewNtfs::jpegIsTheOriginalPixelForPixel() {
    QString type;
    QString path;
    QVERIFY(preview(found("/photo.jpg"), type, path));
    QCOMPARE(type, QStringLiteral("image/jpeg"));
    const QImage shown(path);
    QVERIFY(!shown.isNull());
    // QImage equality compares pixel data, so the preview must decode to exactly the original's
    // pixels.
    QCOMPARE(shown, QImage(original(QStringLiteral("photo.jpg"))));
}

void tst_PreviewNtfs::documentsGiveAPicture_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("pdf") << QByteArray("/report.pdf");
    QTest::newRow("docx") << QByteArray("/letter.docx");
}

void tst_PreviewNtfs::documentsGiveAPicture() {
    QFETCH(QByteArray, path);
    QString type;
    QString picture;
    QVERIFY(preview(found(path), type, picture));
    QCOMPARE(type, QStringLiteral("image"));
    // The picture has to lie in the preview folder, so cleanup's empty-folder check also covers
    // the drawn page.
    QVERIFY(PreviewFolder::holds(picture));
    QCOMPARE(QImage(picture).size(), QSize(600, 800));
}

void tst_PreviewNtfs::videoGivesAFrameAndItsDuration() {
    QString type;
    QString path;
    QVERIFY(preview(found("/clip.mp4"), type, path));
    QCOMPARE(type, QStringLiteral("video/mp4"));
    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    QVideoFrame frame;
    // Only the first valid frame is kept; later frames do not replace it, so the size check
    // applies to the first frame decoded.
    connect(&sink, &QVideoSink::videoFrameChanged, this, [&](const QVideoFrame &next) {
        if (!frame.isValid())
            frame = next;
    });
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    QVERIFY(QTest::qWaitFor([&] { return frame.isValid() && player.duration() > 0; }, 20000));
    QCOMPARE(frame.size(), QSize(320, 240));
    // The duration may differ from 2000 ms by at most 100 ms; on failure the message shows the
    // measured value.
    QVERIFY2(qAbs(player.duration() - 2000) <= 100, qPrintable(QString::number(player.duration())));
    player.stop();
}

void tst_PreviewNtfs::audioLoadsWithItsDuration_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("type");
    QTest::newRow("mp3") << QByteArray("/tone.mp3") << "audio/mpeg";
    QTest::newRow("wav") << QByteArray("/tone.wav") << "audio/x-wav";
}

void tst_PreviewNtfs::audioLoadsWithItsDuration() {
    QFETCH(QByteArray, path);
    QFETCH(QString, type);
    QString shownType;
    QString shown;
    QVERIFY(preview(found(path), shownType, shown));
    QCOMPARE(shownType, type);
    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    player.setSource(QUrl::fromLocalFile(shown));
    // LoadedMedia means the player has read enough to report a duration; the wait allows 20 s.
    QVERIFY(
        QTest::qWaitFor([&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia; }, 20000));
    QVERIFY2(qAbs(player.duration() - 3000) <= 100, qPrintable(QString::number(player.duration())));
}

void tst_PreviewNtfs::copyHoldsWhatThePreviewReads_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("size");
    // 80 MB are more than a preview reads: the copy holds the first 50 MiB.
    QTest::newRow("80 MB video") << QByteArray("/big.mp4") << "video/mp4" << qint64(52428800);
    // An empty file must still give exactly one available signal, with a copy of size 0.
    QTest::newRow("0-byte text") << QByteArray("/empty.txt") << "text/plain" << qint64(0);
}

void tst_PreviewNtfs::copyHoldsWhatThePreviewReads() {
    QFETCH(QByteArray, path);
    QFETCH(QString, type);
    QFETCH(qint64, size);
    QString shownType;
    QString shown;
    QVERIFY(preview(found(path), shownType, shown));
    QCOMPARE(shownType, type);
    QCOMPARE(QFileInfo(shown).size(), size);
    // The model reports completed both for the copy cut at the read limit and for the empty copy.
    QVERIFY(m_model->isCompleted());
}

// A deleted report and the live one that took its name: each shows its own
// page, whichever is previewed first.
void tst_PreviewNtfs::samePathDifferentPictures() {
    // Index 0 is the live report and index 1 the deleted one, following deleted[].
    QImage pictures[2];
    const bool deleted[2] = {false, true};
    for (int i = 0; i < 2; ++i) {
        QString type;
        QString path;
        QVERIFY(preview(found("/report.pdf", deleted[i]), type, path));
        QCOMPARE(type, QStringLiteral("image"));
        pictures[i] = QImage(path);
        QVERIFY(!pictures[i].isNull());
    }
    // Equal pictures would mean that both entries were drawn from the same bytes.
    QVERIFY(pictures[0] != pictures[1]);
}

QTEST_MAIN(tst_PreviewNtfs)
#include "tst_previewntfs.moc"
