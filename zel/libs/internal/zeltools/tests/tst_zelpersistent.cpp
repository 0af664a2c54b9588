// The database on fresh files in a temporary folder: its tables, the custom
// erase method, the count of saved erases of a disk, and files it cannot use.
#include "persistent/zelpersistent.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <csignal>
#include <memory>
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
};

QStringList column(const QString &statement) {
    QSqlQuery query(statement);
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    return values;
}

bool exec(const QString &statement) {
    QSqlQuery query;
    return query.exec(statement);
}

DiskRecord diskOf(const QString &caption, const QString &serial, qint64 size) {
    DiskRecord disk;
    disk.caption = caption;
    disk.serial = serial;
    disk.size = size;
    return disk;
}

} // namespace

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

private:
    void reopen();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<ZelPersistent> m_persistent;
};

void tst_ZelPersistent::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QLatin1String(ZelPersistent::FileName));
    reopen();
}

void tst_ZelPersistent::cleanup() {
    m_persistent.reset();
    m_dir.reset();
}

// One connection at a time: the old one goes before the new one opens.
void tst_ZelPersistent::reopen() {
    m_persistent.reset();
    m_persistent = std::make_unique<ZelPersistent>(m_path);
}

void tst_ZelPersistent::createsTablesOnce() {
    const QString tables = QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND "
                                          "name != 'sqlite_sequence' ORDER BY rowid");
    QCOMPARE(column(tables), TableDefinitions);
    const QStringList patterns = {"ffd8ff 3 jpg",           "424d 2 bmp",       "47494638 4 gif",
                                  "89504E470D0A1A0A 8 png", "494433 3 mp3",     "52494646 4 avi",
                                  "D0CF11E0A1B11AE1 8 doc", "25504446 4 pdf",   "504B0304 4 zip",
                                  "1F8B0808 4 gz",          "377ABCAF271C 6 7z"};
    const QString patternRows = QStringLiteral("SELECT pattern || ' ' || pattern_size || ' ' || "
                                               "extension FROM file_pattern ORDER BY rowid");
    QCOMPARE(column(patternRows), patterns);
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
    QVERIFY(m_persistent->getCustomErase() == CustomErase{});

    const CustomErase method{QStringLiteral("AB:CD EF"), 0, {{3, false}, {2, true}, {1, false}}};
    QVERIFY(m_persistent->saveCustomErase(method));
    reopen();
    QVERIFY(m_persistent->getCustomErase() == method);

    // Saving again replaces the passes instead of adding to them.
    const CustomErase shorter{QStringLiteral("it's \"text\""), 1, {{0, true}}};
    QVERIFY(m_persistent->saveCustomErase(shorter));
    reopen();
    QVERIFY(m_persistent->getCustomErase() == shorter);
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM custom_erase")), QStringList{"1"});
}

void tst_ZelPersistent::countsSavedErasesOfDisk() {
    // Disk 1 with two whole-disk erases and one file erase; disk 2 (written
    // without a serial) with one whole-disk erase.
    QVERIFY(
        exec("INSERT INTO context_device (model, serial, size) VALUES ('Disk A', 'SN1', 5000)"));
    QVERIFY(exec("INSERT INTO context_device (model, serial, size) VALUES ('Disk B', NULL, 8000)"));
    for (const char *row : {"(1, -1, 0)", "(1, 2, 0)", "(1, -1, 1)", "(2, -1, 0)"})
        QVERIFY(
            exec(QStringLiteral("INSERT INTO context_erase (diskId, partitionId, mode) VALUES ") +
                 QLatin1String(row)));

    const DiskRecord diskA = diskOf(QStringLiteral("Disk A"), QStringLiteral("SN1"), 5000);
    QCOMPARE(m_persistent->pendingTasks(diskA, 0), 2);
    QCOMPARE(m_persistent->pendingTasks(diskA, 1), 1);
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk A", "SN1", 5001), 0), 0);
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk A", "SN2", 5000), 0), 0);
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk B", QString(), 8000), 0), 1);
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk B", "", 8000), 0), 1);
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk' OR ''='", "", 8000), 0), 0);
}

void tst_ZelPersistent::unusableFile_data() {
    QTest::addColumn<bool>("folder");
    QTest::newRow("a folder in its place") << true;
    QTest::newRow("not a database") << false;
}

// The program goes on without saved work, and the file is left as it was.
void tst_ZelPersistent::unusableFile() {
    QFETCH(bool, folder);
    m_persistent.reset();
    QVERIFY(QFile::remove(m_path));
    const QByteArray garbage(4096, 'x');
    if (folder) {
        QVERIFY(QDir().mkdir(m_path));
    } else {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(garbage) == garbage.size());
    }

    reopen();
    QVERIFY(!m_persistent->getCustomErase());
    QVERIFY(!m_persistent->saveCustomErase(CustomErase{QStringLiteral("AA"), 0, {{0, false}}}));
    QCOMPARE(m_persistent->pendingTasks(diskOf("Disk A", "SN1", 5000), 0), 0);
    m_persistent.reset();

    if (folder) {
        QVERIFY(QFileInfo(m_path).isDir());
    } else {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), garbage);
    }
}

// A process killed in the middle of a large transaction leaves the database
// as it was at the last commit: nothing of the transaction, nothing damaged.
void tst_ZelPersistent::survivesKilledWriter() {
    const CustomErase method{QStringLiteral("AB"), 0, {{2, true}}};
    QVERIFY(m_persistent->saveCustomErase(method));
    const QString name = QStringLiteral("some found file name");
    QVERIFY(exec("BEGIN"));
    for (int row = 0; row < 20000; ++row)
        QVERIFY(exec(QStringLiteral("INSERT INTO file_info (idx, name) VALUES (%1, '%2')")
                         .arg(row)
                         .arg(name)));
    QVERIFY(exec("COMMIT"));
    m_persistent.reset();
    const auto stored = [this] {
        return QFileInfo(m_path).size() + QFileInfo(m_path + QLatin1String("-wal")).size();
    };
    const qint64 before = stored();

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Rewriting every stored row with a small page cache makes the
        // transaction spill to the files early.
        ZelPersistent writer(m_path);
        QSqlQuery query;
        if (!query.exec("PRAGMA cache_size = -64") || !query.exec("BEGIN"))
            _exit(1);
        for (;;) {
            if (!query.exec("UPDATE file_info SET name = name || 'x'"))
                _exit(1);
        }
    }
    QElapsedTimer waited;
    waited.start();
    while (stored() < before + (4 << 20) && waited.elapsed() < 30000)
        QTest::qWait(20);
    kill(child, SIGKILL);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QVERIFY2(stored() >= before + (4 << 20), "the writer never spilled its transaction");

    reopen();
    QCOMPARE(column(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM file_info WHERE name = '%1'").arg(name)),
             QStringList{"20000"});
    QVERIFY(m_persistent->getCustomErase() == method);
}

QTEST_GUILESS_MAIN(tst_ZelPersistent)
#include "tst_zelpersistent.moc"
