// The fast NTFS scanner on real images made by mkntfs and filled through an
// ntfs-3g mount, with The Sleuth Kit (fls, icat) as the oracle; damaged boot
// sectors and records, a volume that goes away during a recovery, and
// mutated MFT records.
#include "devices/deviceio.h"
#include "persistent/zelpersistent.h"
#include "recover/ntfs.h"
#include "recover/recoverytarget.h"
#include "requiretool.h"
#include "scannerjob.h"
#include "settings.h"
#include "testfiles.h"

#include <ntfsformat/ntfsformat.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <functional>

namespace {

// Size of the test image in MiB; also the disk size given to the saved scan context (64 << 20 =
// 67108864 bytes).
constexpr int ImageMiB = 64;
// Number of extra files the image script writes under "/Many/"; several checks scale from it, such
// as the 200 deleted names of 2000 / 10 that must be checked.
constexpr int ManyFiles = 2000;

using scannertest::found;

// The layout of an image, read with the shared parser: where record N lies
// and which clusters a file has.
struct Layout {
    // Filled by load; its cluster, record and MFT fields turn record numbers into byte offsets.
    ntfs::BootSector boot;
    // The $MFT's own data runs, copied from record 0, so that records past the first fragment can
    // be found.
    std::vector<ntfs::Run> mftRuns;

    // Reads the 512-byte boot sector, then the $MFT's own record at mftCluster * clusterSize, and
    // keeps that record's runs; false if either read comes back short or either parse fails.
    bool load(const QString &image) {
        const QByteArray sector = readAt(image, 0, 512);
        if (sector.size() != 512 ||
            !ntfs::parseBootSector(reinterpret_cast<const uint8_t *>(sector.constData()), boot))
            return false;
        ntfs::FileRecord mft;
        const QByteArray record =
            readAt(image, qint64(boot.mftCluster) * boot.clusterSize, boot.recordSize);
        if (!ntfs::parseFileRecord(reinterpret_cast<const uint8_t *>(record.constData()),
                                   std::size_t(record.size()), mft))
            return false;
        mftRuns = mft.runs;
        return true;
    }
    // Walks the MFT runs, taking each run's bytes off the record's linear offset until it falls
    // inside one; with 1024-byte records and 4096-byte clusters, record 5 is 5120 bytes in, so it
    // lies at lcn * 4096 + 5120 of a first run of 4 or more clusters; -1 if the index lies past
    // every run.
    qint64 recordOffset(quint64 index) const {
        qint64 offset = qint64(index) * boot.recordSize;
        for (const ntfs::Run &run : mftRuns) {
            const qint64 bytes = run.clusters * boot.clusterSize;
            if (offset < bytes)
                return run.lcn * boot.clusterSize + offset;
            offset -= bytes;
        }
        return -1;
    }
    // Reads one whole record at its mapped offset and parses it with the scanner's own parser.
    bool parse(const QString &image, quint64 index, ntfs::FileRecord &record) const {
        const QByteArray bytes = readAt(image, recordOffset(index), boot.recordSize);
        return ntfs::parseFileRecord(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                     std::size_t(bytes.size()), record);
    }
};

// Deleted regular-file names fls finds: record number and path.
QList<QPair<quint64, QByteArray>> flsDeleted(const QString &image) {
    QList<QPair<quint64, QByteArray>> deleted;
    // -r recurses, -p prints full paths, -d lists deleted entries only.
    const QList<QByteArray> lines =
        run(QStringLiteral("fls"), {"-r", "-p", "-d", image}).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype tab = line.indexOf('\t');
        // "r/r", "-/r" (regular files) and "-/d", "d/d" (folders) come first.
        if (tab < 0 || line.size() < 3 || line[2] != 'r' || line.contains("(realloc)"))
            continue;
        // The path after the tab has no leading slash; '/' is added below to match the scan's
        // paths.
        const QByteArray path = line.mid(tab + 1);
        // Skips NTFS system files, whose names start with '$', at the root or below.
        if (path.startsWith('$') || path.contains("/$"))
            continue;
        // The last space-separated word before the tab is the metadata address; for "r/r *
        // 64-128-2:" it is "64-128-2:", and the part before its first '-' gives record 64.
        const QByteArray inode = line.left(tab).split(' ').last();
        deleted.append({inode.split('-').first().toULongLong(), '/' + path});
    }
    return deleted;
}

} // namespace

// Qt Test runs these slots in the order declared; all of them share the one scan in m_files made
// by initTestCase, and the tests that damage an image work on a copy.
class tst_Ntfs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void existingFilesMatchFls();
    void savedListComesBackFieldForField();
    void deletedNamesOfFlsAreFound();
    void recoveredBytesMatchIcatAndOriginals();
    void previewDataIsTheFilesBytes_data();
    void previewDataIsTheFilesBytes();
    void recycleBinFilesGetTheirFormerPaths();
    void integrityFollowsTheBitmap_data();
    void integrityFollowsTheBitmap();
    void damagedBootSectorFailsTheLoad_data();
    void damagedBootSectorFailsTheLoad();
    void brokenFolderChains_data();
    void brokenFolderChains();
    void damagedRecordIsSkipped_data();
    void damagedRecordIsSkipped();
    void volumeGoneDuringRecovery();
    void unreadableMftSectorLosesOnlyItsRecord();
    void mutatedMftRecordsAreSurvived();

private:
    // Runs one job of an NTFS scanner to its end; its result code.
    int runJob(const QString &image, int operation, QList<FileDetail *> &files,
               DevicePlatform &platform = systemDevicePlatform(), const QString &target = {},
               FileDetail *preview = nullptr, qint64 previewLimit = -1);
    // Scans an image into m_extra after freeing what the last call left there; the list lives
    // until the next call or cleanup.
    QList<FileDetail *> &scanOf(const QString &image);
    // Copies the shared image to a new name in the temporary folder so a test can damage it; empty
    // if the copy fails.
    QString copyOf(const QString &name);

    QTemporaryDir m_dir;
    QString m_image;
    // Folder the image script fills with the bytes of the files it deletes, at the same relative
    // paths.
    QString m_originals; // the deleted files' contents, by path
    // The scan of the undamaged image, made once and freed in cleanupTestCase.
    QList<FileDetail *> m_files;
    // Scans of damaged copies, freed after every test.
    QList<FileDetail *> m_extra;
};

void tst_Ntfs::initTestCase() {
    // Organization and application names give QSettings a store of its own for these tests.
    QCoreApplication::setOrganizationName(QStringLiteral("zel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_ntfs"));
    QSettings().setValue(Settings::FileTypeFilter, false); // every file, whatever its type
    // The image is filled through an ntfs-3g FUSE mount, which needs root and read-write access to
    // /dev/fuse.
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        QSKIP("needs root and /dev/fuse for the ntfs-3g mount");
    ZEL_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "fls", "icat", "python3");
    QVERIFY(m_dir.isValid());
    m_image = m_dir.filePath(QStringLiteral("ntfs.img"));
    m_originals = m_dir.filePath(QStringLiteral("originals"));
    int status = -1;
    // Builds the image, writes ManyFiles extra files and keeps the deleted files' originals;
    // status gets the script's exit code.
    run(QStringLiteral(NTFS_IMAGE_SCRIPT),
        {m_image, QString::number(ImageMiB), "--many", QString::number(ManyFiles), "--keep",
         m_originals},
        &status);
    QCOMPARE(status, 0);
    // The scan every later test compares against; it must finish with result 0 and hold more than
    // ManyFiles entries.
    QCOMPARE(runJob(m_image, ZelScan::OperationScan, m_files), 0);
    QVERIFY(m_files.size() > ManyFiles);
}

void tst_Ntfs::cleanupTestCase() {
    qDeleteAll(m_files);
}

void tst_Ntfs::cleanup() {
    // Frees the scans of damaged copies so each test starts with an empty m_extra.
    qDeleteAll(m_extra);
    m_extra.clear();
}

int tst_Ntfs::runJob(const QString &image, int operation, QList<FileDetail *> &files,
                     DevicePlatform &platform, const QString &target, FileDetail *preview,
                     qint64 previewLimit) {
    return scannertest::runJob<NTFS>(image, operation, files, platform, target, preview,
                                     previewLimit);
}

QList<FileDetail *> &tst_Ntfs::scanOf(const QString &image) {
    qDeleteAll(m_extra);
    m_extra.clear();
    const int result = runJob(image, ZelScan::OperationScan, m_extra);
    // QCOMPARE returns from the function it sits in on failure, which a function returning a
    // reference cannot do, so it runs inside a lambda; the failure is still recorded and m_extra
    // is returned.
    [&] { QCOMPARE(result, 0); }();
    return m_extra;
}

QString tst_Ntfs::copyOf(const QString &name) {
    const QString copy = m_dir.filePath(name);
    // QFile::copy does not overwrite an existing file, so a copy left by an earlier row goes
    // first.
    QFile::remove(copy);
    return QFile::copy(m_image, copy) ? copy : QString();
}

// The scan's list saved for the volume and loaded again has every field of
// every file as it was: root and deep files, deleted ones, those in the
// Recycle Bin with their former paths, and the longest name.
void tst_Ntfs::savedListComesBackFieldForField() {
    // True if any file of the shared scan matches the given test.
    const auto any = [this](const std::function<bool(const FileDetail &)> &kind) {
        return std::any_of(m_files.cbegin(), m_files.cend(),
                           [&](const FileDetail *file) { return kind(*file); });
    };
    // These checks make sure the round trip covers each kind of file named in the comment above.
    QVERIFY(any([](const FileDetail &f) { return f.path == "/readme.txt"; }));
    QVERIFY(any([](const FileDetail &f) { return f.path.endsWith("Deep/er/still deeper.docx"); }));
    QVERIFY(
        any([](const FileDetail &f) { return f.deleted && f.path == "/Pictures/deleted.jpg"; }));
    QVERIFY(any([](const FileDetail &f) { return f.extra.endsWith("Pictures/cat.jpg"); }));
    // 251 'L's plus ".txt" make a 255-character name.
    QVERIFY(
        any([](const FileDetail &f) { return f.path.endsWith(QByteArray(251, 'L') + ".txt"); }));

    QTemporaryDir dir;
    ZelPersistent persistent(dir.filePath(QStringLiteral("persistent.db3")));
    DiskRecord disk;
    disk.caption = QStringLiteral("NTFS image");
    disk.serial = QStringLiteral("1");
    disk.size = qint64(ImageMiB) << 20;
    disk.volumes.append(VolumeRecord{});
    disk.volumes[0].path = m_image;
    ContextScan saved;
    saved.disk = disk;
    saved.volumeIndex = 0;
    saved.type = ContextScan::FastType;
    // The loaded list is compared with m_files entry by entry at the same position, so storing and
    // loading must keep the order.
    QVERIFY(persistent.storeScanContext(saved, m_files));
    const auto loaded = persistent.loadScanContext(disk, 0, ContextScan::FastType, true);
    QVERIFY(loaded);
    QCOMPARE(loaded->files.size(), m_files.size());
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        const FileDetail &was = *m_files[i];
        const FileDetail &is = *loaded->files[i];
        QCOMPARE(is.path, was.path);
        QCOMPARE(is.extra, was.extra);
        QCOMPARE(is.flags, was.flags);
        QCOMPARE(is.index, was.index);
        QCOMPARE(is.size, was.size);
        QCOMPARE(is.created, was.created);
        QCOMPARE(is.modified, was.modified);
        QCOMPARE(is.accessed, was.accessed);
        QCOMPARE(is.location, was.location);
        QCOMPARE(is.extent, was.extent);
        QCOMPARE(is.deleted, was.deleted);
    }
}

// Path, size and times of every file in use equal what fls lists.
void tst_Ntfs::existingFilesMatchFls() {
    // The oracle's in-use files, keyed by path.
    const QHash<QByteArray, OracleFile> oracle = flsExisting(m_image);
    QVERIFY(oracle.size() > ManyFiles);
    QHash<QByteArray, FileDetail *> ours;
    for (FileDetail *file : m_files) {
        // Only in-use files outside the Recycle Bin, whose extra holds no former path.
        if (!file->deleted && file->extra.isEmpty())
            ours.insert(file->path, file);
    }
    // Comparing the path sets first reports any file missing on either side before single fields
    // are checked.
    QCOMPARE(QSet<QByteArray>(ours.keyBegin(), ours.keyEnd()),
             QSet<QByteArray>(oracle.keyBegin(), oracle.keyEnd()));
    for (auto it = oracle.cbegin(); it != oracle.cend(); ++it) {
        const FileDetail *file = ours.value(it.key());
        QVERIFY2(file, it.key().constData());
        QCOMPARE(file->index, it->index);
        QCOMPARE(qint64(file->size), it->size);
        // The scan's times are a thousand times finer than the oracle's; integer division drops
        // the fraction.
        QCOMPARE(file->modified / 1000, it->modified);
        QCOMPARE(file->created / 1000, it->created);
        QCOMPARE(file->accessed / 1000, it->accessed);
        QCOMPARE(file->integrity(), 10);
    }
}

// Every deleted name fls finds whose record still holds that file is found
// deleted, under the same path.
void tst_Ntfs::deletedNamesOfFlsAreFound() {
    // Maps each record number to a file; a later entry with the same record replaces an earlier
    // one.
    QHash<quint64, FileDetail *> byIndex;
    for (FileDetail *file : m_files)
        byIndex.insert(file->index, file);
    int checked = 0;
    for (const auto &[index, path] : flsDeleted(m_image)) {
        // A null result fails the QVERIFY2 below unless the record is in use by another file.
        const FileDetail *file = byIndex.value(index);
        if (file && !file->deleted)
            continue; // the record serves another file now
        QVERIFY2(file, path.constData());
        // Only the last path component is compared, since a record reused by several deleted files
        // keeps only the newest name.
        if (file->path.split('/').last() != path.split('/').last())
            continue; // a later deleted file had this record
        QCOMPARE(file->deleted, quint8(1));
        // fls lists files whose folder it cannot place under "/$OrphanFiles/", so their path is
        // not compared.
        if (!path.startsWith("/$OrphanFiles/"))
            QCOMPARE(file->path, path);
        ++checked;
    }
    // At least 200 deleted names, with ManyFiles at 2000, must have been matched.
    QVERIFY(checked >= ManyFiles / 10);
    // In a deleted folder too.
    QVERIFY(found(m_files, "/Old/b.jpg"));
}

// Existing files come back as icat gives them (fragmented, sparse, resident
// and empty ones included), deleted files whose clusters are free as they
// were written.
void tst_Ntfs::recoveredBytesMatchIcatAndOriginals() {
    // Files whose path occurs more than once are left out, so each recovered file's path names
    // just one source.
    QHash<QByteArray, int> pathCount;
    for (FileDetail *file : m_files)
        ++pathCount[file->path];
    QList<FileDetail *> chosen;
    for (FileDetail *file : m_files) {
        // Clears every selection first, so the recovery copies only the files chosen here.
        file->flags &= ~FileDetail::SelectedFlag;
        // Every file outside "/Many/", and inside it only those whose record number is a multiple
        // of 7, keeping the icat calls few.
        const bool sample = !file->path.startsWith("/Many/") || file->index % 7 == 0;
        const bool original =
            file->deleted && QFile::exists(m_originals + QString::fromUtf8(file->path));
        // A deleted file is chosen only if its original was kept and its integrity is 10; an
        // in-use one only if sampled.
        if (pathCount.value(file->path) == 1 && file->integrity() == 10 &&
            ((!file->deleted && sample) || original)) {
            file->flags |= FileDetail::SelectedFlag;
            chosen.append(file);
        }
    }
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    // Recovers every selected file of m_files into target; result 0 means success.
    QCOMPARE(runJob(m_image, ZelScan::OperationRecover, m_files, systemDevicePlatform(), target),
             0);
    const QStringList folders = QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 1);
    // The recovery writes into one new folder under target; the paths below are taken from it.
    const QString root = target + QLatin1Char('/') + folders.first() + QLatin1Char('/');
    int deletedChecked = 0;
    for (const FileDetail *file : chosen) {
        // safeRelativePath maps the scan's path to the relative path it was written under.
        QFile recovered(root + safeRelativePath(file->path, true));
        QVERIFY2(recovered.open(QIODevice::ReadOnly), file->path.constData());
        QVERIFY(file->isRecovered());
        QByteArray expected;
        if (file->deleted) {
            QFile original(m_originals + QString::fromUtf8(file->path));
            QVERIFY(original.open(QIODevice::ReadOnly));
            expected = original.readAll();
            ++deletedChecked;
        } else {
            // An in-use file's expected bytes come from icat on its record number.
            expected = run(QStringLiteral("icat"), {m_image, QString::number(file->index)});
        }
        QVERIFY2(recovered.readAll() == expected, file->path.constData());
    }
    QVERIFY(deletedChecked > 0);
    // These files must have passed the selection above, so their hard cases are really checked.
    for (const char *path :
         {"/Frag/very fragmented.zip", "/Frag/fragmented.pdf", "/Data/sparse.vhd",
          "/Docs/empty.txt", "/Pictures/tiny.png", "/Pictures/deleted.jpg"})
        QVERIFY2(chosen.contains(found(m_files, path)), path);
}

void tst_Ntfs::previewDataIsTheFilesBytes_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<qint64>("limit"); // -1: none
    QTest::newRow("fragmented, whole") << QByteArray("/Frag/very fragmented.zip") << qint64(-1);
    // 100001 bytes ends the preview partway into one of the file's runs.
    QTest::newRow("fragmented, cut inside a run")
        << QByteArray("/Frag/very fragmented.zip") << qint64(100001);
    QTest::newRow("resident, cut") << QByteArray("/Docs/notes.txt") << qint64(50);
    // 1 << 20 is 1048576 bytes, above the file's size, so the whole file is expected.
    QTest::newRow("limit above the size") << QByteArray("/Docs/notes.txt") << qint64(1 << 20);
}

// The preview's copy of a file's data, appended to the "pwf-tmp" file, up to
// the preview's limit.
void tst_Ntfs::previewDataIsTheFilesBytes() {
    QFETCH(QByteArray, path);
    QFETCH(qint64, limit);
    FileDetail *file = found(m_files, path);
    QVERIFY(file);
    const QString output = m_dir.filePath(QStringLiteral("preview.bin"));
    // The preview appends to this file, so a leftover from an earlier row would add bytes.
    QFile::remove(output);
    QSettings().setValue(Settings::PreviewFile, output);
    // Empty: a preview takes its file through the preview argument, not a list.
    QList<FileDetail *> none;
    QCOMPARE(
        runJob(m_image, ZelScan::OperationPreview, none, systemDevicePlatform(), {}, file, limit),
        0);
    QFile preview(output);
    QVERIFY(preview.open(QIODevice::ReadOnly));
    const QByteArray whole = run(QStringLiteral("icat"), {m_image, QString::number(file->index)});
    // left(limit) with a limit above the size returns the whole array, which the last row relies
    // on.
    QVERIFY(preview.readAll() == (limit < 0 ? whole : whole.left(limit)));
}

// "$R" files get the path their "$I" companion keeps, whichever of the two
// the scan meets first; so do files in a folder moved to the bin.
void tst_Ntfs::recycleBinFilesGetTheirFormerPaths() {
    for (const char *path : {"C:/Users/me/Pictures/cat.jpg", "C:/Users/me/Desktop/plan.png",
                             "C:/Users/me/Old/inner.txt"}) {
        const FileDetail *file = found(m_files, path);
        QVERIFY2(file, path);
        QCOMPARE(file->extra, QByteArray(path));
    }
    // No scanned path may contain "$R"; such files must be listed under their former names.
    for (const FileDetail *file : m_files)
        QVERIFY2(!file->path.contains("$R"), file->path.constData());
}

void tst_Ntfs::integrityFollowsTheBitmap_data() {
    QTest::addColumn<int>("percentInUse");
    QTest::addColumn<int>("integrity");
    // The rows expect integrity 10 at 0 %, 5 at 50 % and 0 at 100 % of clusters in use.
    QTest::newRow("none in use") << 0 << 10;
    QTest::newRow("half in use") << 50 << 5;
    QTest::newRow("all in use") << 100 << 0;
}

// A deleted file's integrity falls with the share of its clusters that
// $Bitmap marks as in use again.
void tst_Ntfs::integrityFollowsTheBitmap() {
    QFETCH(int, percentInUse);
    QFETCH(int, integrity);
    const FileDetail *deleted = found(m_files, "/Pictures/deleted.jpg");
    QVERIFY(deleted && deleted->deleted);
    const QString image = copyOf(QStringLiteral("bitmap.img"));
    Layout layout;
    ntfs::FileRecord file, bitmap;
    QVERIFY(layout.load(image) && layout.parse(image, deleted->index, file) &&
            layout.parse(image, 6, bitmap));
    // The cluster marking below covers one run only, so the file must have exactly one.
    QCOMPARE(file.runs.size(), std::size_t(1));
    // Marks the first share of the run's clusters; 8 clusters at 50 % gives 4.
    const qint64 clusters = file.runs[0].clusters * percentInUse / 100;
    // Record 6 parsed above is the NTFS $Bitmap, one bit per cluster.
    for (qint64 c = file.runs[0].lcn; c < file.runs[0].lcn + clusters; ++c) {
        // $Bitmap of a small volume is one run.
        const qint64 at = bitmap.runs[0].lcn * layout.boot.clusterSize + c / 8;
        QByteArray byte = readAt(image, at, 1);
        // OR keeps the other clusters' bits as they were.
        byte[0] = char(byte[0] | (1 << (c % 8)));
        QVERIFY(writeAt(image, at, byte));
    }
    // Rescans the changed copy; m_extra holds the result until cleanup.
    const FileDetail *rescanned = found(scanOf(image), "/Pictures/deleted.jpg");
    QVERIFY(rescanned);
    QCOMPARE(rescanned->integrity(), integrity);
    // An in-use file keeps integrity 10, so only the deleted file's clusters changed.
    QCOMPARE(found(m_extra, "/Docs/notes.txt")->integrity(), 10);
}

void tst_Ntfs::damagedBootSectorFailsTheLoad_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no NTFS name") << 3 << QByteArray("XXXX");
    // Each row writes its bytes at the given offset of the copy's boot sector; the row names say
    // which field is hit.
    QTest::newRow("sector size 0") << 11 << QByteArray(2, '\0');
    // Little-endian 0x80 0x01 is 0x0180, 384 bytes.
    QTest::newRow("sector size 384") << 11 << QByteArray("\x80\x01", 2);
    QTest::newRow("3 sectors per cluster") << 13 << QByteArray("\x03");
    QTest::newRow("record size code 0") << 64 << QByteArray(1, '\0');
    // A negative size code n means 2^-n bytes; 0xE0 is -32 as a signed byte, giving 2^32.
    QTest::newRow("record of 2^32 bytes") << 64 << QByteArray("\xE0");
    QTest::newRow("no sectors") << 40 << QByteArray(8, '\0');
    // Eight 0x7F bytes put the $MFT's starting cluster far past the 64 MiB volume.
    QTest::newRow("MFT beyond the volume") << 48 << QByteArray(8, '\x7F');
    QTest::newRow("no end marker") << 510 << QByteArray(2, '\0');
    // Offset -1 stands for the $MFT record itself, placed by the test below.
    QTest::newRow("torn $MFT record") << -1 << QByteArray(2, '\x55');
}

void tst_Ntfs::damagedBootSectorFailsTheLoad() {
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    const QString image = m_dir.filePath(QStringLiteral("boot.img"));
    QFile::remove(image);
    QVERIFY(QFile::copy(m_image, image));
    Layout layout;
    // The layout is read before the damage, since the last row needs the $MFT record's offset.
    QVERIFY(layout.load(image));
    // The last row tears the $MFT's own record: its first sector's tail.
    const qint64 at = offset >= 0 ? offset : layout.recordOffset(0) + 510;
    QVERIFY(writeAt(image, at, bytes));
    QList<FileDetail *> files;
    // Every row must fail the load and yield no files at all.
    QCOMPARE(runJob(image, ZelScan::OperationScan, files), int(ZelScan::ResultLoadFailed));
    QVERIFY(files.isEmpty());
}

void tst_Ntfs::brokenFolderChains_data() {
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QByteArray>("path");
    // Deep no longer a folder: the walk keeps er and stops there.
    QTest::newRow("folder record now a file")
        << false << QByteArray("/__unknown/er/still deeper.docx");
    // Deep and er name each other as parent, so the walk meets a circle and keeps both names.
    QTest::newRow("folders that are each other's parent")
        << true << QByteArray("/__unknown/Deep/er/still deeper.docx");
}

// A folder above a file whose record no longer describes a folder, or a
// parent chain that runs in a circle, ends the path under "/__unknown/".
void tst_Ntfs::brokenFolderChains() {
    QFETCH(bool, loop);
    QFETCH(QByteArray, path);
    const QString image = copyOf(QStringLiteral("chain.img"));
    const auto inode = [&](const char *folder) {
        // ifind -n gives the record number of a path inside the image.
        return run(QStringLiteral("ifind"), {"-n", folder, image}).trimmed().toULongLong();
    };
    const quint64 deep = inode("Docs/Reports/2024/Q1/Deep");
    const quint64 er = inode("Docs/Reports/2024/Q1/Deep/er");
    QVERIFY(deep > 0 && er > 0);
    Layout layout;
    QVERIFY(layout.load(image));
    const qint64 record = layout.recordOffset(deep);
    if (!loop) {
        // Clearing bit 0x02 of the flags byte at offset 22 of the record header makes Deep's
        // record no longer describe a folder, as the row's name states.
        QByteArray flags = readAt(image, record + 22, 1);
        flags[0] = char(flags[0] & ~0x02);
        QVERIFY(writeAt(image, record + 22, flags));
    } else {
        // Deep's parent reference becomes er.
        QByteArray fixed = readAt(image, record, layout.boot.recordSize);
        // The fix-ups are applied to a copy only, to find the attribute offsets; the write below
        // goes into the raw record.
        QVERIFY(ntfs::applyFixups(reinterpret_cast<uint8_t *>(fixed.data()), fixed.size()));
        qint64 parent = -1;
        // Keeps the offset of the last $FILE_NAME value met; returning true goes on to the next
        // attribute.
        ntfs::walkAttributes(reinterpret_cast<const uint8_t *>(fixed.constData()), fixed.size(),
                             [&](const ntfs::Attribute &attribute) {
                                 if (attribute.type == ntfs::FileName)
                                     parent = attribute.value -
                                              reinterpret_cast<const uint8_t *>(fixed.data());
                                 return true;
                             });
        // The write must end before byte 510, where the first sector's fix-up bytes lie; writing
        // there would break the record's fix-up instead.
        QVERIFY(parent > 0 && parent + 6 < 510);
        QByteArray reference(6, '\0');
        // The value starts with the parent reference; its low 6 bytes, little-endian, get er's
        // record number, while the 2 bytes after them stay.
        for (int i = 0; i < 6; ++i)
            reference[i] = char(er >> (8 * i));
        QVERIFY(writeAt(image, record + parent, reference));
    }
    // A rescan must list the file under "/__unknown/" with the row's path.
    QVERIFY(found(scanOf(image), path));
}

void tst_Ntfs::damagedRecordIsSkipped_data() {
    QTest::addColumn<bool>("tearFixup");
    QTest::newRow("broken fix-up") << true;
    QTest::newRow("run past the volume") << false;
}

// A record whose fix-up does not match, or whose run leaves the volume, is
// left out; the rest of the scan goes on.
void tst_Ntfs::damagedRecordIsSkipped() {
    QFETCH(bool, tearFixup);
    // A file the shared scan found, so its record number gives the record to damage.
    const QByteArray victim = "/Docs/Reports/annual report.pdf";
    const FileDetail *file = found(m_files, victim);
    QVERIFY(file);
    const QString image = copyOf(QStringLiteral("record.img"));
    Layout layout;
    QVERIFY(layout.load(image));
    const qint64 record = layout.recordOffset(file->index);
    if (tearFixup) {
        // Overwrites the last two bytes of the record's second 512-byte sector, which the fix-up
        // check compares with the record's update sequence number.
        QVERIFY(writeAt(image, record + 1022, QByteArray(2, '\x66')));
    } else {
        QByteArray bytes = readAt(image, record, layout.boot.recordSize);
        QByteArray fixed = bytes;
        QVERIFY(ntfs::applyFixups(reinterpret_cast<uint8_t *>(fixed.data()), fixed.size()));
        qint64 runList = -1;
        ntfs::walkAttributes(reinterpret_cast<const uint8_t *>(fixed.constData()), fixed.size(),
                             [&](const ntfs::Attribute &attribute) {
                                 if (attribute.type == ntfs::Data && attribute.nonResident)
                                     runList = attribute.runList -
                                               reinterpret_cast<const uint8_t *>(fixed.data());
                                 return true;
                             });
        QVERIFY(runList > 0);
        // The first run's cluster field, set to the largest positive value.
        const int header = quint8(bytes[runList]);
        const int lengthSize = header & 0x0F, offsetSize = header >> 4;
        // The patch must stay before byte 510 of the first sector, so the fix-up still matches and
        // only the run is wrong.
        QVERIFY(offsetSize >= 2 && runList + 1 + lengthSize + offsetSize < 510);
        QByteArray huge(offsetSize, '\xFF');
        // All 0xFF with 0x7F in the top byte is the largest positive little-endian value of that
        // width; with 3 bytes it is 0x7FFFFF, 8388607 clusters.
        huge[offsetSize - 1] = '\x7F';
        QVERIFY(writeAt(image, record + runList + 1 + lengthSize, huge));
    }
    const QList<FileDetail *> &files = scanOf(image);
    QVERIFY(!found(files, victim));
    // Exactly one entry is lost; every other record is still scanned.
    QCOMPARE(files.size(), m_files.size() - 1);
}

// The volume goes away while a fragmented file is copied, at its second run:
// the recovery ends with -16 and leaves no partial file behind.
void tst_Ntfs::volumeGoneDuringRecovery() {
    const FileDetail *fragmented = found(m_files, "/Frag/fragmented.pdf");
    QVERIFY(fragmented);
    Layout layout;
    ntfs::FileRecord record;
    QVERIFY(layout.load(m_image) && layout.parse(m_image, fragmented->index, record));
    // The file needs a second run at a nonzero cluster for the volume to vanish partway through
    // the copy.
    QVERIFY(record.runs.size() > 1 && record.runs[1].lcn > 0);
    scannertest::VanishingPlatform platform;
    // Byte offset of the second run's first cluster, where the platform begins to fail reads.
    platform.vanishAt = record.runs[1].lcn * layout.boot.clusterSize;
    // A copy, so the selection and recovered state of the shared scan stay as they were; the guard
    // frees it.
    QList<FileDetail *> files{new FileDetail(*fragmented)};
    auto cleanupFiles = qScopeGuard([&] { qDeleteAll(files); });
    files[0]->flags = FileDetail::SelectedFlag;
    const QString target = m_dir.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(target));
    QCOMPARE(runJob(m_image, ZelScan::OperationRecover, files, platform, target),
             int(ZelScan::ResultSourceGone));
    QVERIFY(platform.gone);
    // The file interrupted by the lost volume is not marked recovered.
    QVERIFY(!files[0]->isRecovered());
    // Walks target and its subfolders; the message names the first file left over.
    QDirIterator left(target, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
}

// A sector of the $MFT that cannot be read (served by a FUSE file system that
// fails reads there) costs only the record in it, not its whole window.
void tst_Ntfs::unreadableMftSectorLosesOnlyItsRecord() {
    const FileDetail *victim = found(m_files, "/Docs/notes.txt");
    QVERIFY(victim);
    Layout layout;
    QVERIFY(layout.load(m_image));
    const qint64 bad = layout.recordOffset(victim->index);
    // Serves a copy of the image through FUSE that fails reads of the first 512 bytes of the
    // victim's record.
    scannertest::FaultyImage faulty(m_image, m_dir.filePath(QStringLiteral("faulty")), bad,
                                    bad + 512);
    QVERIFY2(faulty.ready(), faulty.errors().constData());
    const QString image = faulty.image();
    const QList<FileDetail *> &files = scanOf(image);
    QVERIFY(!found(files, victim->path));
    // Only that one record is lost from the scan.
    QCOMPARE(files.size(), m_files.size() - 1);
}

// Random bytes changed in the first records of the $MFT: the scan ends
// normally every time (AddressSanitizer watches every read).
void tst_Ntfs::mutatedMftRecordsAreSurvived() {
    Layout layout;
    QVERIFY(layout.load(m_image));
    const qint64 start = layout.recordOffset(0);
    // The first 128 records of the $MFT, read from its first run onward.
    const qint64 length = 128 * layout.boot.recordSize;
    const QString image = copyOf(QStringLiteral("mutated.img"));
    const QByteArray original = readAt(image, start, length);
    QCOMPARE(original.size(), length);
    // A fixed seed makes every run of the test mutate the same bytes.
    QRandomGenerator random(11);
    for (int round = 0; round < 40; ++round) {
        // Each round starts again from the original bytes, so the changes do not pile up between
        // rounds.
        QByteArray bytes = original;
        // 1 to 64 bytes changed per round.
        const int changes = 1 + random.bounded(64);
        for (int i = 0; i < changes; ++i)
            bytes[random.bounded(int(length))] = char(random.bounded(256));
        QVERIFY(writeAt(image, start, bytes));
        QList<FileDetail *> files;
        const int result = runJob(image, ZelScan::OperationScan, files);
        qDeleteAll(files);
        // A scan may succeed or report a failed load or record, but never end in any other result.
        QVERIFY2(result == 0 || result == ZelScan::ResultLoadFailed ||
                     result == NTFS::ResultRecordFailed,
                 qPrintable(QString::number(result)));
    }
    // The parsers alone, on each record mutated many times over.
    int parsed = 0;
    // 128 records times 200 rounds gives 25600 parses of records with 1 to 8 bytes changed.
    for (qint64 at = 0; at < length; at += layout.boot.recordSize) {
        for (int round = 0; round < 200; ++round) {
            QByteArray record = original.mid(at, layout.boot.recordSize);
            for (int i = 0, n = 1 + random.bounded(8); i < n; ++i)
                record[random.bounded(int(record.size()))] = char(random.bounded(256));
            ntfs::FileRecord parsedRecord;
            // A bool adds 1 for each record that still parses.
            parsed += ntfs::parseFileRecord(reinterpret_cast<const uint8_t *>(record.constData()),
                                            std::size_t(record.size()), parsedRecord);
            std::vector<ntfs::Run> runs;
            // Run decoding is fed the record's bytes from offset 0x40 to its end, whatever they
            // hold.
            ntfs::decodeRuns(reinterpret_cast<const uint8_t *>(record.constData()) + 0x40,
                             std::size_t(record.size() - 0x40), runs);
        }
    }
    // At least one mutated record must still parse, so the parser does not just reject everything.
    QVERIFY(parsed > 0);
}

QTEST_GUILESS_MAIN(tst_Ntfs)
#include "tst_ntfs.moc"
