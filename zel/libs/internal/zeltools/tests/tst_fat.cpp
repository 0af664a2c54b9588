// The fast FAT scanner on images made by mkfs.fat and filled by mtools, with
// The Sleuth Kit (fls, icat) as the oracle; entries, FAT chains and folders
// damaged on purpose, and a sector that cannot be read.
#include "recover/fat.h"
#include "recover/recoverytarget.h"
#include "requiretool.h"
#include "scannerjob.h"
#include "settings.h"
#include "testfiles.h"

#include <fatformat/fatformat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <ctime>

namespace {

using scannertest::found;

QByteArray le(quint32 value, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char(value >> (8 * i));
    return out;
}

// One image of the tests: the scanned one (with Windows-style deletes), the
// same before them for the oracle, and the files written into it.
struct Image {
    QString path;
    QString plain;
    QString originals;
    fat::BootSector boot;
    QList<FileDetail *> files;
};

// The path fls gives `path`: fls shows a character of a short name outside
// ASCII as "^".
QByteArray oraclePath(const QHash<QByteArray, OracleFile> &oracle, const QByteArray &path) {
    if (oracle.contains(path))
        return path;
    for (auto it = oracle.cbegin(); it != oracle.cend(); ++it) {
        const QString pattern = QRegularExpression::anchoredPattern(
            QRegularExpression::escape(QString::fromUtf8(it.key()))
                .replace(QLatin1String("\\^"), QLatin1String(".")));
        if (it.key().contains('^') &&
            QRegularExpression(pattern).match(QString::fromUtf8(path)).hasMatch())
            return it.key();
    }
    return path;
}

} // namespace

class tst_Fat : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void listingMatchesFls_data();
    void listingMatchesFls();
    void recoveredBytesMatchIcatAndOriginals_data();
    void recoveredBytesMatchIcatAndOriginals();
    void previewIsTheFragmentedFilesBytes();
    void fat12AndCutFatAreRefused_data();
    void fat12AndCutFatAreRefused();
    void damagedEntries_data();
    void damagedEntries();
    void loopsEndTheWalk_data();
    void loopsEndTheWalk();
    void brokenFileChainsAreFilledWithZeros_data();
    void brokenFileChainsAreFilledWithZeros();
    void unreadableClusterBecomesZeros();
    void volumeGoneDuringRecovery();
    void deletedFolderWhoseClusterWasReused();

private:
    int runJob(const QString &image, int operation, QList<FileDetail *> &files,
               const QString &target = {}, FileDetail *preview = nullptr);
    QList<FileDetail *> &scanOf(const QString &image);
    QString copyOf(const Image &image, const QString &name);
    // The offset of the short entry whose 11 name bytes are `name`.
    static qint64 entryOffset(const QString &image, const QByteArray &name);
    // Recovers `files` (all selected) into a fresh folder: the job's result
    // and the dated folder.
    int recoverAll(const QString &image, QList<FileDetail *> &files, QString &root);
    QString originalOf(const Image &image, const QByteArray &path) const;

    QTemporaryDir m_dir;
    QHash<QString, Image> m_images;
    QList<FileDetail *> m_extra;
};

void tst_Fat::initTestCase() {
    // FAT times are local: the scanner's and fls's are read in one zone, one
    // east of UTC with summer time, given by rule so that it needs no tzdata.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    QCoreApplication::setOrganizationName(QStringLiteral("zel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_fat"));
    QSettings().setValue(Settings::FileTypeFilter, false); // every file, whatever its type
    ZEL_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "mdeltree", "mmove", "fls", "icat");
    QVERIFY(m_dir.isValid());
    // name: bits, sector size, MiB, filler MiB (to put files beyond cluster 65,535)
    const QList<std::tuple<QString, int, int, int, int>> layouts = {
        {QStringLiteral("fat16"), 16, 512, 32, 0},
        {QStringLiteral("fat32"), 32, 512, 64, 40},
        {QStringLiteral("fat32-4k"), 32, 4096, 300, 0}};
    for (const auto &[name, bits, sector, mib, filler] : layouts) {
        Image image;
        image.path = m_dir.filePath(name + QStringLiteral(".img"));
        image.plain = m_dir.filePath(name + QStringLiteral("-plain.img"));
        image.originals = m_dir.filePath(name + QStringLiteral("-originals"));
        int status = -1;
        const QByteArray output =
            run(QStringLiteral(FAT_IMAGE_SCRIPT),
                {image.path, QString::number(bits), QString::number(sector), QString::number(mib),
                 QString::number(filler), image.originals},
                &status);
        QVERIFY2(status == 0, output.constData());
        QVERIFY(QFile::copy(image.path, image.plain));
        const QByteArray boot = readAt(image.path, 0, 512);
        QVERIFY(
            fat::parseBootSector(reinterpret_cast<const uint8_t *>(boot.constData()), image.boot));
        QCOMPARE(image.boot.fat32, bits == 32);
        // Windows clears the high word of a deleted entry's cluster: for a
        // file, and for a folder with the files in it.
        for (const QByteArray &entry :
             {QByteArray("\xE5IPE    BIN"), QByteArray("\xE5RIP       ")}) {
            const qint64 at = entryOffset(image.path, entry);
            QVERIFY2(at > 0, entry.constData());
            QVERIFY(writeAt(image.path, at + 20, QByteArray(2, '\0')));
        }
        QCOMPARE(runJob(image.path, ZelScan::OperationScan, image.files), 0);
        m_images.insert(name, image);
    }
    // The files of the second image lie beyond cluster 65,535, but for one.
    const QList<FileDetail *> &files = m_images[QStringLiteral("fat32")].files;
    const FileDetail *wiped = found(files, "/Photos/_ipe.bin");
    const FileDetail *early = found(files, "/Photos/early.txt");
    QVERIFY(wiped && wiped->index > 65535 && early && early->index < 65536);
}

void tst_Fat::cleanupTestCase() {
    for (Image &image : m_images)
        qDeleteAll(image.files);
}

void tst_Fat::cleanup() {
    qDeleteAll(m_extra);
    m_extra.clear();
}

int tst_Fat::runJob(const QString &image, int operation, QList<FileDetail *> &files,
                    const QString &target, FileDetail *preview) {
    return scannertest::runJob<FAT>(image, operation, files, systemDevicePlatform(), target,
                                    preview);
}

QList<FileDetail *> &tst_Fat::scanOf(const QString &image) {
    qDeleteAll(m_extra);
    m_extra.clear();
    const int result = runJob(image, ZelScan::OperationScan, m_extra);
    [&] { QCOMPARE(result, 0); }();
    return m_extra;
}

QString tst_Fat::copyOf(const Image &image, const QString &name) {
    const QString copy = m_dir.filePath(name);
    QFile::remove(copy);
    return QFile::copy(image.path, copy) ? copy : QString();
}

qint64 tst_Fat::entryOffset(const QString &image, const QByteArray &name) {
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    for (qsizetype at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1)) {
        if (at % 32 == 0)
            return at;
    }
    return -1;
}

int tst_Fat::recoverAll(const QString &image, QList<FileDetail *> &files, QString &root) {
    for (FileDetail *file : files)
        file->flags |= FileDetail::SelectedFlag;
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    const int result = runJob(image, ZelScan::OperationRecover, files, target);
    const QStringList folders = QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    root = folders.size() == 1 ? target + QLatin1Char('/') + folders.first() + QLatin1Char('/')
                               : QString();
    return result;
}

// The file written at `path`; a deleted short name lost its first letter.
QString tst_Fat::originalOf(const Image &image, const QByteArray &path) const {
    const QString exact = image.originals + QString::fromUtf8(path);
    if (QFile::exists(exact))
        return exact;
    const QFileInfo info(exact);
    for (const QString &name : QDir(info.absolutePath()).entryList(QDir::Files)) {
        if (name.size() == info.fileName().size() &&
            name.mid(1).compare(info.fileName().mid(1), Qt::CaseInsensitive) == 0)
            return info.absolutePath() + QLatin1Char('/') + name;
    }
    return {};
}

void tst_Fat::listingMatchesFls_data() {
    QTest::addColumn<QString>("image");
    for (const char *name : {"fat16", "fat32", "fat32-4k"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// (path, size, deleted) of every file equals what fls lists before the
// Windows-style deletes, which the scan undoes; so do the live files' times.
void tst_Fat::listingMatchesFls() {
    QFETCH(QString, image);
    const Image &fat = m_images[image];
    const QHash<QByteArray, OracleFile> oracle = flsFiles(fat.plain, true);
    QVERIFY(oracle.size() > 300);
    QSet<QByteArray> ours;
    for (const FileDetail *file : fat.files) {
        const QByteArray path = oraclePath(oracle, file->path);
        QVERIFY2(!ours.contains(path), path.constData());
        ours.insert(path);
        QVERIFY2(oracle.contains(path), path.constData());
        const OracleFile expected = oracle.value(path);
        QCOMPARE(qint64(file->size), expected.size);
        QCOMPARE(bool(file->deleted), expected.deleted);
        if (!file->deleted)
            QCOMPARE(file->modified / 1000, expected.modified);
    }
    QCOMPARE(ours.size(), oracle.size());
    // An OEM alias beside a long name, and one alone.
    QVERIFY(found(fat.files, "/Photos/café au lait.jpg"));
    QVERIFY(found(fat.files, "/Photos/café.jpg"));
}

void tst_Fat::recoveredBytesMatchIcatAndOriginals_data() {
    listingMatchesFls_data();
}

// Every live file comes back as icat gives it, the fragmented one included;
// every deleted one whose clusters are free as it was written, those whose
// high word was cleared and those in the deleted folder included.
void tst_Fat::recoveredBytesMatchIcatAndOriginals() {
    QFETCH(QString, image);
    Image &fat = m_images[image];
    const QHash<QByteArray, OracleFile> oracle = flsFiles(fat.plain, true);
    QString root;
    QCOMPARE(recoverAll(fat.path, fat.files, root), 0);
    QVERIFY(!root.isEmpty());
    QSet<QByteArray> checked;
    for (const FileDetail *file : std::as_const(fat.files)) {
        const QString original = originalOf(fat, file->path);
        if (file->deleted && (file->integrity() < 10 || original.isEmpty()))
            continue;
        QFile recovered(root + safeRelativePath(file->path, true));
        QVERIFY2(recovered.open(QIODevice::ReadOnly), file->path.constData());
        QVERIFY2(file->isRecovered(), file->path.constData());
        QByteArray expected;
        if (file->deleted) {
            QFile written(original);
            QVERIFY(written.open(QIODevice::ReadOnly));
            expected = written.readAll();
        } else {
            expected = run(
                QStringLiteral("icat"),
                {fat.plain, QString::number(oracle.value(oraclePath(oracle, file->path)).index)});
        }
        QVERIFY2(recovered.readAll() == expected, file->path.constData());
        checked.insert(file->path);
    }
    for (const char *path :
         {"/Frag/big.bin", "/Docs/empty.txt", "/Photos/_ipe.bin", "/Photos/early.txt",
          "/Trip/Day1/_each.jpg", "/Trip/_ap.png", "/Docs/old draft.txt"})
        QVERIFY2(checked.contains(path), path);
}

void tst_Fat::previewIsTheFragmentedFilesBytes() {
    const Image &fat = m_images[QStringLiteral("fat32")];
    FileDetail *file = found(fat.files, "/Frag/big.bin");
    QVERIFY(file);
    const QString output = m_dir.filePath(QStringLiteral("preview.bin"));
    QFile::remove(output);
    QSettings().setValue(Settings::PreviewFile, output);
    QList<FileDetail *> none;
    QCOMPARE(runJob(fat.path, ZelScan::OperationPreview, none, {}, file), 0);
    QFile preview(output);
    QVERIFY(preview.open(QIODevice::ReadOnly));
    QVERIFY(preview.readAll() ==
            run(QStringLiteral("icat"),
                {fat.plain, QString::number(flsFiles(fat.plain, false).value(file->path).index)}));
}

void tst_Fat::fat12AndCutFatAreRefused_data() {
    QTest::addColumn<bool>("fat12");
    QTest::newRow("FAT12") << true;
    QTest::newRow("image cut inside the first FAT") << false;
}

// A FAT12 volume is not read, and an allocation table that cannot be read
// (both copies cut off) fails the load.
void tst_Fat::fat12AndCutFatAreRefused() {
    QFETCH(bool, fat12);
    QString image;
    if (fat12) {
        image = m_dir.filePath(QStringLiteral("fat12.img"));
        QFile::remove(image);
        int status = -1;
        run(QStringLiteral("mkfs.fat"), {"-F", "12", "-C", image, "2048"}, &status);
        QCOMPARE(status, 0);
    } else {
        const Image &fat = m_images[QStringLiteral("fat32")];
        image = copyOf(fat, QStringLiteral("cut.img"));
        QVERIFY(QFile::resize(image, fat.boot.fatOffset + fat.boot.fatSize / 2));
    }
    QList<FileDetail *> files;
    QCOMPARE(runJob(image, ZelScan::OperationScan, files), int(ZelScan::ResultLoadFailed));
    QVERIFY(files.isEmpty());
}

void tst_Fat::damagedEntries_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("kept");
    QTest::newRow("creation and access dates 0") << 16 << QByteArray(4, '\0') << true;
    QTest::newRow("modification date 0") << 24 << QByteArray(2, '\0') << true;
    QTest::newRow("month 13") << 24 << le(44 << 9 | 13 << 5 | 1, 2) << false;
    QTest::newRow("hour 25") << 22 << le(25 << 11, 2) << false;
    QTest::newRow("cluster beyond the data") << 26 << QByteArray(2, '\xFF') << false;
    QTest::newRow("size beyond the data") << 28 << QByteArray(4, '\x7F') << false;
}

// An entry with a date of 0 is kept without that time; one whose date or
// cluster cannot be is left out.
void tst_Fat::damagedEntries() {
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, kept);
    const Image &fat = m_images[QStringLiteral("fat16")];
    const QString image = copyOf(fat, QStringLiteral("entry.img"));
    const qint64 entry = entryOffset(image, "TINY    PNG");
    QVERIFY(entry > 0);
    QVERIFY(writeAt(image, entry + offset, bytes));
    const FileDetail *file = found(scanOf(image), "/Photos/tiny.png");
    QCOMPARE(file != nullptr, kept);
    QCOMPARE(m_extra.size(), fat.files.size() - (kept ? 0 : 1));
    if (file && offset == 16)
        QVERIFY(file->created == 0 && file->accessed == 0 && file->modified != 0);
}

void tst_Fat::loopsEndTheWalk_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("fatLoop");
    QTest::newRow("a folder's FAT chain back to its start") << QByteArray("MANY       ") << true;
    QTest::newRow("a folder entry naming its parent") << QByteArray("REPORTS    ") << false;
}

// A folder chain that loops, or a folder that holds its own ancestor, ends
// the walk there: every file is found once, under its own path.
void tst_Fat::loopsEndTheWalk() {
    QFETCH(QByteArray, folder);
    QFETCH(bool, fatLoop);
    const Image &fat = m_images[QStringLiteral("fat32")];
    const QString image = copyOf(fat, QStringLiteral("loop.img"));
    const qint64 entry = entryOffset(image, folder);
    QVERIFY(entry > 0);
    const QByteArray raw = readAt(image, entry, 32);
    const fat::DirEntry decoded = fat::decodeEntry(reinterpret_cast<const uint8_t *>(raw.data()));
    if (fatLoop) {
        const QByteArray table = readAt(image, fat.boot.fatOffset, fat.boot.usedFatBytes());
        const fat::Table view(fat.boot, reinterpret_cast<const uint8_t *>(table.data()),
                              std::size_t(table.size()));
        const std::vector<fat::Extent> chain =
            fat::chainExtents(view, fat.boot, decoded.cluster(), 1000000);
        QVERIFY(!chain.empty());
        const quint32 last = chain.back().first + chain.back().count - 1;
        QVERIFY(last != decoded.cluster());
        QVERIFY(writeAt(image, fat.boot.fatOffset + 4 * qint64(last), le(decoded.cluster(), 4)));
    } else {
        // "annual report.pdf" in Reports becomes a folder at Docs' cluster.
        const qint64 docs = entryOffset(image, "DOCS       ");
        const qint64 report = entryOffset(image, "ANNUAL~1PDF");
        QVERIFY(docs > 0 && report > 0);
        QVERIFY(writeAt(image, report + 11, QByteArray(1, '\x10')));
        QVERIFY(writeAt(image, report + 20, readAt(image, docs + 20, 2)));
        QVERIFY(writeAt(image, report + 26, readAt(image, docs + 26, 2)));
    }
    QList<FileDetail *> &files = scanOf(image);
    QSet<QByteArray> paths;
    for (const FileDetail *file : files) {
        QVERIFY2(!paths.contains(file->path), file->path.constData());
        paths.insert(file->path);
    }
    QCOMPARE(files.size(), fat.files.size() - (fatLoop ? 0 : 1));
    QVERIFY(found(files, "/Many/file number 299.txt"));
}

void tst_Fat::brokenFileChainsAreFilledWithZeros_data() {
    QTest::addColumn<bool>("loop");
    QTest::newRow("chain cut after its first cluster") << false;
    QTest::newRow("chain back to its first cluster") << true;
}

// A live file whose chain breaks off is written in full: its clusters as far
// as the chain goes, zeros after, with a read error; the file is kept.
void tst_Fat::brokenFileChainsAreFilledWithZeros() {
    QFETCH(bool, loop);
    const Image &fat = m_images[QStringLiteral("fat16")];
    const QString image = copyOf(fat, QStringLiteral("chain.img"));
    FileDetail *big = found(fat.files, "/Docs/Reports/annual report.pdf");
    QVERIFY(big && !big->deleted);
    const quint32 first = quint32(big->index);
    QVERIFY(writeAt(image, fat.boot.fatOffset + 2 * qint64(first), le(loop ? first : 0, 2)));
    QList<FileDetail *> files{new FileDetail(*big)};
    auto cleanupFiles = qScopeGuard([&] { qDeleteAll(files); });
    QString root;
    QCOMPARE(recoverAll(image, files, root), int(FAT::ResultDataFailed));
    QFile recovered(root + safeRelativePath(big->path, true));
    QVERIFY(recovered.open(QIODevice::ReadOnly));
    const QByteArray bytes = recovered.readAll();
    QFile original(originalOf(fat, big->path));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray expected = original.readAll();
    QCOMPARE(bytes.size(), expected.size());
    const qint64 cluster = fat.boot.clusterSize;
    QVERIFY(bytes.left(cluster) == expected.left(cluster));
    QVERIFY(bytes.mid(cluster) == QByteArray(bytes.size() - cluster, '\0'));
    QVERIFY(!files[0]->isRecovered());
}

// A sector that cannot be read (served by a FUSE file system that fails reads
// there) costs the file that cluster, as zeros: the clusters after it keep
// their place.
void tst_Fat::unreadableClusterBecomesZeros() {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        QSKIP("needs root and /dev/fuse for the failing mount");
    ZEL_REQUIRE_TOOLS("python3");
    const Image &fat = m_images[QStringLiteral("fat32")];
    FileDetail *file = found(fat.files, "/Docs/Reports/annual report.pdf");
    QVERIFY(file);
    const qint64 bad = fat.boot.clusterOffset(quint32(file->index)) + 2 * fat.boot.clusterSize;
    scannertest::FaultyImage faulty(fat.path, m_dir.filePath(QStringLiteral("faulty")), bad,
                                    bad + 512);
    QVERIFY2(faulty.ready(), faulty.errors().constData());
    const QString image = faulty.image();
    QList<FileDetail *> files{new FileDetail(*file)};
    auto cleanupFiles = qScopeGuard([&] { qDeleteAll(files); });
    QString root;
    QCOMPARE(recoverAll(image, files, root), int(FAT::ResultDataFailed));
    QFile recovered(root + safeRelativePath(file->path, true));
    QVERIFY(recovered.open(QIODevice::ReadOnly));
    QByteArray expected =
        run(QStringLiteral("icat"),
            {fat.plain, QString::number(flsFiles(fat.plain, false).value(file->path).index)});
    expected.replace(2 * fat.boot.clusterSize, fat.boot.clusterSize,
                     QByteArray(fat.boot.clusterSize, '\0'));
    QVERIFY(recovered.readAll() == expected);
    QVERIFY(!files[0]->isRecovered());
}

// The volume goes away while the fragmented file is copied, at its second
// piece: the recovery ends with -16 and leaves no partial file behind.
void tst_Fat::volumeGoneDuringRecovery() {
    const Image &fat = m_images[QStringLiteral("fat32")];
    const FileDetail *big = found(fat.files, "/Frag/big.bin");
    QVERIFY(big);
    const QByteArray table = readAt(fat.path, fat.boot.fatOffset, fat.boot.usedFatBytes());
    const fat::Table view(fat.boot, reinterpret_cast<const uint8_t *>(table.data()),
                          std::size_t(table.size()));
    const std::vector<fat::Extent> extents =
        fat::chainExtents(view, fat.boot, quint32(big->index), 1000000);
    QVERIFY(extents.size() > 1);
    scannertest::VanishingPlatform platform;
    platform.vanishAt = fat.boot.clusterOffset(extents[1].first);
    QList<FileDetail *> files{new FileDetail(*big)};
    auto cleanupFiles = qScopeGuard([&] { qDeleteAll(files); });
    files[0]->flags = FileDetail::SelectedFlag;
    const QString target = m_dir.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(target));
    QCOMPARE(scannertest::runJob<FAT>(fat.path, ZelScan::OperationRecover, files, platform, target),
             int(ZelScan::ResultSourceGone));
    QVERIFY(platform.gone);
    QVERIFY(!files[0]->isRecovered());
    QDirIterator left(target, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
}

// The first cluster of a deleted folder, free again, now holds a copy of
// another folder: its "." names that other folder, so nothing in it is taken
// for the deleted folder's files.
void tst_Fat::deletedFolderWhoseClusterWasReused() {
    const Image &fat = m_images[QStringLiteral("fat16")];
    const QString image = copyOf(fat, QStringLiteral("reused.img"));
    const auto clusterOf = [&](const QByteArray &name) {
        const QByteArray entry = readAt(image, entryOffset(image, name), 32);
        return fat::decodeEntry(reinterpret_cast<const uint8_t *>(entry.data())).cluster();
    };
    const quint32 trip = clusterOf("\xE5RIP       ");
    const quint32 docs = clusterOf("DOCS       ");
    QVERIFY(fat.boot.isDataCluster(trip) && fat.boot.isDataCluster(docs));
    QVERIFY(writeAt(image, fat.boot.clusterOffset(trip),
                    readAt(image, fat.boot.clusterOffset(docs), fat.boot.clusterSize)));
    int inTrip = 0;
    for (const FileDetail *file : fat.files)
        inTrip += file->path.startsWith("/Trip/") ? 1 : 0;
    QVERIFY(inTrip > 0);
    const QList<FileDetail *> &files = scanOf(image);
    for (const FileDetail *file : files)
        QVERIFY2(!file->path.startsWith("/Trip/"), file->path.constData());
    QCOMPARE(files.size(), fat.files.size() - inTrip);
}

QTEST_GUILESS_MAIN(tst_Fat)
#include "tst_fat.moc"
