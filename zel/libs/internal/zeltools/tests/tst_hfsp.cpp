// The fast HFS+ scanner on the HFS+ fixture (made on macOS) and on an HFS+
// volume of 3,000 files written by xorriso inside an Apple partition, with The
// Sleuth Kit (fls, icat) as the oracle; damaged headers, broken catalogue
// links, a file with more than eight extents, and mutated catalogue nodes.
#include "recover/hfsp.h"
#include "recover/recoverytarget.h"
#include "requiretool.h"
#include "scannerjob.h"
#include "settings.h"
#include "sleuthkit.h"
#include "testfiles.h"

#include <hfsformat/hfsformat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int ManyFiles = 3000;
// A path of more than 255 bytes.
const QString LongPath = QStringLiteral("/long/") + QString(100, QLatin1Char('a')) +
                         QLatin1Char('/') + QString(100, QLatin1Char('b')) + QLatin1Char('/') +
                         QString(100, QLatin1Char('c')) + QStringLiteral("/deep.txt");

QByteArray be(quint64 value, int width) {
    QByteArray bytes(width, '\0');
    for (int i = 0; i < width; ++i)
        bytes[i] = char(value >> (8 * (width - 1 - i)));
    return bytes;
}

// Writes a file of the volume's source tree, making its folders.
bool writeSource(const QString &path, const QByteArray &bytes) {
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFile(path, bytes);
}

// An image file opened with the format library, to find where things lie.
class ImageVolume {
public:
    explicit ImageVolume(const QString &path)
        : m_bytes(readAt(path, 0, QFileInfo(path).size()))
        , m_volume([this](int64_t offset, uint8_t *buffer, std::size_t length) {
            if (offset < 0 || offset + qint64(length) > m_bytes.size())
                return false;
            std::memcpy(buffer, m_bytes.constData() + offset, length);
            return true;
        }) {}

    bool open() { return m_volume.open(); }
    const hfs::Volume &volume() const { return m_volume; }
    // A folder or file record, where it lies on the volume and in which leaf.
    struct Placed {
        hfs::CatalogRecord record;
        qint64 offset = 0;
        quint32 leaf = 0;
    };
    // The records of the catalogue, and its leaves in chain order.
    QList<Placed> records;
    QList<quint32> leaves;
    void walk() {
        hfs::LeafChain chain(m_volume.catalog());
        hfs::Node node;
        while (chain.next(node)) {
            leaves.append(node.number);
            for (const hfs::Record &bytes : node.records) {
                hfs::CatalogRecord record;
                if (hfs::parseCatalogRecord(bytes.bytes, bytes.length, record))
                    records.append({record,
                                    m_volume.catalog().volumeOffset(node.number, bytes.offset),
                                    node.number});
            }
        }
    }
    const Placed *find(const std::u16string &name) const {
        for (const Placed &entry : records) {
            if (entry.record.name == name)
                return &entry;
        }
        return nullptr;
    }

private:
    QByteArray m_bytes;
    hfs::Volume m_volume;
};

} // namespace

class tst_Hfsp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void listingMatchesFls_data();
    void listingMatchesFls();
    void recoveredBytesMatchIcat_data();
    void recoveredBytesMatchIcat();
    void previewDataIsTheFilesBytes_data();
    void previewDataIsTheFilesBytes();
    void pauseHoldsTheReport();
    void volumeHeaderChecks_data();
    void volumeHeaderChecks();
    void brokenCatalogueLinks_data();
    void brokenCatalogueLinks();
    void moreThanEightExtents_data();
    void moreThanEightExtents();
    void volumeGoneDuringRecovery();
    void unreadableLeafCostsOnlyItsFiles();
    void mutatedCatalogueIsSurvived();

private:
    int runJob(const QString &image, int operation, QList<FileDetail *> &files,
               const QString &target = {}, FileDetail *preview = nullptr);
    // Scans `image` into m_files; its result code.
    int scan(const QString &image);
    FileDetail *found(const QByteArray &path) const;
    QString copyOf(const QString &image, const QString &name);
    bool makeManyFilesVolume();
    // Recovers the selected files of m_files below a new folder; its root.
    QString recoverSelected(const QString &image, const QString &name, int *result = nullptr);

    QTemporaryDir m_dir;
    QString m_fixture;
    QString m_many;
    QList<FileDetail *> m_files;
};

void tst_Hfsp::initTestCase() {
    QCoreApplication::setOrganizationName(QStringLiteral("zel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_hfsp"));
    QSettings().setValue(Settings::FileTypeFilter, false); // every file, whatever its type
    ZEL_REQUIRE_TOOLS("xorriso", "mmls", "fls", "icat");
    QVERIFY(m_dir.isValid());
    m_fixture = m_dir.filePath(QStringLiteral("hfsplus.raw"));
    QVERIFY(QFile::copy(QStringLiteral(ZEL_FIXTURES "/hfsplus.raw"), m_fixture));
    QFile::setPermissions(m_fixture, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(makeManyFilesVolume());
}

void tst_Hfsp::cleanup() {
    qDeleteAll(m_files);
    m_files.clear();
}

// 3,000 files in 50 folders two levels deep, names with accents and a ":",
// an empty file, a file of several blocks and a symbolic link; written by
// xorriso into an Apple partition whose bytes become the volume image.
bool tst_Hfsp::makeManyFilesVolume() {
    const QString source = m_dir.filePath(QStringLiteral("source"));
    for (int i = 0; i < ManyFiles; ++i) {
        const QString path = source + QStringLiteral("/dir%1/sub%2/file%3.txt")
                                          .arg(i % 10)
                                          .arg(i / 10 % 5)
                                          .arg(i, 4, 10, QLatin1Char('0'));
        if (!writeSource(path, QByteArray::number(i).repeated(1 + i % 50)))
            return false;
    }
    QByteArray big(300000, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 251);
    if (!writeSource(source + QStringLiteral("/big.bin"), big) ||
        !writeSource(source + QStringLiteral("/empty.txt"), {}) ||
        !writeSource(source + QString::fromUtf8("/Ünïcödé/naïve café.txt"), "crème") ||
        !writeSource(source + QStringLiteral("/dir0/time: 12:30.txt"), "colons") ||
        !writeSource(source + LongPath, "deep") ||
        !QFile::link(QStringLiteral("dir0/sub0/file0000.txt"), source + QStringLiteral("/link")))
        return false;
    const QString iso = m_dir.filePath(QStringLiteral("many.iso"));
    int status = -1;
    run(QStringLiteral("xorriso"), {"-as", "mkisofs", "-hfsplus", "-R", "-o", iso, source},
        &status);
    if (status != 0)
        return false;
    // "005:  002  0000000128  0000000463  0000000336  Apple_HFS"
    qint64 start = -1, length = 0;
    for (const QByteArray &line : run(QStringLiteral("mmls"), {iso}).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (line.contains("Apple_HFS") && fields.size() >= 6) {
            start = fields[2].toLongLong();
            length = fields[4].toLongLong();
        }
    }
    m_many = m_dir.filePath(QStringLiteral("many.img"));
    return start > 0 && writeFile(m_many, readAt(iso, start * 512, length * 512));
}

int tst_Hfsp::runJob(const QString &image, int operation, QList<FileDetail *> &files,
                     const QString &target, FileDetail *preview) {
    return scannertest::runJob<HFSP>(image, operation, files, systemDevicePlatform(), target,
                                     preview);
}

int tst_Hfsp::scan(const QString &image) {
    qDeleteAll(m_files);
    m_files.clear();
    return runJob(image, ZelScan::OperationScan, m_files);
}

FileDetail *tst_Hfsp::found(const QByteArray &path) const {
    return scannertest::found(m_files, path);
}

QString tst_Hfsp::copyOf(const QString &image, const QString &name) {
    const QString copy = m_dir.filePath(name);
    QFile::remove(copy);
    return QFile::copy(image, copy) ? copy : QString();
}

QString tst_Hfsp::recoverSelected(const QString &image, const QString &name, int *result) {
    const QString target = m_dir.filePath(name);
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    const int code = runJob(image, ZelScan::OperationRecover, m_files, target);
    if (result)
        *result = code;
    const QStringList folders = QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return folders.size() == 1 ? target + QLatin1Char('/') + folders.first() + QLatin1Char('/')
                               : QString();
}

void tst_Hfsp::listingMatchesFls_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("minimum");
    QTest::newRow("fixture") << m_fixture << 8;
    QTest::newRow("xorriso, 3000 files") << m_many << ManyFiles;
}

// Path, catalogue id, size and times of every file and link equal what fls
// lists; a ":" of a name stays inside the name, and long paths are whole.
void tst_Hfsp::listingMatchesFls() {
    QFETCH(QString, image);
    QFETCH(int, minimum);
    QCOMPARE(scan(image), 0);
    const QHash<QByteArray, OracleFile> oracle = flsFiles(image, false, true);
    QVERIFY(oracle.size() >= minimum);
    QHash<QByteArray, FileDetail *> ours;
    for (FileDetail *file : std::as_const(m_files))
        ours.insert(file->path, file);
    QCOMPARE(QSet<QByteArray>(ours.keyBegin(), ours.keyEnd()),
             QSet<QByteArray>(oracle.keyBegin(), oracle.keyEnd()));
    QCOMPARE(ours.size(), m_files.size());
    for (auto it = oracle.cbegin(); it != oracle.cend(); ++it) {
        const FileDetail *file = ours.value(it.key());
        QCOMPARE(file->index, it->index);
        QCOMPARE(qint64(file->size), it->size);
        QCOMPARE(file->modified / 1000, it->modified);
        QCOMPARE(file->accessed / 1000, it->accessed);
        QCOMPARE(file->created / 1000, it->created);
        QCOMPARE(file->integrity(), 10);
        QCOMPARE(file->deleted, quint8(0));
    }
    if (image == m_many)
        QVERIFY(ours.contains("/dir0/time: 12:30.txt") && ours.contains(LongPath.toUtf8()));
    else
        QVERIFY(ours.contains("/a_link") && ours.value("/passwords.txt")->size == 116);
}

void tst_Hfsp::recoveredBytesMatchIcat_data() {
    listingMatchesFls_data();
}

// Recovered files hold what icat reads (a symbolic link: its target path),
// empty and multi-block files included.
void tst_Hfsp::recoveredBytesMatchIcat() {
    QFETCH(QString, image);
    QCOMPARE(scan(image), 0);
    QList<FileDetail *> chosen;
    for (FileDetail *file : std::as_const(m_files)) {
        if (!file->path.startsWith("/dir") || file->index % 23 == 0) {
            file->flags |= FileDetail::SelectedFlag;
            chosen.append(file);
        }
    }
    const QString root = recoverSelected(image, QStringLiteral("recovered"));
    QVERIFY(!root.isEmpty());
    for (const FileDetail *file : std::as_const(chosen)) {
        QFile recovered(root + safeRelativePath(file->path, true));
        QVERIFY2(recovered.open(QIODevice::ReadOnly), file->path.constData());
        QVERIFY(file->isRecovered());
        QVERIFY2(recovered.readAll() ==
                     run(QStringLiteral("icat"), {image, QString::number(file->index)}),
                 file->path.constData());
    }
    QVERIFY(chosen.size() >= (image == m_many ? 100 : 8));
}

void tst_Hfsp::previewDataIsTheFilesBytes_data() {
    QTest::addColumn<qint64>("limit"); // -1: none
    QTest::newRow("whole") << qint64(-1);
    QTest::newRow("cut inside a block") << qint64(100001);
    QTest::newRow("limit above the size") << qint64(1 << 20);
}

// The preview's copy of a file's data, appended to the "pwf-tmp" file, up to
// the preview's limit.
void tst_Hfsp::previewDataIsTheFilesBytes() {
    QFETCH(qint64, limit);
    QCOMPARE(scan(m_many), 0);
    FileDetail *file = found("/big.bin");
    QVERIFY(file);
    const QString output = m_dir.filePath(QStringLiteral("preview.bin"));
    QFile::remove(output);
    QSettings().setValue(Settings::PreviewFile, output);
    QList<FileDetail *> none;
    QCOMPARE(scannertest::runJob<HFSP>(m_many, ZelScan::OperationPreview, none,
                                       systemDevicePlatform(), {}, file, limit),
             0);
    QFile preview(output);
    QVERIFY(preview.open(QIODevice::ReadOnly));
    const QByteArray whole = run(QStringLiteral("icat"), {m_many, QString::number(file->index)});
    QCOMPARE(whole.size(), 300000);
    QVERIFY(preview.readAll() == (limit < 0 ? whole : whole.left(limit)));
}

// A pause taken while the files are reported holds the scan until it is
// resumed (the views index the files found so far meanwhile).
void tst_Hfsp::pauseHoldsTheReport() {
    QList<FileDetail *> files;
    auto deleteFiles = qScopeGuard([&] { qDeleteAll(files); });
    HFSP scanner(std::make_unique<LinuxEngineControl>());
    scanner.setMode(ZelScan::Fast);
    scanner.setOperation(ZelScan::OperationScan);
    scanner.setDevicePath(m_many);
    scanner.setFiles(&files);
    std::atomic<int> reported = 0;
    connect(
        &scanner, &ZelScan::fileFound, &scanner,
        [&](FileDetail *) {
            if (++reported == 100)
                scanner.pause();
        },
        Qt::DirectConnection);
    TaskEnd end(scanner);
    scanner.start();
    QVERIFY(QTest::qWaitFor([&] { return reported.load() >= 100; }, 60000));
    QTest::qWait(300);
    QCOMPARE(reported.load(), 100);
    QCOMPARE(end.count(), 0);
    scanner.resume();
    QVERIFY(end.wait(60000));
    QCOMPARE(end.code(), 0);
    QCOMPARE(reported.load(), files.size());
    QVERIFY(files.size() > ManyFiles);
}

void tst_Hfsp::volumeHeaderChecks_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    const qint64 header = hfs::VolumeHeaderOffset;
    const qint64 catalogHeader = 186 * 4096; // node 0 of the fixture's catalogue
    QTest::newRow("HX version 5") << header << QByteArray("HX\0\5", 4) << 0;
    QTest::newRow("H+ version 5") << header << QByteArray("H+\0\5", 4)
                                  << int(ZelScan::ResultLoadFailed);
    QTest::newRow("free blocks above total")
        << header + 48 << be(1015, 4) << int(ZelScan::ResultLoadFailed);
    QTest::newRow("block size 0") << header + 40 << be(0, 4) << int(ZelScan::ResultLoadFailed);
    QTest::newRow("block size 4608")
        << header + 40 << be(4608, 4) << int(ZelScan::ResultLoadFailed);
    QTest::newRow("catalogue node size 0")
        << catalogHeader + 32 << be(0, 2) << int(ZelScan::ResultLoadFailed);
    QTest::newRow("catalogue node size 65535")
        << catalogHeader + 32 << be(0xFFFF, 2) << int(ZelScan::ResultLoadFailed);
}

// An HFSX volume is scanned like HFS+; a header or catalogue header with an
// impossible size fails the load and lists nothing.
void tst_Hfsp::volumeHeaderChecks() {
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    const QString image = copyOf(m_fixture, QStringLiteral("header.img"));
    QVERIFY(writeAt(image, offset, bytes));
    QCOMPARE(scan(image), result);
    QCOMPARE(m_files.size(), result == 0 ? 8 : 0);
}

void tst_Hfsp::brokenCatalogueLinks_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("result");
    QTest::newRow("last leaf links to the first") << "loop" << int(HFSP::ResultCatalogIncomplete);
    QTest::newRow("leaf links beyond the tree") << "beyond" << int(HFSP::ResultCatalogIncomplete);
    QTest::newRow("a middle leaf damaged") << "middle" << int(HFSP::ResultCatalogIncomplete);
    QTest::newRow("folders that are each other's parent") << "parents" << 0;
}

// A leaf chain that runs in a circle or out of the tree ends the walk with
// every file listed once, and a damaged leaf costs only its own files (the
// leaves after it are reached backwards from the last); the scan then says
// the catalogue broke off. A parent loop puts the files of the folders in it
// and below under "/__unknown/".
void tst_Hfsp::brokenCatalogueLinks() {
    QFETCH(QString, damage);
    QFETCH(int, result);
    quint32 damaged = 0; // a leaf whose records are lost
    const QString image = copyOf(m_many, QStringLiteral("links.img"));
    ImageVolume layout(image);
    QVERIFY(layout.open());
    layout.walk();
    QVERIFY(layout.leaves.size() > 10);
    const hfs::BTree &catalog = layout.volume().catalog();
    if (damage == QLatin1String("parents")) {
        const auto *dir = layout.find(u"dir1");
        QVERIFY(dir);
        const ImageVolume::Placed *sub = nullptr;
        for (const ImageVolume::Placed &entry : layout.records) {
            if (entry.record.name == u"sub1" && entry.record.parent == dir->record.id)
                sub = &entry;
        }
        QVERIFY(sub);
        // dir1's key now names sub1 as its parent.
        QVERIFY(writeAt(image, dir->offset + 2, be(sub->record.id, 4)));
    } else if (damage == QLatin1String("middle")) {
        // The leaf's kind becomes "index node".
        damaged = layout.leaves.at(layout.leaves.size() / 2);
        QVERIFY(writeAt(image, catalog.volumeOffset(damaged, 8), QByteArray(1, '\0')));
    } else {
        const quint32 target = damage == QLatin1String("loop") ? layout.leaves.first()
                                                               : catalog.header().totalNodes + 7;
        QVERIFY(writeAt(image, catalog.volumeOffset(layout.leaves.last(), 0), be(target, 4)));
    }
    QCOMPARE(scan(image), result);
    const qsizetype lost =
        std::count_if(layout.records.cbegin(), layout.records.cend(), [&](const auto &entry) {
            return damaged != 0 && entry.leaf == damaged && entry.record.type == hfs::FileRecord;
        });
    QVERIFY(damaged == 0 || lost > 0);
    QCOMPARE(m_files.size(), flsFiles(m_many, false, true).size() - lost);
    if (damage == QLatin1String("parents")) {
        // Where the walk up enters the loop decides which of the two heads the path.
        const auto inLoop = [this](const QByteArray &name) {
            return std::any_of(m_files.cbegin(), m_files.cend(), [&](const FileDetail *file) {
                return file->path.startsWith("/__unknown/") && file->path.endsWith("/" + name);
            });
        };
        QVERIFY(inLoop("sub1/file0011.txt") && inLoop("sub0/file0001.txt"));
        QVERIFY(found("/dir2/sub1/file0012.txt"));
    } else {
        QSet<QByteArray> paths;
        for (const FileDetail *file : std::as_const(m_files))
            paths.insert(file->path);
        QCOMPARE(paths.size(), m_files.size()); // each once
    }
}

void tst_Hfsp::moreThanEightExtents_data() {
    QTest::addColumn<bool>("catalogue");
    QTest::addColumn<bool>("overflowRecord");
    QTest::newRow("file, rest in the extents-overflow file") << false << true;
    QTest::newRow("file, extents-overflow record missing") << false << false;
    QTest::newRow("catalogue, rest in the extents-overflow file") << true << true;
    QTest::newRow("catalogue, extents-overflow record missing") << true << false;
}

// Nine-block forks in nine extents, eight in their own record and the ninth in
// a leaf added to the fixture's empty extents-overflow tree. passwords.txt so
// made is copied whole, as icat reads it; without the overflow record it is
// not copied at all and not counted as recovered. The catalogue so made, its
// leaf moved to a block of its own, is read through its extents; without the
// overflow record the volume is refused.
void tst_Hfsp::moreThanEightExtents() {
    QFETCH(bool, catalogue);
    QFETCH(bool, overflowRecord);
    constexpr qint64 Block = 4096;
    const QString image = copyOf(m_fixture, QStringLiteral("extents.img"));
    ImageVolume layout(image);
    QVERIFY(layout.open());
    layout.walk();
    const auto *passwords = layout.find(u"passwords.txt");
    QVERIFY(passwords);
    // Blocks 194 to 1012 of the fixture are free (zeros).
    constexpr quint32 MovedLeaf = 1000, NinthBlock = 1001;
    QCOMPARE(readAt(image, MovedLeaf * Block, 2 * Block), QByteArray(2 * Block, '\0'));
    quint32 fileId = 0;
    qint64 size = 0;
    qint64 fork = 0;
    QList<quint32> blocks;
    if (catalogue) {
        fileId = hfs::CatalogFileId;
        size = 9 * Block;
        fork = hfs::VolumeHeaderOffset + 272;
        blocks = {186, MovedLeaf, 188, 189, 190, 191, 192, 193, NinthBlock};
        QVERIFY(writeAt(image, MovedLeaf * Block, readAt(image, 187 * Block, Block)));
        QVERIFY(writeAt(image, 187 * Block, QByteArray(Block, '\0')));
    } else {
        fileId = passwords->record.id;
        size = 9 * Block - 100;
        const qint64 record = passwords->offset;
        fork = record + 2 +
               hfs::be16(reinterpret_cast<const uint8_t *>(readAt(image, record, 2).constData())) +
               hfs::DataForkOffset;
        const quint32 first = passwords->record.dataFork.extents[0].startBlock;
        for (quint32 i = 0; i < 9; ++i)
            blocks.append(first + i);
    }
    QByteArray forkData = be(size, 8) + be(0, 4) + be(9, 4);
    for (int i = 0; i < 8; ++i)
        forkData += be(blocks[i], 4) + be(1, 4);
    QVERIFY(writeAt(image, fork, forkData));
    if (overflowRecord) {
        const qint64 tree =
            qint64(layout.volume().header().extentsFile.extents[0].startBlock) * Block;
        // Node 1: a leaf with one record, key (data fork, the file, block 8).
        QByteArray leaf(Block, '\0');
        leaf.replace(8, 4, QByteArray("\xFF\x01\x00\x01", 4));
        const QByteArray entry = be(10, 2) + be(0, 2) + be(fileId, 4) + be(8, 4) +
                                 be(blocks[8], 4) + be(1, 4) + QByteArray(56, '\0');
        leaf.replace(14, entry.size(), entry);
        leaf.replace(Block - 4, 4, be(14 + entry.size(), 2) + be(14, 2));
        QVERIFY(writeAt(image, tree + Block, leaf));
        // The header: depth 1, root 1, one leaf record, first and last leaf 1,
        // six free nodes; node 1 marked in the map.
        QVERIFY(writeAt(image, tree + 14, be(1, 2) + be(1, 4) + be(1, 4) + be(1, 4) + be(1, 4)));
        QVERIFY(writeAt(image, tree + 40, be(6, 4)));
        QVERIFY(writeAt(image, tree + 248, QByteArray("\xC0", 1)));
    }
    if (catalogue && !overflowRecord) {
        QCOMPARE(scan(image), int(ZelScan::ResultLoadFailed));
        return;
    }
    QCOMPARE(scan(image), 0);
    QSet<QByteArray> paths;
    for (const FileDetail *listed : std::as_const(m_files))
        paths.insert(listed->path);
    const QHash<QByteArray, OracleFile> oracle = flsFiles(image, false, true);
    QCOMPARE(paths, QSet<QByteArray>(oracle.keyBegin(), oracle.keyEnd()));
    QCOMPARE(paths.size(), 8);
    FileDetail *file = found("/passwords.txt");
    QVERIFY(file);
    file->flags |= FileDetail::SelectedFlag;
    const QString root = recoverSelected(image, QStringLiteral("extents"));
    QVERIFY(!root.isEmpty());
    QFile recovered(root + QStringLiteral("passwords.txt"));
    if (!overflowRecord) {
        QVERIFY(!file->isRecovered());
        QVERIFY(!recovered.exists());
        return;
    }
    QVERIFY(file->isRecovered());
    QVERIFY(recovered.open(QIODevice::ReadOnly));
    const QByteArray expected = run(QStringLiteral("icat"), {image, "20"});
    QCOMPARE(expected.size(), catalogue ? 116 : size);
    QVERIFY(recovered.readAll() == expected);
}

// The volume goes away as a file's data is read: the recovery ends with
// "source gone" and leaves no partial file behind.
void tst_Hfsp::volumeGoneDuringRecovery() {
    ImageVolume layout(m_many);
    QVERIFY(layout.open());
    layout.walk();
    const auto *big = layout.find(u"big.bin");
    QVERIFY(big);
    QCOMPARE(scan(m_many), 0);
    for (FileDetail *file : std::as_const(m_files))
        file->flags |= file->path == "/big.bin" ? FileDetail::SelectedFlag : 0;
    scannertest::VanishingPlatform platform;
    platform.vanishAt =
        qint64(big->record.dataFork.extents[0].startBlock) * layout.volume().header().blockSize;
    const QString target = m_dir.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(target));
    QCOMPARE(
        scannertest::runJob<HFSP>(m_many, ZelScan::OperationRecover, m_files, platform, target),
        int(ZelScan::ResultSourceGone));
    QVERIFY(platform.gone);
    QVERIFY(!found("/big.bin")->isRecovered());
    QDirIterator left(target, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
}

// A sector of a catalogue leaf that cannot be read (served by a FUSE file
// system that fails reads there) costs only that leaf's files: the leaves
// after it are reached from the last one.
void tst_Hfsp::unreadableLeafCostsOnlyItsFiles() {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        QSKIP("needs root and /dev/fuse for the FUSE image");
    ImageVolume layout(m_many);
    QVERIFY(layout.open());
    layout.walk();
    const quint32 leaf = layout.leaves.at(layout.leaves.size() / 2);
    const qint64 bad = layout.volume().catalog().volumeOffset(leaf, 0);
    const qsizetype lost =
        std::count_if(layout.records.cbegin(), layout.records.cend(), [&](const auto &entry) {
            return entry.leaf == leaf && entry.record.type == hfs::FileRecord;
        });
    QVERIFY(lost > 0);
    scannertest::FaultyImage faulty(m_many, m_dir.filePath(QStringLiteral("faulty")), bad,
                                    bad + 512);
    QVERIFY2(faulty.ready(), faulty.errors().constData());
    QCOMPARE(scan(faulty.image()), int(HFSP::ResultCatalogIncomplete));
    QCOMPARE(m_files.size(), flsFiles(m_many, false, true).size() - lost);
}

// Random bytes changed in the catalogue's nodes: the scan ends normally every
// time (AddressSanitizer watches every read).
void tst_Hfsp::mutatedCatalogueIsSurvived() {
    const QString image = copyOf(m_many, QStringLiteral("mutated.img"));
    ImageVolume layout(image);
    QVERIFY(layout.open());
    const hfs::BTree &catalog = layout.volume().catalog();
    const qint64 nodeSize = catalog.header().nodeSize;
    QRandomGenerator random(27);
    for (int round = 0; round < 30; ++round) {
        // A few nodes each round, the header node among them every fifth.
        QList<QPair<qint64, QByteArray>> saved;
        for (int n = 0; n < 4; ++n) {
            const quint32 node =
                round % 5 == 0 && n == 0 ? 0 : quint32(random.bounded(catalog.nodeCount()));
            const qint64 at = catalog.volumeOffset(node, 0);
            QByteArray bytes = readAt(image, at, nodeSize);
            saved.append({at, bytes});
            for (int i = 0, changes = 1 + random.bounded(24); i < changes; ++i)
                bytes[random.bounded(int(nodeSize))] = char(random.bounded(256));
            QVERIFY(writeAt(image, at, bytes));
        }
        const int result = scan(image);
        QVERIFY2(result == 0 || result == ZelScan::ResultLoadFailed ||
                     result == HFSP::ResultCatalogIncomplete,
                 qPrintable(QString::number(result)));
        for (auto it = saved.crbegin(); it != saved.crend(); ++it)
            QVERIFY(writeAt(image, it->first, it->second));
    }
}

QTEST_GUILESS_MAIN(tst_Hfsp)
#include "tst_hfsp.moc"
