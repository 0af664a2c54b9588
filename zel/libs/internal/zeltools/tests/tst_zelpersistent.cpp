// The database on fresh files in a temporary folder: its tables, the custom
// erase method, devices, saved contexts with their lists and side files, files
// it cannot use, killed writers and callers on other threads.
#include "persistent/zelpersistent.h"

#include "testfiles.h"
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>
#include <QtEndian>

#include <QElapsedTimer>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every table as it must be defined, in the order sqlite_master lists them
// after a first start.
const QStringList TableDefinitions = {
    "CREATE TABLE file_pattern ( pattern CHAR(30), pattern_size INT, extension CHAR(10))",
    "CREATE TABLE found_files ( offset UNSIGNED BIG INT, extension CHAR(10))",
    "CREATE TABLE context_device ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, model TEXT, "
    "serial TEXT, size BIG INT)",
    "CREATE TABLE context_device_partition ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "diskId INT, partitionIndex INT, size BIG INT)",
    "CREATE TABLE context_erase ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, diskId INT, "
    "partitionId INT, mode INT, filePosition INT, taskOffset UNSIGNED BIG INT, progress FLOAT, "
    "taskEstimatedTime INT, customPattern TEXT, patternsFinished INT, date DATE, crashed INT)",
    "CREATE TABLE context_erase_pattern_list ( contextId INT, sequence INT, pattern INT, verify "
    "INT)",
    "CREATE TABLE context_erase_file_list ( contextId INT, filePath TEXT, isErased INT, status "
    "INT)",
    "CREATE TABLE custom_erase ( customPattern TEXT, customPatternType INT)",
    "CREATE TABLE custom_erase_pattern_list ( pattern INT, verify INT)",
    "CREATE TABLE file_info ( idx UNSIGNED BIG INT, diskId INT, partitionId INT, name TEXT, path "
    "TEXT, creation BIG INT, modified BIG INT, lastAccess BIG INT, size UNSIGNED BIG INT, "
    "integrity INT, recovered INT, selected INT)",
    "CREATE TABLE context_scan ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, diskId INT, "
    "partitionId INT, taskCompleted UNSIGNED BIG INT, taskOffset UNSIGNED BIG INT, progress "
    "FLOAT, taskEstimatedTime INT, mode INT, type INT, date DATE, crashed INT)",
    "CREATE TABLE file_info_place ( fileRowId INTEGER PRIMARY KEY, location UNSIGNED BIG INT, "
    "extent UNSIGNED BIG INT, deleted INT, scannerFlags INT, extra BLOB)",
};

// Runs the statement on the given connection and returns the first column of every row as text, in
// row order; a failing statement gives an empty list, and a NULL reads as an empty string.
QStringList column(QSqlDatabase &database, const QString &statement) {
    QSqlQuery query(database);
    QStringList values;
    query.exec(statement);
    while (query.next())
        values << query.value(0).toString();
    return values;
}

// Sets only caption, serial and size; every other field keeps its default.
DiskRecord diskOf(const QString &caption, const QString &serial, qint64 size) {
    DiskRecord disk;
    disk.caption = caption;
    disk.serial = serial;
    disk.size = size;
    return disk;
}

// A disk image with one volume.
DiskRecord imageDisk(const QString &image, const QString &serial = QStringLiteral("SN-1")) {
    // 64 << 20 is 64 MiB for the disk and 32 << 20 is 32 MiB for its volume; the last part of the
    // volume path, zeltest1, is the device name the engine-file tests write into their headers.
    DiskRecord disk = diskOf(QStringLiteral("Image"), serial, 64 << 20);
    disk.deviceID = image;
    VolumeRecord volume;
    volume.path = QStringLiteral("/dev/zeltest1");
    volume.size = 32 << 20;
    disk.volumes.append(volume);
    return disk;
}

// Every field is derived from index so two lists can be compared field by field: index 3 gives
// size 22, times 1003, 2003 and 3003, and flags 3 with SelectedFlag added because 3 is odd.
FileDetail *fileOf(const QByteArray &path, quint64 index) {
    auto *file = new FileDetail;
    file->path = path;
    file->index = index;
    file->size = index * 7 + 1;
    file->created = 1000 + qint64(index);
    file->modified = 2000 + qint64(index);
    file->accessed = 3000 + qint64(index);
    file->flags = quint8(index % 11) | (index % 2 ? FileDetail::SelectedFlag : 0);
    return file;
}

// `count` files whose paths say which list they belong to.
QList<FileDetail *> filesOf(const QByteArray &list, int count) {
    // Index i goes under folder i % 50, so for list "old" and i 57 the path is "old/folder 7/file
    // 57.jpg" with index 57; the caller owns the returned objects.
    QList<FileDetail *> files;
    for (int i = 0; i < count; ++i)
        files.append(fileOf(list + "/folder " + QByteArray::number(i % 50) + "/file " +
                                QByteArray::number(i) + ".jpg",
                            quint64(i)));
    return files;
}

using Files = std::unique_ptr<QList<FileDetail *>, void (*)(QList<FileDetail *> *)>;
// Takes the raw FileDetail pointers into a list whose deleter frees each FileDetail and then the
// list, so a test that returns early on a failed check does not leak them.
Files owned(QList<FileDetail *> files) {
    return Files(new QList<FileDetail *>(std::move(files)), [](QList<FileDetail *> *list) {
        qDeleteAll(*list);
        delete list;
    });
}

// True only when every stored field matches, path and extra bytes included; pointers are not
// compared, so a list read back from the database can equal the one stored.
bool sameFile(const FileDetail &a, const FileDetail &b) {
    return a.flags == b.flags && a.index == b.index && a.size == b.size && a.created == b.created &&
           a.modified == b.modified && a.accessed == b.accessed && a.location == b.location &&
           a.extent == b.extent && a.deleted == b.deleted && a.path == b.path && a.extra == b.extra;
}

// Compares lengths first, then the files pairwise in list order, naming the expected path when a
// pair differs, so a loaded list must come back in stored order.
void compareFiles(const QList<FileDetail *> &actual, const QList<FileDetail *> &expected) {
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i)
        QVERIFY2(sameFile(*actual[i], *expected[i]), expected[i]->path.constData());
}

// The date is the current time; the test that compares dates builds its context by hand.
ContextScan scanContext(const DiskRecord &disk, int volumeIndex, int type, float progress) {
    ContextScan context;
    context.disk = disk;
    context.volumeIndex = volumeIndex;
    context.type = type;
    context.progress = progress;
    context.date = QDateTime::currentDateTime();
    return context;
}

// An engine file (found-file list or saved state) for the engine's device
// name `device`, with one found-file record per name.
QByteArray engineFile(const QByteArray &device, const QList<QByteArray> &names = {}) {
    // Layout: a 32-byte name, cut or padded with zeros, then per name a record of little-endian
    // fields: index times 512, 100 plus index, the name length with its terminating zero in 2
    // bytes, the name and that zero, 32 zero bytes, a 0 byte and a 1 byte. For "a.jpg" the length
    // field is 6 and the record 58 bytes.
    QByteArray data = device.left(32);
    data.resize(32, '\0');
    for (qsizetype i = 0; i < names.size(); ++i) {
        char field[8];
        // put writes the low size bytes of value; little endian stores the low-order bytes first,
        // so a 2-byte or 1-byte field keeps any value that fits in it.
        const auto put = [&](quint64 value, int size) {
            qToLittleEndian<quint64>(value, field);
            data.append(field, size);
        };
        // The second record thus holds 512 here, which adoptsEngineFilesOfItsDevice reads back as
        // the location of b.png.
        put(quint64(i) * 512, 8);
        put(100 + quint64(i), 8);
        put(quint64(names[i].size() + 1), 2);
        data.append(names[i]).append('\0');
        for (int k = 0; k < 4; ++k)
            put(0, 8);
        put(0, 1);
        put(1, 1);
    }
    return data;
}

// Gives 0 when stat fails; the tests use it to tell a rename, which keeps the inode, from a copy.
ino_t inodeOf(const QString &path) {
    struct stat status {};
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

// Each test function, and each data row, runs against a database created new in its own temporary
// folder by init and torn down by cleanup.
class tst_ZelPersistent : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void createsTablesOnce();
    void keepsCustomErase();
    void countsSavedErasesOfDisk();
    void unusableFile_data();
    void unusableFile();
    void survivesKilledWriter();
    void keepsOneRowPerDevice();
    void keepsFileListFieldForField();
    void failedBatchKeepsOldList();
    void storingAgainReplacesContext();
    void removesScanWithItsFiles();
    void keepsEraseContext_data();
    void keepsEraseContext();
    void adoptsEngineFilesOfItsDevice();
    void restoresEngineState();
    void killedListWriterLeavesOldOrNewList();
    void answersCallersOnPoolThreads();

private:
    void reopen();
    QStringList column(const QString &statement);
    bool exec(const QString &statement);
    QString logs(const QString &name) const { return m_dir->filePath("Logs/" + name); }

    // Deletes the folder with its contents when reset, so it must outlive m_persistent.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The database file inside m_dir under ZelPersistent::FileName; reopen and the forked writers
    // all open this same path.
    QString m_path;
    // Reset to close the file before a test alters it on disk or hands it to a child process.
    std::unique_ptr<ZelPersistent> m_persistent;
};

// QTemporaryDir picks a new, empty folder, so every test begins with a first start of the
// database.
void tst_ZelPersistent::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QLatin1String(ZelPersistent::FileName));
    reopen();
}

// The database goes first so it is closed before its folder and files are deleted.
void tst_ZelPersistent::cleanup() {
    m_persistent.reset();
    m_dir.reset();
}

// One connection at a time: the old one goes before the new one opens.
void tst_ZelPersistent::reopen() {
    m_persistent.reset();
    m_persistent = std::make_unique<ZelPersistent>(m_path);
    // Logs is where logs() points: the engine-file tests place qzr.dat and qzr.stt there and find
    // the saved .afl and .stt files; mkpath does nothing when the folder exists.
    QDir(m_dir->path()).mkpath(QStringLiteral("Logs"));
}

// Raw SQL goes through withConnection, so the tests inspect and alter tables on the connection
// ZelPersistent hands out rather than one of their own.
QStringList tst_ZelPersistent::column(const QString &statement) {
    return m_persistent->withConnection(
        [&](QSqlDatabase &database) { return ::column(database, statement); });
}

// Returns only whether the statement ran; used to plant rows, triggers and transactions the public
// methods would not create.
bool tst_ZelPersistent::exec(const QString &statement) {
    return m_persistent->withConnection(
        [&](QSqlDatabase &database) { return QSqlQuery(database).exec(statement); });
}

void tst_ZelPersistent::createsTablesOnce() {
    // sqlite_sequence is left out because SQLite adds it by itself for AUTOINCREMENT tables.
    const QString tables = QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND "
                                          "name != 'sqlite_sequence' ORDER BY rowid");
    QCOMPARE(column(tables), TableDefinitions);
    // Eleven rows expected in insertion order, each read as pattern, size and extension joined by
    // spaces.
    const QStringList patterns = {"ffd8ff 3 jpg",           "424d 2 bmp",       "47494638 4 gif",
                                  "89504E470D0A1A0A 8 png", "494433 3 mp3",     "52494646 4 avi",
                                  "D0CF11E0A1B11AE1 8 doc", "25504446 4 pdf",   "504B0304 4 zip",
                                  "1F8B0808 4 gz",          "377ABCAF271C 6 7z"};
    const QString patternRows = QStringLiteral("SELECT pattern || ' ' || pattern_size || ' ' || "
                                               "extension FROM file_pattern ORDER BY rowid");
    QCOMPARE(column(patternRows), patterns);
    // The default row must hold an empty pattern, not NULL: in SQLite concatenating NULL yields
    // NULL, which would read back as an empty string instead of "[] 0".
    const QString customRows = QStringLiteral(
        "SELECT '[' || customPattern || '] ' || customPatternType FROM custom_erase");
    QCOMPARE(column(customRows), QStringList{"[] 0"});

    // A second start finds every table and adds nothing.
    reopen();
    QCOMPARE(column(tables), TableDefinitions);
    QCOMPARE(column(patternRows), patterns);
    QCOMPARE(column(customRows), QStringList{"[] 0"});
}

void tst_ZelPersistent::keepsCustomErase() {
    // A new database gives back the default method, matching the "[] 0" row made on first start.
    QVERIFY(m_persistent->getCustomErase() == CustomErase{});

    // Three passes in a set order, only the second verified, each kept in order across a reopen.
    const CustomErase method{QStringLiteral("AB:CD EF"), 0, {{3, false}, {2, true}, {1, false}}};
    QVERIFY(m_persistent->saveCustomErase(method));
    reopen();
    QVERIFY(m_persistent->getCustomErase() == method);

    // Saving again replaces the passes instead of adding to them.
    const CustomErase shorter{QStringLiteral("it's \"text\""), 1, {{0, true}}};
    // The second pattern holds single and double quotes, which must come back unchanged.
    QVERIFY(m_persistent->saveCustomErase(shorter));
    reopen();
    QVERIFY(m_persistent->getCustomErase() == shorter);
    // One row after two saves: the method row is replaced, not appended.
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM custom_erase")), QStringList{"1"});
}

void tst_ZelPersistent::countsSavedErasesOfDisk() {
    // Disk 1 with two whole-disk erases and one file erase; disk 2 (written
    // without a serial) with one whole-disk erase.
    QVERIFY(
        exec("INSERT INTO context_device (model, serial, size) VALUES ('Disk A', 'SN1', 5000)"));
    // Disk B's serial is SQL NULL, not an empty string.
    QVERIFY(exec("INSERT INTO context_device (model, serial, size) VALUES ('Disk B', NULL, 8000)"));
    // Each tuple is (diskId, partitionId, mode): ids 1 and 2 are the AUTOINCREMENT ids of the two
    // device rows above, and partitionId -1 stands for the whole disk.
    for (const char *row : {"(1, -1, 0)", "(1, 2, 0)", "(1, -1, 1)", "(2, -1, 0)"})
        QVERIFY(
            exec(QStringLiteral("INSERT INTO context_erase (diskId, partitionId, mode) VALUES ") +
                 QLatin1String(row)));

    const DiskRecord diskA = diskOf(QStringLiteral("Disk A"), QStringLiteral("SN1"), 5000);
    // Mode 0 of disk A counts both its mode 0 rows, whole disk and partition 2; mode 1 finds its
    // single row.
    QCOMPARE(m_persistent->pendingTasks(diskA, 0), 2);
    QCOMPARE(m_persistent->pendingTasks(diskA, 1), 1);
    // Changing only the size or only the serial finds nothing: model, serial and size are matched
    // together.
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk A", "SN1", 5001), 0), 0);
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk A", "SN2", 5000), 0), 0);
    // A NULL serial in the table matches both a null QString and an empty one.
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk B", QString(), 8000), 0), 1);
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk B", "", 8000), 0), 1);
    // A model holding a quote and an always-true clause must find no row, which holds only when
    // the text is compared as a value and not read as SQL.
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk' OR ''='", "", 8000), 0), 0);
}

void tst_ZelPersistent::unusableFile_data() {
    // Each row names what takes the place of the database file before the second start.
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("cut short") << "cut";
}

// A file that is no database, or a cut one, is moved aside with its bytes and
// a fresh database takes its place. A folder in its place is no file of ours:
// it is left alone and the program goes on without saved work.
void tst_ZelPersistent::unusableFile() {
    QFETCH(QString, kind);
    // About 20000 found files push the file past 1 MiB, so halving it cuts into pages the database
    // holds.
    if (kind == QLatin1String("cut")) {
        QVERIFY(m_persistent->storeFileList(imageDisk("/img"), -1, *owned(filesOf("old", 20000))));
        // The connection is closed before the file is truncated under it.
        m_persistent.reset();
        QFile file(m_path);
        QVERIFY(file.size() > 1 << 20);
        QVERIFY(file.resize(file.size() / 2));
    } else {
        m_persistent.reset();
        // The first start's file is removed so a folder or 4096 bytes of 'x' can take its exact
        // path.
        QVERIFY(QFile::remove(m_path));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(m_path));
        else
            QVERIFY(writeFile(m_path, QByteArray(4096, 'x')));
    }
    // Read before reopen so the moved-aside copy can be compared byte for byte.
    const QByteArray before = readFile(m_path);

    reopen();
    const CustomErase method{QStringLiteral("AA"), 0, {{0, false}}};
    if (kind == QLatin1String("folder")) {
        // With a folder at the path nothing is moved aside, each call fails or reports nothing,
        // and the folder is still there after close.
        QVERIFY(m_persistent->movedAside().isEmpty());
        QVERIFY(!m_persistent->getCustomErase());
        QVERIFY(!m_persistent->saveCustomErase(method));
        QCOMPARE(m_persistent->pendingTasks(diskOf("Disk A", "SN1", 5000), 0), 0);
        m_persistent.reset();
        QVERIFY(QFileInfo(m_path).isDir());
        return;
    }
    const QString aside = m_persistent->movedAside();
    // The bad file is kept beside the database under its name plus ".bad-" and a suffix.
    QVERIFY(aside.startsWith(m_path + QStringLiteral(".bad-")));
    QCOMPARE(readFile(aside), before);
    QVERIFY(m_persistent->saveCustomErase(method));
    reopen();
    // The replacement file is sound, so the next start moves nothing aside and still finds the
    // method.
    QVERIFY(m_persistent->movedAside().isEmpty());
    QVERIFY(m_persistent->getCustomErase() == method);
    QCOMPARE(column(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
}

// A process killed in the middle of a large transaction leaves the database
// as it was at the last commit: nothing of the transaction, nothing damaged.
void tst_ZelPersistent::survivesKilledWriter() {
    const CustomErase method{QStringLiteral("AB"), 0, {{2, true}}};
    QVERIFY(m_persistent->saveCustomErase(method));
    const QString name = QStringLiteral("some found file name");
    QVERIFY(exec("BEGIN"));
    // 20000 committed rows give the child enough to rewrite that its one transaction outgrows the
    // small page cache.
    for (int row = 0; row < 20000; ++row)
        QVERIFY(exec(QStringLiteral("INSERT INTO file_info (idx, name) VALUES (%1, '%2')")
                         .arg(row)
                         .arg(name)));
    QVERIFY(exec("COMMIT"));
    m_persistent.reset();
    // Sums the main file and the "-wal" file, so growth in either counts as the child having
    // written.
    const auto stored = [this] {
        return QFileInfo(m_path).size() + QFileInfo(m_path + QLatin1String("-wal")).size();
    };
    const qint64 before = stored();

    // The child never returns to the test: it ends through _exit or the parent's SIGKILL, so no
    // test teardown runs in it.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Rewriting every stored row with a small page cache makes the
        // transaction spill to the files early.
        ZelPersistent writer(m_path);
        writer.withConnection([](QSqlDatabase &database) {
            QSqlQuery query(database);
            // A negative cache_size is a size in KiB, so the cache is 64 KiB; a failing statement
            // ends the child with status 1, which the parent sees as not signalled.
            if (!query.exec("PRAGMA cache_size = -64") || !query.exec("BEGIN"))
                _exit(1);
            // The same rows are updated again and again inside one open BEGIN, so the transaction
            // grows until the kill and is never committed.
            for (;;) {
                if (!query.exec("UPDATE file_info SET name = name || 'x'"))
                    _exit(1);
            }
            return true;
        });
    }
    QElapsedTimer waited;
    waited.start();
    // Polls until the files have grown by 4 << 20 = 4194304 bytes or 30 seconds pass; qWait keeps
    // the event loop turning meanwhile.
    while (stored() < before + (4 << 20) && waited.elapsed() < 30000)
        QTest::qWait(20);
    kill(child, SIGKILL);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // Fails when the child exited on its own, which happens only when one of its statements
    // failed.
    QVERIFY(WIFSIGNALED(status));
    // Without this growth the kill could land before the transaction reached the files, and the
    // checks below would prove little.
    QVERIFY2(stored() >= before + (4 << 20), "the writer never spilled its transaction");

    reopen();
    QCOMPARE(column(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    // Every row still has the committed name: no 'x' added by the killed transaction survives.
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM file_info WHERE name = '%1'").arg(name)),
             QStringList{"20000"});
    QVERIFY(m_persistent->getCustomErase() == method);
}

// A device is one row however often its work is saved; a volume one row of
// its disk; a whole disk is volume -1. A disk without a serial is one too.
void tst_ZelPersistent::keepsOneRowPerDevice() {
    const DiskRecord disk = imageDisk("/img");
    const DiskRecord noSerial = imageDisk("/img2", QString());
    const auto files = owned(filesOf("a", 3));
    for (int round = 0; round < 2; ++round) {
        // Each round stores the same three contexts: the whole disk, its volume 0, and the whole
        // disk without serial.
        for (const auto &[device, volume] :
             {std::pair{disk, -1}, std::pair{disk, 0}, std::pair{noSerial, -1}})
            QVERIFY(m_persistent->storeScanContext(scanContext(device, volume, 0, 0.5f), *files));
    }
    // Two device rows after six stores: the disk with a serial and the one without.
    QCOMPARE(column("SELECT COUNT(*) FROM context_device"), QStringList{"2"});
    QCOMPARE(column("SELECT COUNT(*) FROM context_device_partition"), QStringList{"1"});
    // Volume 0 is recorded as partitionId 1 and whole disks as -1; three rows, not six, so the
    // second round replaced the first.
    QCOMPARE(column("SELECT partitionId FROM context_scan ORDER BY partitionId"),
             (QStringList{"-1", "-1", "1"}));
    // Three contexts of three files each: the second round's lists replaced those of the first.
    QCOMPARE(column("SELECT COUNT(*) FROM file_info"), QStringList{"9"});
}

// Every field of a found file comes back as it was stored, whatever its
// folders are written with.
void tst_ZelPersistent::keepsFileListFieldForField() {
    // The paths mix slash and backslash folders, leading separators, UTF-8 bytes and a 255-byte
    // name.
    QList<QByteArray> paths = {"root.jpg",
                               "A/B/C/D/E/deep.txt",
                               "Windows\\System32\\drivers\\x.sys",
                               "mixed/folder\\name.doc",
                               "\\leading.bin",
                               "/leading/slash.txt",
                               "/root.txt",
                               QByteArray("caf\xc3\xa9/\xe2\x82\xac.txt"),
                               "folder/" + QByteArray(255, 'n') + ".jpg"};
    QList<FileDetail *> files;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Indices i << 40 exceed 32 bits, and with the top bit of location set the values need all
        // 64 bits kept unsigned.
        FileDetail *file = fileOf(paths[i], quint64(i) << 40);
        // flags already hold index % 11 and maybe SelectedFlag; 0x30 and RecoveredFlag add bits
        // that must all come back.
        file->flags |= quint8(0x30 | FileDetail::RecoveredFlag);
        file->location = (quint64(1) << 63) + quint64(i);
        file->extent = quint64(i) * 4096;
        file->deleted = quint8(i % 2);
        // Only the second file carries extra bytes, so both an empty and a filled value are
        // checked.
        file->extra = i == 1 ? QByteArray("$Recycle.Bin/former/path.txt") : QByteArray();
        files.append(file);
    }
    // owned copies the pointer list; stored now frees these FileDetail objects, and files must not
    // free them again.
    const auto stored = owned(files);
    const DiskRecord disk = imageDisk("/img");
    QVERIFY(m_persistent->storeFileList(disk, 0, *stored));
    reopen();
    const auto loaded = m_persistent->loadFileList(disk, 0);
    QVERIFY(loaded);
    // keep takes the loaded FileDetail objects so they are freed when the test ends; loaded still
    // points to them for the comparison.
    const auto keep = owned(*loaded);
    compareFiles(*loaded, *stored);
    // The path column holds the folder part with its trailing separator: empty for root.jpg,
    // "A/B/C/D/E/" for deep.txt.
    QCOMPARE(column("SELECT path FROM file_info ORDER BY rowid LIMIT 2"),
             (QStringList{"", "A/B/C/D/E/"}));
}

// A batch that fails rolls back every batch before it: the old list stays
// whole.
void tst_ZelPersistent::failedBatchKeepsOldList() {
    const DiskRecord disk = imageDisk("/img");
    const auto old = owned(filesOf("old", 1500));
    QVERIFY(m_persistent->storeFileList(disk, -1, *old));
    // Aborts only on a row with idx 2100: the old list's indices stop at 1499, while each new list
    // reaches 2100 after 2100 of its rows have gone in.
    QVERIFY(exec("CREATE TRIGGER refuse AFTER INSERT ON file_info WHEN NEW.idx = 2100 BEGIN "
                 "SELECT RAISE(ABORT, 'disk full'); END"));
    // Both a plain list store and a scan-context store hit the trigger and must report failure.
    QVERIFY(!m_persistent->storeFileList(disk, -1, *owned(filesOf("new", 2500))));
    QVERIFY(!m_persistent->storeScanContext(scanContext(disk, -1, 0, 0.5f),
                                            *owned(filesOf("new", 2500))));
    const auto loaded = m_persistent->loadFileList(disk, -1);
    QVERIFY(loaded);
    const auto keep = owned(*loaded);
    compareFiles(*loaded, *old);
    // 1500 place rows, one per old file: none of the rejected rows remained.
    QCOMPARE(column("SELECT COUNT(*) FROM file_info_place"), QStringList{"1500"});
    // The failed scan-context store left no context behind.
    QVERIFY(!m_persistent->hasScanContext(disk, -1, 0));
}

// Storing again replaces the row of the device and kind, rows an older
// version left twice included: a load never pairs an old list with a new
// position.
void tst_ZelPersistent::storingAgainReplacesContext() {
    const DiskRecord disk = imageDisk("/img");
    QVERIFY(m_persistent->storeScanContext(scanContext(disk, 0, 0, 0.25f),
                                           *owned(filesOf("first", 30))));
    // Plants a second row for the same device and volume (diskId 1, partitionId 1) with another
    // progress, which the next store must also clear.
    QVERIFY(exec("INSERT INTO context_scan (diskId, partitionId, progress, type) VALUES (1, 1, "
                 "0.9, 0)"));
    const auto second = owned(filesOf("second", 12));
    QVERIFY(m_persistent->storeScanContext(scanContext(disk, 0, 0, 0.5f), *second));
    // One row left: both the first store's row and the planted one were replaced.
    QCOMPARE(column("SELECT COUNT(*) FROM context_scan"), QStringList{"1"});
    // Progress 0.5 and the twelve files of the second list show the load paired the newest row
    // with its own list.
    auto context = m_persistent->loadScanContext(disk, 0, 0, true);
    QVERIFY(context);
    QCOMPARE(context->progress, 0.5f);
    compareFiles(context->files, *second);
    // The other kind of scan of the same volume is another context.
    QVERIFY(!m_persistent->hasScanContext(disk, 0, 1));
}

void tst_ZelPersistent::removesScanWithItsFiles() {
    const DiskRecord disk = imageDisk("/img");
    QVERIFY(m_persistent->storeScanContext(scanContext(disk, 0, 0, 1.0f),
                                           *owned(filesOf("stale", 40))));
    // A whole-disk context whose five files must survive removing the volume 0 scan.
    QVERIFY(
        m_persistent->storeScanContext(scanContext(disk, -1, 0, 1.0f), *owned(filesOf("disk", 5))));
    // Removing the volume 0 scan takes its 40 file_info rows and their place rows with it.
    QVERIFY(m_persistent->removeScanContext(disk, 0, 0));
    QVERIFY(!m_persistent->hasScanContext(disk, 0, 0));
    QCOMPARE(column("SELECT COUNT(*) FROM file_info"), QStringList{"5"});
    QCOMPARE(column("SELECT COUNT(*) FROM file_info_place"), QStringList{"5"});
    // What an erase of the whole disk voids: every scan of it.
    QVERIFY(m_persistent->removeScansOf(disk, -1));
    // Volume -1 removed every scan of the disk, the whole-disk one included, with all their files.
    QCOMPARE(column("SELECT COUNT(*) FROM context_scan"), QStringList{"0"});
    QCOMPARE(column("SELECT COUNT(*) FROM file_info"), QStringList{"0"});
}

void tst_ZelPersistent::keepsEraseContext_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("mode");
    QTest::addColumn<quint64>("offset");
    // The third column is the offset the load must give back; 6 << 20 is the 6291456 the test
    // stores.
    QTest::newRow("disk with a serial") << "SN-1" << 0 << quint64(6 << 20);
    // Its twin could have been erased instead: the pass starts over.
    QTest::newRow("disk without a serial") << "" << 0 << quint64(0);
    // A file erase keeps its offset just like a whole-disk erase of a disk with a serial.
    QTest::newRow("file erase") << "SN-1" << 1 << quint64(6 << 20);
}

void tst_ZelPersistent::keepsEraseContext() {
    QFETCH(QString, serial);
    QFETCH(int, mode);
    QFETCH(quint64, offset);
    ContextErase context;
    context.disk = imageDisk("/img", serial);
    context.volumeIndex = 0;
    context.mode = mode;
    // 6 << 20 = 6291456 bytes.
    context.taskOffset = 6 << 20;
    context.progress = 0.4f;
    context.taskEstimatedTime = 77;
    context.date = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    context.crashed = true;
    context.patternsFinished = 1;
    context.filePosition = 2;
    context.customPattern = QStringLiteral("aabb");
    context.passes = {{4, true}, {0, false}, {1, true}};
    context.files = {{"/m/a", true, 7}, {"/m/b", true, 8}, {"/m/c", false, 0}};
    QVERIFY(m_persistent->storeEraseContext(context));
    context.passes.removeLast();
    context.files.removeLast();
    // Storing again must replace both lists: the load expects two passes and two files, where
    // appending would give five of each.
    QVERIFY(m_persistent->storeEraseContext(context));
    reopen();

    // Another mode, or the whole disk (-1), is another context and finds nothing.
    QVERIFY(!m_persistent->loadEraseContext(context.disk, 0, 1 - mode));
    QVERIFY(!m_persistent->loadEraseContext(context.disk, -1, mode));
    const auto loaded = m_persistent->loadEraseContext(context.disk, 0, mode);
    QVERIFY(loaded);
    // The serial "SN-1" rows expect 6291456 back; the row without a serial expects 0.
    QCOMPARE(loaded->taskOffset, offset);
    // blockOffset divides taskOffset by ZelErase::BlockSize, so an offset of 0 gives block 0.
    QCOMPARE(loaded->blockOffset(), offset / ZelErase::BlockSize);
    QCOMPARE(loaded->progress, 0.4f);
    QCOMPARE(loaded->taskEstimatedTime, 77);
    QCOMPARE(loaded->date, context.date);
    QVERIFY(loaded->crashed);
    QCOMPARE(loaded->patternsFinished, 1);
    QCOMPARE(loaded->filePosition, 2);
    QCOMPARE(loaded->customPattern, QStringLiteral("aabb"));
    QCOMPARE(loaded->passes.size(), 2);
    QCOMPARE(loaded->passes[0].type, 4);
    QVERIFY(loaded->passes[0].verify);
    QCOMPARE(loaded->files.size(), 2);
    QCOMPARE(loaded->files[1].path, QStringLiteral("/m/b"));
    QCOMPARE(loaded->files[1].status, 8);
    // Exactly one erase context of this disk and mode.
    QCOMPARE(m_persistent->pendingTasks(context.disk, mode), 1);

    // Removing the context also empties both of its list tables.
    QVERIFY(m_persistent->removeEraseContext(context.disk, 0, mode));
    QVERIFY(!m_persistent->loadEraseContext(context.disk, 0, mode));
    QCOMPARE(column("SELECT COUNT(*) FROM context_erase_pattern_list"), QStringList{"0"});
    QCOMPARE(column("SELECT COUNT(*) FROM context_erase_file_list"), QStringList{"0"});
}

// The engine's list becomes the side file by a rename, and only when the
// engine wrote it for this device; the state of a stopped scan goes with it.
void tst_ZelPersistent::adoptsEngineFilesOfItsDevice() {
    const DiskRecord disk = imageDisk("/img");
    const QByteArray ours = "zeltest1"; // the engine's name for /dev/zeltest1
    // Two found-file records of the engine, plus a state file carrying the same device header.
    QVERIFY(writeFile(logs("qzr.dat"), engineFile(ours, {"a.jpg", "b.png"})));
    QVERIFY(writeFile(logs("qzr.stt"), engineFile(ours) + "state"));
    // Compared below to show the .afl file is qzr.dat renamed, not a copy.
    const ino_t list = inodeOf(logs("qzr.dat"));
    // Stored with an empty list: the found files come from the engine's qzr.dat.
    QVERIFY(m_persistent->storeScanContext(scanContext(disk, 0, 1, 0.4f), {}));
    // Both engine files are gone from Logs under their engine names.
    QVERIFY(!QFile::exists(logs("qzr.dat")) && !QFile::exists(logs("qzr.stt")));
    const QStringList saved = QDir(logs("")).entryList({"*.afl"});
    QCOMPARE(saved.size(), 1);
    QCOMPARE(inodeOf(logs(saved[0])), list);
    // The state is kept beside the list under the same base name with .stt.
    QVERIFY(QFile::exists(logs(QFileInfo(saved[0]).completeBaseName() + ".stt")));

    // Another device's list is refused and the saved one kept.
    QVERIFY(writeFile(logs("qzr.dat"), engineFile("sdz", {"other.jpg"})));
    // The store fails and qzr.dat stays put, because its header names another device.
    QVERIFY(!m_persistent->storeScanContext(scanContext(disk, 0, 1, 0.6f), {}));
    QVERIFY(QFile::exists(logs("qzr.dat")));
    auto context = m_persistent->loadScanContext(disk, 0, 1, true, false);
    QVERIFY(context);
    // Progress 0.4 shows the refused store changed nothing of the saved context.
    QCOMPARE(context->progress, 0.4f);
    QCOMPARE(context->files.size(), 2);
    QCOMPARE(context->files[1]->path, QByteArray("b.png"));
    // 512 is the first field of the second record engineFile wrote.
    QCOMPARE(context->files[1]->location, quint64(512));

    // Stored again without a new list, the saved one stays.
    QVERIFY(QFile::remove(logs("qzr.dat")));
    // With no qzr.dat the saved .afl stays exactly as it was.
    QVERIFY(m_persistent->storeScanContext(scanContext(disk, 0, 1, 0.7f), {}));
    QCOMPARE(QDir(logs("")).entryList({"*.afl"}), saved);

    // Removing the context deletes its side files too.
    QVERIFY(m_persistent->removeScanContext(disk, 0, 1));
    QVERIFY(QDir(logs("")).entryList({"*.afl", "*.stt"}).isEmpty());
}

// The state of a saved engine scan comes back as Logs/qzr.stt only for its
// own device; a finished scan keeps none.
void tst_ZelPersistent::restoresEngineState() {
    const DiskRecord disk = imageDisk("/img");
    // Missing before any scan was stored.
    QCOMPARE(m_persistent->restoreEngineState(disk, 0), ZelPersistent::EngineState::Missing);
    const QByteArray state = engineFile("zeltest1") + "state";
    QVERIFY(writeFile(logs("qzr.dat"), engineFile("zeltest1", {"a.jpg"})));
    QVERIFY(writeFile(logs("qzr.stt"), state));
    // Stores the scan, its state kept beside the list.
    QVERIFY(m_persistent->storeScanContext(scanContext(disk, 0, 1, 0.3f), {}));
    // Another scan's state in its place meanwhile.
    QVERIFY(writeFile(logs("qzr.stt"), engineFile("sdz") + "other"));
    // Restored puts the saved bytes back over the foreign qzr.stt.
    QCOMPARE(m_persistent->restoreEngineState(disk, 0), ZelPersistent::EngineState::Restored);
    QCOMPARE(readFile(logs("qzr.stt")), state);

    // The single saved .stt; rewritten with another device's header, it is refused with
    // OtherDevice.
    const QString saved = logs(QDir(logs("")).entryList({"*.stt"}).value(0));
    QVERIFY(writeFile(saved, engineFile("sdz") + "other"));
    QCOMPARE(m_persistent->restoreEngineState(disk, 0), ZelPersistent::EngineState::OtherDevice);

    QVERIFY(writeFile(logs("qzr.dat"), engineFile("zeltest1", {"a.jpg"})));
    QVERIFY(writeFile(logs("qzr.stt"), state));
    // At progress 1.0 both the saved state and qzr.stt are removed, so nothing is left to restore.
    QVERIFY(m_persistent->storeScanContext(scanContext(disk, 0, 1, 1.0f), {}));
    QVERIFY(!QFile::exists(saved) && !QFile::exists(logs("qzr.stt")));
    QCOMPARE(m_persistent->restoreEngineState(disk, 0), ZelPersistent::EngineState::Missing);
}

// A writer killed while it stores 300,000 found files leaves a sound
// database with the whole old list or the whole new one.
void tst_ZelPersistent::killedListWriterLeavesOldOrNewList() {
    constexpr int NewCount = 300000;
    const DiskRecord disk = imageDisk("/img");
    const auto old = owned(filesOf("old", 1000));
    // The old list, 1000 files at progress 0.25, is committed before the child starts.
    QVERIFY(m_persistent->storeScanContext(scanContext(disk, -1, 0, 0.25f), *old));
    m_persistent.reset();
    const QString journal = m_path + QStringLiteral("-wal");
    int pipeEnds[2];
    // The pipe tells the parent when the child has built its 300000 files, so the wait below times
    // only the store.
    QVERIFY(pipe(pipeEnds) == 0);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ZelPersistent writer(m_path);
        const auto files = owned(filesOf("new", NewCount));
        char ready = 1;
        // Written after the list is built, just before the store starts.
        if (write(pipeEnds[1], &ready, 1) != 1)
            _exit(1);
        writer.storeScanContext(scanContext(disk, -1, 0, 0.75f), *files);
        // Reached only if the store finished before the kill, which the WIFSIGNALED check then
        // reports as a failure.
        _exit(0);
    }
    // With the parent's write end closed, the read gets end of file instead of blocking forever if
    // the child dies before writing.
    close(pipeEnds[1]);
    char ready = 0;
    QCOMPARE(read(pipeEnds[0], &ready, 1), 1);
    close(pipeEnds[0]);
    // Killed once the new rows have reached the journal.
    QElapsedTimer waited;
    waited.start();
    // 8 << 20 = 8 MiB of journal shows the new rows are well under way.
    while (QFileInfo(journal).size() < (8 << 20) && waited.elapsed() < 60000)
        QTest::qWait(5);
    QVERIFY(QFileInfo(journal).size() >= (8 << 20));
    kill(child, SIGKILL);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), "the writer ended before it was killed");

    reopen();
    // A killed writer must not make the next start treat the file as unusable.
    QVERIFY(m_persistent->movedAside().isEmpty());
    QCOMPARE(column(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    auto context = m_persistent->loadScanContext(disk, -1, 0, true);
    QVERIFY(context);
    // Either outcome passes, but only whole: the 1000 old files at 0.25, or all 300000 new ones at
    // 0.75 ending in the right path.
    if (context->progress == 0.25f) {
        compareFiles(context->files, *old);
    } else {
        QCOMPARE(context->progress, 0.75f);
        QCOMPARE(context->files.size(), NewCount);
        QCOMPARE(context->files.last()->path, filesOf("new", NewCount).last()->path);
    }
}

// Callers on pool threads, at the same time, are answered one after another
// on the one connection.
void tst_ZelPersistent::answersCallersOnPoolThreads() {
    QList<QFuture<bool>> jobs;
    for (int k = 0; k < 4; ++k) {
        jobs.append(QtConcurrent::run([this, k] {
            // Each job uses its own serial, SN-0 to SN-3, so the four contexts belong to four
            // devices and do not replace each other.
            const DiskRecord disk =
                imageDisk(QStringLiteral("/img"), QStringLiteral("SN-%1").arg(k));
            // Lists of 500 to 503 files differ in length, so a job reading another job's list
            // fails the size check.
            const auto files = owned(filesOf("pool", 500 + k));
            if (!m_persistent->storeScanContext(scanContext(disk, 0, 0, 0.5f), *files))
                return false;
            auto context = m_persistent->loadScanContext(disk, 0, 0, true);
            return context && context->files.size() == 500 + k &&
                   sameFile(*context->files.last(), *files->last());
        }));
    }
    QList<bool> answers;
    // result() blocks until each job has ended.
    for (QFuture<bool> &job : jobs)
        answers.append(job.result());
    QCOMPARE(answers, QList<bool>(4, true));
    // Four contexts, one per device, all kept.
    QCOMPARE(column("SELECT COUNT(*) FROM context_scan"), QStringList{"4"});
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(tst_ZelPersistent)
#include "tst_zelpersistent.moc"
