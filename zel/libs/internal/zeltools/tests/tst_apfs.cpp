// The fast APFS scanner on the APFS fixture, on copies of it patched by a
// small script (deleted files behind a new object map, a torn or zeroed
// checkpoint, a file in two extents, an extent at block 0, a huge file, a
// second volume) and on an empty container made by mkapfs, with The Sleuth
// Kit (fls, icat -B on a volume superblock) as the oracle.
#include "recover/apfs.h"
#include "recover/recoverytarget.h"
#include "requiretool.h"
#include "scannerjob.h"
#include "settings.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {

// The fixture's volume superblocks: of transaction 3 and of 4, the newest.
constexpr int OlderVolume = 104;
constexpr int NewestVolume = 107;
constexpr int SecondVolume = 203; // of the patched second volume

// Regular files with data that fls lists on the volume whose superblock is
// at `block`: path (with a leading "/") -> inode, size and times.
QHash<QByteArray, OracleFile> flsWithData(const QString &image, int block) {
    QHash<QByteArray, OracleFile> files =
        flsFiles(image, false, false, {"-f", "apfs", "-B", QString::number(block)});
    files.removeIf([](const auto &file) { return file.value().size <= 0; });
    return files;
}

QByteArray icat(const QString &image, int block, quint64 inode) {
    return run(QStringLiteral("icat"),
               {"-f", "apfs", "-B", QString::number(block), image, QString::number(inode)});
}

// What a job of the scanner is given besides its image and operation, and
// how it ended.
struct Job {
    QString target = QString();
    FileDetail *preview = nullptr;
    std::function<void(APFS &)> setup = nullptr; // sees the scanner before it starts
    DevicePlatform *platform = nullptr;
};
struct JobEnd {
    int code = 1; // as the task ended; 1: it did not end in time
    int result = 0;
    float progress = -1;
};

} // namespace

class tst_Apfs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fixtureMatchesTheOracle();
    void olderCheckpointGivesDeletedFiles();
    void edgeCases_data();
    void edgeCases();
    void filesAreAnnouncedOnceWhenComplete_data();
    void filesAreAnnouncedOnceWhenComplete();
    void sharedTreeNodesAreReadOnce();
    void previewIsTheFilesBytes();
    void damagedContainersAreSurvived();
    void emptyContainerHasNoFiles();
    void noContainerFailsTheLoad();

private:
    QString patched(const QString &name);
    // Runs one job of a scanner to its end.
    JobEnd runJob(const QString &image, int operation, QList<FileDetail *> &files,
                  const Job &job = {});
    QList<FileDetail *> &scanOf(const QString &image);
    // The bytes a recovery of `file` alone writes.
    QByteArray recovered(const QString &image, QList<FileDetail *> &files, FileDetail *file);
    QList<FileDetail *> withPath(const QByteArray &path) const;

    QTemporaryDir m_dir;
    QString m_fixture;
    QList<FileDetail *> m_files;
    int m_targets = 0;
};

void tst_Apfs::initTestCase() {
    QCoreApplication::setOrganizationName(QStringLiteral("zel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_apfs"));
    QSettings().setValue(Settings::FileTypeFilter, false); // every file, whatever its type
    ZEL_REQUIRE_TOOLS("fls", "icat", "python3");
    QVERIFY(m_dir.isValid());
    m_fixture = m_dir.filePath(QStringLiteral("apfs.raw"));
    QVERIFY(QFile::copy(QStringLiteral(APFS_FIXTURE), m_fixture));
}

void tst_Apfs::cleanup() {
    qDeleteAll(m_files);
    m_files.clear();
}

QString tst_Apfs::patched(const QString &name) {
    const QString image = m_dir.filePath(name + QStringLiteral(".raw"));
    int status = -1;
    run(QStringLiteral("python3"), {QStringLiteral(APFS_PATCH_SCRIPT), m_fixture, image, name},
        &status);
    return status == 0 ? image : QString();
}

JobEnd tst_Apfs::runJob(const QString &image, int operation, QList<FileDetail *> &files,
                        const Job &job) {
    JobEnd end;
    const auto setup = [&](APFS &scanner) {
        if (job.setup)
            job.setup(scanner);
        connect(
            &scanner, &ZelTask::taskFinished, &scanner,
            [&end, done = &scanner](int) {
                end.result = done->result();
                end.progress = done->progress();
            },
            Qt::DirectConnection);
    };
    end.code = scannertest::runJob<APFS>(image, operation, files,
                                         job.platform ? *job.platform : systemDevicePlatform(),
                                         job.target, job.preview, -1, setup);
    return end;
}

QList<FileDetail *> &tst_Apfs::scanOf(const QString &image) {
    qDeleteAll(m_files);
    m_files.clear();
    const int code = runJob(image, ZelScan::OperationScan, m_files).code;
    [&] { QCOMPARE(code, 0); }();
    return m_files;
}

QByteArray tst_Apfs::recovered(const QString &image, QList<FileDetail *> &files,
                               FileDetail *chosen) {
    for (FileDetail *file : files)
        file->flags &= ~FileDetail::SelectedFlag;
    chosen->flags |= FileDetail::SelectedFlag;
    const QString target = m_dir.filePath(QStringLiteral("target%1").arg(++m_targets));
    QDir().mkpath(target);
    if (runJob(image, ZelScan::OperationRecover, files, {.target = target}).code != 0 ||
        !chosen->isRecovered())
        return "(not recovered)";
    const QStringList folders = QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QFile out(target + QLatin1Char('/') + folders.value(0) + QLatin1Char('/') +
              safeRelativePath(chosen->path, true));
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray("(no file)");
}

QList<FileDetail *> tst_Apfs::withPath(const QByteArray &path) const {
    QList<FileDetail *> found;
    for (FileDetail *file : m_files) {
        if (file->path == path)
            found.append(file);
    }
    return found;
}

// Every regular file with data of the newest checkpoint, with its size,
// time and bytes; nothing else, nothing deleted.
void tst_Apfs::fixtureMatchesTheOracle() {
    const QHash<QByteArray, OracleFile> oracle = flsWithData(m_fixture, NewestVolume);
    QCOMPARE(oracle.size(), 6);
    QList<FileDetail *> &files = scanOf(m_fixture);
    QHash<QByteArray, FileDetail *> ours;
    for (FileDetail *file : files)
        ours.insert(file->path, file);
    QCOMPARE(files.size(), ours.size()); // each once
    QCOMPARE(QSet<QByteArray>(ours.keyBegin(), ours.keyEnd()),
             QSet<QByteArray>(oracle.keyBegin(), oracle.keyEnd()));
    for (auto it = oracle.cbegin(); it != oracle.cend(); ++it) {
        FileDetail *file = ours.value(it.key());
        QCOMPARE(file->index, it->index);
        QCOMPARE(qint64(file->size), it->size);
        QCOMPARE(file->modified / 1000, it->modified);
        QCOMPARE(file->deleted, quint8(0));
        QCOMPARE(file->integrity(), 10);
        QCOMPARE(
            QCryptographicHash::hash(recovered(m_fixture, files, file), QCryptographicHash::Md5),
            QCryptographicHash::hash(icat(m_fixture, NewestVolume, it->index),
                                     QCryptographicHash::Md5));
    }
}

// A newer transaction deleted a_directory's files: the older checkpoint
// still describes them, so they come out deleted with their names and bytes.
void tst_Apfs::olderCheckpointGivesDeletedFiles() {
    const QString image = patched(QStringLiteral("deleted"));
    QVERIFY(!image.isEmpty());
    const QHash<QByteArray, OracleFile> newest = flsWithData(image, NewestVolume);
    QHash<QByteArray, OracleFile> gone = flsWithData(image, OlderVolume);
    for (auto it = newest.cbegin(); it != newest.cend(); ++it)
        gone.remove(it.key());
    QCOMPARE(gone.size(), 2);
    QList<FileDetail *> &files = scanOf(image);
    QCOMPARE(files.size(), newest.size() + gone.size());
    for (FileDetail *file : files) {
        const bool deleted = gone.contains(file->path);
        QVERIFY2(deleted || newest.contains(file->path), file->path.constData());
        QCOMPARE(file->deleted, quint8(deleted ? 1 : 0));
        const OracleFile &oracle = deleted ? gone[file->path] : newest[file->path];
        QCOMPARE(recovered(image, files, file),
                 icat(image, deleted ? OlderVolume : NewestVolume, oracle.index));
    }
}

void tst_Apfs::edgeCases_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("deleted");
    // Where each copy's bytes come from: the volume superblock icat reads
    // it through, or 0 for zeros. No entry: the file is not reported.
    QTest::addColumn<QList<int>>("sources");

    const QList<int> newest{NewestVolume};
    QTest::newRow("newest copy wins") << "deleted" << QByteArray("/passwords.txt") << 0 << newest;
    QTest::newRow("torn newest superblock: transaction 3 is the newest")
        << "torn" << QByteArray("/a_directory/a_file") << 0 << QList<int>{OlderVolume};
    QTest::newRow("torn newest superblock: its copy is not used")
        << "torn" << QByteArray("/passwords.txt") << 0 << QList<int>{OlderVolume};
    QTest::newRow("zeroed older copies: the newest stands")
        << "zeroed" << QByteArray("/passwords.txt") << 0 << newest;
    QTest::newRow("zeroed older copies: their files are gone")
        << "zeroed" << QByteArray("/a_directory/a_file") << 0 << QList<int>{};
    QTest::newRow("two extents") << "two-extents" << QByteArray("/passwords.txt") << 0 << newest;
    QTest::newRow("extent at block 0 is a hole")
        << "hole" << QByteArray("/a_directory/another_file") << 0 << QList<int>{0};
    QTest::newRow("no extent described: not reported")
        << "no-extent" << QByteArray("/a_directory/a_file") << 0 << QList<int>{};
    QTest::newRow("over 10 GiB left out")
        << "huge" << QByteArray("/.fseventsd/000000001714941a") << 0 << QList<int>{};
    QTest::newRow("two volumes with the same object ids")
        << "two-volumes" << QByteArray("/passwords.txt") << 0
        << QList<int>{NewestVolume, SecondVolume};
}

void tst_Apfs::edgeCases() {
    QFETCH(QString, image);
    QFETCH(QByteArray, path);
    QFETCH(int, deleted);
    QFETCH(QList<int>, sources);
    image = patched(image);
    QVERIFY(!image.isEmpty());
    scanOf(image);
    const QList<FileDetail *> found = withPath(path);
    QCOMPARE(found.size(), sources.size());
    QList<QByteArray> expected, actual;
    for (FileDetail *file : found) {
        QCOMPARE(file->deleted, quint8(deleted));
        actual.append(recovered(image, m_files, file));
    }
    for (int source : sources) {
        expected.append(source == 0 ? QByteArray(qsizetype(found.first()->size), '\0')
                                    : icat(image, source, found.first()->index));
    }
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    QCOMPARE(actual, expected);
}

void tst_Apfs::filesAreAnnouncedOnceWhenComplete_data() {
    QTest::addColumn<QString>("image");
    QTest::newRow("four checkpoints, files deleted in the newest") << "deleted";
    QTest::newRow("the newest volume counts 0 files") << "no-count";
}

// Each file is announced once, already in the list and as it stays; the
// progress never goes back nor beyond 100 %, where it ends.
void tst_Apfs::filesAreAnnouncedOnceWhenComplete() {
    QFETCH(QString, image);
    image = patched(image);
    QVERIFY(!image.isEmpty());
    struct Announced {
        FileDetail *file;
        FileDetail copy;
        bool listed;
        float progress;
    };
    QList<Announced> announced;
    const auto watch = [&](APFS &scanner) {
        connect(
            &scanner, &ZelScan::fileFound, &scanner,
            [&, scanner = &scanner](FileDetail *file) {
                announced.append({file, *file, m_files.contains(file), scanner->progress()});
            },
            Qt::DirectConnection);
    };
    const JobEnd end = runJob(image, ZelScan::OperationScan, m_files, {.setup = watch});
    QCOMPARE(end.code, 0);
    QCOMPARE(announced.size(), m_files.size());
    QVERIFY(m_files.size() >= 6);
    float last = 0;
    for (const Announced &entry : announced) {
        QCOMPARE(m_files.count(entry.file), 1);
        QVERIFY(entry.listed);
        QCOMPARE(entry.copy.path, entry.file->path);
        QCOMPARE(entry.copy.size, entry.file->size);
        QCOMPARE(entry.copy.location, entry.file->location);
        QCOMPARE(entry.copy.deleted, entry.file->deleted);
        QVERIFY(entry.progress >= last && entry.progress <= 1.0f);
        last = entry.progress;
    }
    QCOMPARE(end.progress, 1.0f);
}

// Transactions 3 and 4 share the tree leaf at block 101: a scan reads it once.
void tst_Apfs::sharedTreeNodesAreReadOnce() {
    std::atomic<int> leafReads = 0;
    WatchingPlatform platform;
    platform.beforeRead = [&leafReads](qint64 offset, qint64) {
        leafReads += offset == 101 * 4096 ? 1 : 0;
        return true;
    };
    QCOMPARE(runJob(m_fixture, ZelScan::OperationScan, m_files, {.platform = &platform}).code, 0);
    QCOMPARE(m_files.size(), 6);
    QCOMPARE(leafReads, 1);
}

// The preview reads the same bytes, across both extents.
void tst_Apfs::previewIsTheFilesBytes() {
    const QString image = patched(QStringLiteral("two-extents"));
    QVERIFY(!image.isEmpty());
    scanOf(image);
    const QList<FileDetail *> found = withPath("/passwords.txt");
    QCOMPARE(found.size(), 1);
    const QString output = m_dir.filePath(QStringLiteral("preview.bin"));
    QSettings().setValue(Settings::PreviewFile, output);
    QFile::remove(output);
    QCOMPARE(runJob(image, ZelScan::OperationPreview, m_files, {.preview = found.first()}).code, 0);
    QFile preview(output);
    QVERIFY(preview.open(QIODevice::ReadOnly));
    QCOMPARE(preview.readAll(), icat(image, NewestVolume, found.first()->index));
}

// Random damage to the fixture's metadata, half of it resealed so that the
// checksums hold: every scan and the recovery of what it found end, with
// every file written whole.
void tst_Apfs::damagedContainersAreSurvived() {
    const QByteArray fixture = readFile(m_fixture);
    QVERIFY(!fixture.isEmpty());
    QList<int> metadata;
    for (int block = 0; block <= 22; ++block)
        metadata.append(block);
    for (int block = 83; block <= 109; ++block)
        metadata.append(block);
    QRandomGenerator random(20240602);
    const QString image = m_dir.filePath(QStringLiteral("damaged.raw"));
    for (int round = 0; round < 60; ++round) {
        QByteArray bytes = fixture;
        for (int i = 0, changes = random.bounded(1, 7); i < changes; ++i) {
            const int block = metadata[random.bounded(metadata.size())];
            auto *p = reinterpret_cast<uint8_t *>(bytes.data()) + block * 4096;
            p[random.bounded(2) ? random.bounded(200) : random.bounded(4096)] =
                uint8_t(random.bounded(256));
            if (random.bounded(2)) {
                const uint64_t sum = apfs::checksum(p, 4096);
                for (int b = 0; b < 8; ++b)
                    p[b] = uint8_t(sum >> (8 * b));
            }
        }
        QVERIFY(writeFile(image, bytes));
        const int code = runJob(image, ZelScan::OperationScan, m_files).code;
        QVERIFY2(code == 0 || code == ZelScan::ResultLoadFailed,
                 qPrintable(QString::number(round)));
        for (FileDetail *file : std::as_const(m_files))
            file->flags |= FileDetail::SelectedFlag;
        const QString target = m_dir.filePath(QStringLiteral("damaged%1").arg(round));
        QDir().mkpath(target);
        if (code == 0)
            QCOMPARE(runJob(image, ZelScan::OperationRecover, m_files, {.target = target}).code, 0);
        for (const FileDetail *file : std::as_const(m_files))
            QVERIFY2(file->isRecovered(), file->path.constData());
        qDeleteAll(m_files);
        m_files.clear();
    }
}

// mkapfs makes an empty container: no files, and the scan ends at 100 %.
void tst_Apfs::emptyContainerHasNoFiles() {
    ZEL_REQUIRE_TOOLS("mkapfs");
    const QString image = m_dir.filePath(QStringLiteral("empty.raw"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(512 * 1024 * 1024)); // sparse; mkapfs refuses smaller ones
    }
    int status = -1;
    run(QStringLiteral("mkapfs"), {image}, &status);
    QCOMPARE(status, 0);
    const JobEnd end = runJob(image, ZelScan::OperationScan, m_files);
    QCOMPARE(end.code, 0);
    QCOMPARE(m_files.size(), 0);
    QCOMPARE(end.progress, 1.0f);
}

// A device without a container fails the load, as does one whose container
// superblock names an impossible block size.
void tst_Apfs::noContainerFailsTheLoad() {
    const QString zeros = m_dir.filePath(QStringLiteral("zeros.raw"));
    {
        QFile file(zeros);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(1024 * 1024));
    }
    const QString badSize = m_dir.filePath(QStringLiteral("badsize.raw"));
    QVERIFY(QFile::copy(m_fixture, badSize));
    {
        QFile file(badSize);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(36));
        QVERIFY(file.write(QByteArray::fromHex("00100100")) == 4); // 69632 bytes
    }
    for (const QString &image : {zeros, badSize}) {
        const JobEnd end = runJob(image, ZelScan::OperationScan, m_files);
        QCOMPARE(end.code, int(ZelScan::ResultLoadFailed));
        QCOMPARE(end.result, int(APFS::ResultNoContainer));
        QCOMPARE(m_files.size(), 0);
    }
}

QTEST_MAIN(tst_Apfs)
#include "tst_apfs.moc"
