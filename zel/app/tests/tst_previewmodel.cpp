// PreviewModel fed by hand as the scan task would feed it: what it decides
// from the first piece, how it completes when the task ends, how it reads a
// stand-in glimpser's answers, and what its pixmap cache tells apart.
#include "found/filelistmodel.h"
#include "preview/previewfolder.h"
#include "preview/previewmodel.h"
#include "preview/previewstart.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmapCache>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

namespace {

// location is 4096 times index, so the default index 7 gives 28672, the value the cache rows treat
// as the same record.
FileDetail fileNamed(const QByteArray &path, quint64 size, quint64 index = 7) {
    FileDetail file;
    file.path = path;
    file.size = size;
    file.index = index;
    file.location = 4096 * index;
    return file;
}

// True only when the file opened and every byte was written; Append mode lets successive calls
// grow the copy piece by piece.
bool append(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// The available signal carries a URL string; an empty one gives an empty local path, meaning no
// copy is shown.
QString localPath(const QVariant &url) {
    return QUrl(url.toString()).toLocalFile();
}

// The first bytes of files of a few kinds.
const QByteArray Pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";
// Neither text nor pdf content is shown from the first piece alone; both wait for more data or the
// end of the task.
const QByteArray Text = "Plain words of a note.\n";

} // namespace

class tst_PreviewModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void firstPieceDecides_data();
    void firstPieceDecides();
    void completesWhenTheTaskEnds_data();
    void completesWhenTheTaskEnds();
    void completesAtTheDownloadLimit();
    void limitMediaDuration_data();
    void limitMediaDuration();
    void helperAnswers_data();
    void helperAnswers();
    void cacheTellsRecordsApart_data();
    void cacheTellsRecordsApart();
    void startRefusesFoldersAndLargeFiles_data();
    void startRefusesFoldersAndLargeFiles();

private:
    // A model over `file` whose stand-in glimpser answers as `mode` says.
    std::unique_ptr<PreviewModel> model(FileDetail &file, const QByteArray &mode,
                                        const QString &device = QStringLiteral("/dev/sdz1"));
    // Reads the FAKE_RUNS file, where the helper program adds one line per run; a missing file
    // counts as zero runs.
    int helperRuns() const;
    // Hidden and system entries are listed too, so a dotfile left in the preview folder still
    // shows.
    QStringList folderEntries() const;

    QTemporaryDir m_dir;
    QString m_picture; // what the stand-in glimpser "draws"
    // Path of the runs log; removed after each test so counts start at zero.
    QString m_runs;
};

// The preview folder must exist with owner-only permissions, 0700, before any model is made; the
// helper program finds the picture and the runs log through the environment variables set here.
void tst_PreviewModel::initTestCase() {
    QCoreApplication::setOrganizationName(QStringLiteral("zel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_previewmodel"));
    QVERIFY(m_dir.isValid());
    QVERIFY(!PreviewFolder::path().isEmpty());
    struct stat folder = {};
    QCOMPARE(stat(QFile::encodeName(PreviewFolder::path()).constData(), &folder), 0);
    QCOMPARE(folder.st_mode & 07777, mode_t(0700));
    m_picture = m_dir.filePath(QStringLiteral("drawn.png"));
    QImage drawn(60, 80, QImage::Format_RGB32);
    drawn.fill(Qt::darkCyan);
    QVERIFY(drawn.save(m_picture));
    m_runs = m_dir.filePath(QStringLiteral("runs"));
    qputenv("FAKE_PICTURE", QFile::encodeName(m_picture));
    qputenv("FAKE_RUNS", QFile::encodeName(m_runs));
}

// Every preview's files go with its model, and nothing outside the preview
// folder is touched.
void tst_PreviewModel::cleanup() {
    // Every model must have removed its files from the preview folder by the end of each test, and
    // the picture outside it must still be there.
    QCOMPARE(folderEntries(), QStringList());
    QVERIFY(QFileInfo::exists(m_picture));
    QFile::remove(m_runs);
    // Clearing the pixmap cache keeps one row's drawn preview from serving the next row.
    QPixmapCache::clear();
}

// FAKE_MODE is set before the model exists, so the helper process it starts inherits the mode for
// this test.
std::unique_ptr<PreviewModel> tst_PreviewModel::model(FileDetail &file, const QByteArray &mode,
                                                      const QString &device) {
    qputenv("FAKE_MODE", mode);
    auto preview = std::make_unique<PreviewModel>(&file, device);
    preview->setHelper(QStringLiteral(FAKE_GLIMPSER), 1500);
    return preview;
}

int tst_PreviewModel::helperRuns() const {
    QFile runs(m_runs);
    return runs.open(QIODevice::ReadOnly) ? int(runs.readAll().count('\n')) : 0;
}

QStringList tst_PreviewModel::folderEntries() const {
    return QDir(PreviewFolder::path())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

void tst_PreviewModel::firstPieceDecides_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("content");
    // A program or archive is complete from its first piece; audio is available but keeps
    // receiving; text and pdf stay unavailable.
    QTest::addColumn<QString>("fileType"); // empty: nothing available yet
    QTest::addColumn<bool>("completed");

    QTest::newRow("program: shown at once, no more data")
        << QByteArray("C:\\Tools\\setup.exe") << QByteArray("MZ\x90\0\x03\0\0\0", 8)
        << "application/x-ms-dos-executable" << true;
    QTest::newRow("archive: shown at once")
        << QByteArray("/backup/old.zip") << QByteArray("PK\x03\x04\x14\0\0\0", 8)
        << "application/zip" << true;
    QTest::newRow("audio: plays while the rest arrives")
        << QByteArray("/Music/song.mp3") << QByteArray("ID3\x03\0\0\0\0\0\0", 10) << "audio/mpeg"
        << false;
    QTest::newRow("text: waits for its data")
        << QByteArray("/Docs/notes.txt") << Text << QString() << false;
    QTest::newRow("pdf: waits for its data")
        << QByteArray("/Docs/a.pdf") << Pdf << QString() << false;
}

// No row may run the helper program: the first piece alone never needs it.
void tst_PreviewModel::firstPieceDecides() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, content);
    QFETCH(QString, fileType);
    QFETCH(bool, completed);
    FileDetail file = fileNamed(path, 100000);
    const auto preview = model(file, "unavailable");
    QSignalSpy available(preview.get(), &PreviewModel::available);
    QSignalSpy finished(preview.get(), &PreviewModel::finished);
    // The model records its copy's path in settings when it is created, before any data arrives.
    QCOMPARE(QSettings().value(Settings::PreviewFile).toString(), preview->tempFilePath());
    QVERIFY(append(preview->tempFilePath(), content));

    // An empty update with 0 stands for a piece of data having been written to the copy.
    preview->updateData({}, 0);
    QCOMPARE(available.size(), fileType.isEmpty() ? 0 : 1);
    if (!fileType.isEmpty()) {
        QCOMPARE(available.at(0).at(0).toString(), fileType);
        QCOMPARE(localPath(available.at(0).at(1)), preview->tempFilePath());
    }
    QCOMPARE(preview->isCompleted(), completed);
    QCOMPARE(finished.size(), completed ? 1 : 0);
    QCOMPARE(helperRuns(), 0);
}

void tst_PreviewModel::completesWhenTheTaskEnds_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QByteArray>("arrived");
    QTest::addColumn<bool>("pieceReported");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<bool>("showsTheCopy");

    QTest::newRow("0-byte file, piece reported")
        << QByteArray("/empty.txt") << quint64(0) << QByteArray() << true << 0 << "text/plain"
        << true;
    QTest::newRow("0-byte file, no piece reported")
        << QByteArray("/empty.txt") << quint64(0) << QByteArray() << false << 0 << "text/plain"
        << true;
    QTest::newRow("read failed before any data")
        << QByteArray("/notes.txt") << quint64(5000) << QByteArray() << false << -3 << "unsupported"
        << false;
    QTest::newRow("read failed after some data")
        << QByteArray("/notes.txt") << quint64(5000) << Text << true << -3 << "text/plain" << true;
    QTest::newRow("stopped with what arrived")
        << QByteArray("/notes.txt") << quint64(5000) << Text << true << -17 << "text/plain" << true;
    QTest::newRow("engine failed on a pdf") << QByteArray("/a.pdf") << quint64(5000) << QByteArray()
                                            << false << -1 << "unsupported" << false;
}

// Whatever way the task ends, the preview ends too: available once, finished.
void tst_PreviewModel::completesWhenTheTaskEnds() {
    QFETCH(QByteArray, path);
    QFETCH(quint64, size);
    QFETCH(QByteArray, arrived);
    QFETCH(bool, pieceReported);
    QFETCH(int, code);
    QFETCH(QString, fileType);
    QFETCH(bool, showsTheCopy);
    FileDetail file = fileNamed(path, size);
    const auto preview = model(file, "unavailable");
    QSignalSpy available(preview.get(), &PreviewModel::available);
    QSignalSpy finished(preview.get(), &PreviewModel::finished);
    QVERIFY(append(preview->tempFilePath(), arrived));
    if (pieceReported)
        preview->updateData({}, 0);
    preview->taskEnded(code);

    QVERIFY(preview->isCompleted());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(available.size(), 1);
    QCOMPARE(available.at(0).at(0).toString(), fileType);
    QCOMPARE(localPath(available.at(0).at(1)), showsTheCopy ? preview->tempFilePath() : QString());
    QCOMPARE(helperRuns(), 0);
    // A second end of task must not emit finished again.
    preview->taskEnded(code);
    QCOMPARE(finished.size(), 1);
}

// Completion comes from the copy reaching the file's size: 9999 of 10000 bytes is not enough, and
// one more byte finishes it without any taskEnded.
void tst_PreviewModel::completesAtTheDownloadLimit() {
    FileDetail file = fileNamed("/Docs/long.txt", 10000);
    const auto preview = model(file, "unavailable");
    QSignalSpy available(preview.get(), &PreviewModel::available);
    QSignalSpy finished(preview.get(), &PreviewModel::finished);
    QVERIFY(append(preview->tempFilePath(), QByteArray(9999, 'a')));
    preview->updateData({}, 0);
    QCOMPARE(finished.size(), 0);
    QVERIFY(append(preview->tempFilePath(), "b"));
    preview->updateData({}, 0);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(available.size(), 1);
    QCOMPARE(available.at(0).at(0).toString(), QStringLiteral("text/plain"));
}

// The limit is 12 seconds' worth of the file: 10,000,000 bytes over 100 s gives 10,000,000 x 12 /
// 100 = 1,200,000; a 5 s clip would need 24,000,000, capped at its size; no duration gives
// 52428800, 50 MiB.
void tst_PreviewModel::limitMediaDuration_data() {
    QTest::addColumn<quint64>("size");
    QTest::addColumn<int>("duration");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("valid");
    QTest::newRow("80 MB, no duration") << quint64(80000000) << 0 << qint64(52428800) << true;
    QTest::newRow("short clip: unchanged") << quint64(10000000) << 5 << qint64(10000000) << true;
    QTest::newRow("100 s: 12 s worth") << quint64(10000000) << 100 << qint64(1200000) << true;
    // 80,000,000 x 12 / 10 = 96,000,000 is more than 50 MiB, so the size is reported invalid.
    QTest::newRow("10 s of 80 MB: more than 50 MiB")
        << quint64(80000000) << 10 << qint64(96000000) << false;
}

void tst_PreviewModel::limitMediaDuration() {
    QFETCH(quint64, size);
    QFETCH(int, duration);
    QFETCH(qint64, limit);
    QFETCH(bool, valid);
    FileDetail file = fileNamed("/Videos/clip.mp4", size);
    const auto preview = model(file, "unavailable");
    preview->limitMediaDuration(duration);
    QCOMPARE(preview->downloadLimit(), limit);
    QCOMPARE(preview->isDownloadSizeValid(), valid);
}

void tst_PreviewModel::helperAnswers_data() {
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QString>("fileType");
    // Rows with true are modes in which the helper leaves a file the model must not delete because
    // the answer did not name it exactly.
    QTest::addColumn<bool>("strayLeft"); // a file the answer did not name exactly
    QTest::newRow("picture") << QByteArray("picture") << "image" << false;
    QTest::newRow("PREVIEW_UNAVAILABLE") << QByteArray("unavailable") << "unsupported" << false;
    QTest::newRow("crash after drawing") << QByteArray("crash") << "unsupported" << false;
    QTest::newRow("exit code 2 after drawing") << QByteArray("failure") << "unsupported" << false;
    QTest::newRow("time limit") << QByteArray("hang") << "unsupported" << false;
    QTest::newRow("path outside the preview folder")
        << QByteArray("outside") << "unsupported" << false;
    QTest::newRow("link planted in the preview folder")
        << QByteArray("link") << "unsupported" << true;
    QTest::newRow("path with a line end") << QByteArray("line") << "unsupported" << true;
    QTest::newRow("relative path") << QByteArray("relative") << "unsupported" << true;
    QTest::newRow("path through \"..\"") << QByteArray("dotdot") << "unsupported" << true;
}

// Only a picture glimpser drew inside the preview folder is shown, and only
// it is removed with the preview: a link or a path elsewhere is neither
// loaded nor removed, whatever glimpser says.
void tst_PreviewModel::helperAnswers() {
    QFETCH(QByteArray, mode);
    QFETCH(QString, fileType);
    QFETCH(bool, strayLeft);
    FileDetail file = fileNamed("/Docs/report.pdf", quint64(Pdf.size()));
    auto preview = model(file, mode);
    QSignalSpy available(preview.get(), &PreviewModel::available);
    QVERIFY(append(preview->tempFilePath(), Pdf));
    preview->updateData({}, 0);
    QVERIFY(QTest::qWaitFor([&] { return available.size() > 0; }, 10000));
    QCOMPARE(helperRuns(), 1);
    QCOMPARE(available.size(), 1);
    QCOMPARE(available.at(0).at(0).toString(), fileType);
    QCOMPARE(preview->fileType(), fileType);
    const QString shown = localPath(available.at(0).at(1));
    if (fileType == QLatin1String("image")) {
        QVERIFY(PreviewFolder::holds(shown));
        QCOMPARE(QImage(shown), QImage(m_picture));
    } else {
        QCOMPARE(shown, QString());
    }
    // Destroying the model removes its own files, so only a stray can remain; it is deleted by
    // hand so cleanup's empty-folder check passes.
    preview.reset();
    QCOMPARE(folderEntries().size(), strayLeft ? 1 : 0);
    for (const QString &name : folderEntries())
        QFile::remove(PreviewFolder::path() + u'/' + name);
}

void tst_PreviewModel::cacheTellsRecordsApart_data() {
    QTest::addColumn<quint64>("index");
    QTest::addColumn<quint64>("location");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("cached");
    const quint64 size = quint64(Pdf.size());
    // 28672 is fileNamed's location for index 7, so this row matches the first preview in every
    // field.
    QTest::newRow("same record") << quint64(7) << quint64(28672) << size << "/dev/sdz1" << true;
    QTest::newRow("other record, same path")
        << quint64(8) << quint64(28672) << size << "/dev/sdz1" << false;
    QTest::newRow("other location")
        << quint64(7) << quint64(1 << 20) << size << "/dev/sdz1" << false;
    QTest::newRow("other size") << quint64(7) << quint64(28672) << size + 1 << "/dev/sdz1" << false;
    QTest::newRow("other device") << quint64(7) << quint64(28672) << size << "/dev/sdy1" << false;
}

// A second preview of a document is drawn from the cache without glimpser,
// but only for the very same record of the same device.
void tst_PreviewModel::cacheTellsRecordsApart() {
    QFETCH(quint64, index);
    QFETCH(quint64, location);
    QFETCH(quint64, size);
    QFETCH(QString, device);
    QFETCH(bool, cached);
    // Builds a model in picture mode, feeds it the whole pdf, ends the task and returns the first
    // announced type, or an empty string after 10 s with no answer.
    const auto show = [&](FileDetail &file, const QString &on) {
        auto preview = model(file, "picture", on);
        QSignalSpy available(preview.get(), &PreviewModel::available);
        append(preview->tempFilePath(), Pdf);
        preview->updateData({}, 0);
        preview->taskEnded(0);
        if (!QTest::qWaitFor([&] { return available.size() > 0; }, 10000))
            return QString();
        return available.at(0).at(0).toString();
    };
    FileDetail first = fileNamed("/Docs/report.pdf", quint64(Pdf.size()));
    QCOMPARE(show(first, QStringLiteral("/dev/sdz1")), QStringLiteral("image"));
    QCOMPARE(helperRuns(), 1);

    FileDetail second = fileNamed("/Docs/report.pdf", size, index);
    second.location = location;
    QCOMPARE(show(second, device), QStringLiteral("image"));
    QCOMPARE(helperRuns(), cached ? 1 : 2);
}

void tst_PreviewModel::startRefusesFoldersAndLargeFiles_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<bool>("accepted");
    // 524288000 bytes is 500 MiB, the largest size still accepted; one byte more is refused.
    QTest::newRow("500 MiB file") << QByteArray("/v.mp4") << quint64(524288000) << true;
    QTest::newRow("one byte more") << QByteArray("/v.mp4") << quint64(524288001) << false;
    // A path ending in a slash or backslash is a folder entry and is never previewed.
    QTest::newRow("folder entry") << QByteArray("/Docs/") << quint64(0) << false;
    QTest::newRow("folder entry, backslash") << QByteArray("C:\\Docs\\") << quint64(0) << false;
}

void tst_PreviewModel::startRefusesFoldersAndLargeFiles() {
    QFETCH(QByteArray, path);
    QFETCH(quint64, size);
    QFETCH(bool, accepted);
    FileDetail file = fileNamed(path, size);
    FileListModel item(&file);
    QCOMPARE(PreviewStart::accepts(&item), accepted);
    // createModel gives null exactly where accepts is false, so the unique_ptr's truth matches
    // accepted.
    const std::unique_ptr<PreviewModel> preview(
        PreviewStart::createModel(&item, nullptr, QStringLiteral("/dev/sdz1"), nullptr));
    QCOMPARE(bool(preview), accepted);
    // Once detached from its file the item is refused whatever its size or path was.
    item.detach();
    QVERIFY(!PreviewStart::accepts(&item));
}

QTEST_MAIN(tst_PreviewModel)
#include "tst_previewmodel.moc"
