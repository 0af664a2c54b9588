/*
 * Keeps the program's saved state in one SQLite file: erase and scan contexts, the custom erase
 * method and found-file lists, all keyed by device rows that tell a disk by model, serial and size
 * and a volume by its index and size. Each public operation hands its work to onDatabaseThread,
 * and most wrap their statements in inTransaction, so a store first removes the older rows for the
 * same device and kind and then inserts, committing both or neither. Lookups call deviceKey with
 * create false, so reading about an unseen device adds no rows; stores pass true. Engine scans
 * keep their found files outside the database: the engine's files in the Logs folder are moved
 * into per-device side files named by a hash of the device, and the state is copied back for a
 * resume. Opening checks the file and moves a damaged one aside before starting a new one.
 */
#include "zelpersistent.h"

#include "appdirectory.h"
#include "logger.h"
#include "recover/engineresults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantHash>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace {

// A table, the tables that belong with it and the rows it starts with, in the
// order in which they are created.
struct TableGroup {
    // Compared against the database's existing tables: when a table of this name exists, none of
    // the group's statements run.
    const char *name;
    // Run in this order, so each table is created before the rows seeded into it.
    std::initializer_list<const char *> statements;
};

const std::initializer_list<TableGroup> &tableGroups() {
    // Seed rows are only inserted together with their table, so an existing database is never
    // seeded twice; custom_erase starts with exactly one row, which saveCustomErase later rewrites
    // in place.
    static const std::initializer_list<TableGroup> groups{
        {"file_pattern",
         {"CREATE TABLE file_pattern ( pattern CHAR(30), pattern_size INT, extension CHAR(10))",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES ('ffd8ff', 3, 'jpg')",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES ('424d', 2, 'bmp')",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES ('47494638', 4, "
          "'gif')",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES "
          "('89504E470D0A1A0A', 8, 'png')",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES ('494433', 3, 'mp3')",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES ('52494646', 4, "
          "'avi')",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES "
          "('D0CF11E0A1B11AE1', 8, 'doc')",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES ('25504446', 4, "
          "'pdf')",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES ('504B0304', 4, "
          "'zip')",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES ('1F8B0808', 4, "
          "'gz')",
          "INSERT INTO file_pattern (pattern, pattern_size, extension) VALUES ('377ABCAF271C', 6, "
          "'7z')"}},
        {"found_files",
         {"CREATE TABLE found_files ( offset UNSIGNED BIG INT, extension CHAR(10))"}},
        {"context_device",
         {"CREATE TABLE context_device ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, model "
          "TEXT, serial TEXT, size BIG INT)",
          "CREATE TABLE context_device_partition ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
          "diskId INT, partitionIndex INT, size BIG INT)"}},
        {"context_erase",
         {"CREATE TABLE context_erase ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, diskId INT, "
          "partitionId INT, mode INT, filePosition INT, taskOffset UNSIGNED BIG INT, progress "
          "FLOAT, taskEstimatedTime INT, customPattern TEXT, patternsFinished INT, date DATE, "
          "crashed INT)",
          "CREATE TABLE context_erase_pattern_list ( contextId INT, sequence INT, pattern INT, "
          "verify INT)",
          "CREATE TABLE context_erase_file_list ( contextId INT, filePath TEXT, isErased INT, "
          "status INT)"}},
        {"custom_erase",
         {"CREATE TABLE custom_erase ( customPattern TEXT, customPatternType INT)",
          "CREATE TABLE custom_erase_pattern_list ( pattern INT, verify INT)",
          "INSERT INTO custom_erase (customPattern, customPatternType) VALUES ('',  0)"}},
        {"file_info",
         {"CREATE TABLE file_info ( idx UNSIGNED BIG INT, diskId INT, partitionId INT, name TEXT, "
          "path TEXT, creation BIG INT, modified BIG INT, lastAccess BIG INT, size UNSIGNED BIG "
          "INT, integrity INT, recovered INT, selected INT)"}},
        {"context_scan",
         {"CREATE TABLE context_scan ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, diskId INT, "
          "partitionId INT, taskCompleted UNSIGNED BIG INT, taskOffset UNSIGNED BIG INT, progress "
          "FLOAT, taskEstimatedTime INT, mode INT, type INT, date DATE, crashed INT)"}},
        // What a found file has beyond the columns of file_info, by the
        // file_info row it belongs to.
        {"file_info_place",
         {"CREATE TABLE file_info_place ( fileRowId INTEGER PRIMARY KEY, location UNSIGNED BIG "
          "INT, extent UNSIGNED BIG INT, deleted INT, scannerFlags INT, extra BLOB)"}},
    };
    return groups;
}

// A row written without a text leaves NULL in the column; compared as text,
// it is the empty one.
QString boundText(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// The flags that file_info has no column for: the scanner's own bits.
constexpr quint8 ScannerFlags = 0x30;

// file_info keeps a found path as its name and the folder part before it,
// which ends with "/": one that ends with a backslash gets a "/" after it, so
// that the path comes back as it was. A file with no folder has an empty one.
void splitPath(const QByteArray &full, QString &folder, QString &name) {
    // One past the last separator of either kind, or 0 when there is none, so a bare name keeps an
    // empty folder. For "/a/b.jpg" the folder is "/a/" and the name "b.jpg"; for "C:\dir\x.doc"
    // the folder is stored as "C:\dir\/". Both separators are ASCII, so cutting the bytes never
    // splits a UTF-8 character.
    const qsizetype cut = std::max(full.lastIndexOf('/'), full.lastIndexOf('\\')) + 1;
    QByteArray head = full.left(cut);
    if (head.endsWith('\\'))
        head += '/';
    folder = QString::fromUtf8(head);
    name = QString::fromUtf8(full.mid(cut));
}

QByteArray joinPath(const QString &folder, const QString &name) {
    QByteArray head = folder.toUtf8();
    // Only the "/" that splitPath added after a backslash is chopped, so "C:\dir\/" with "x.doc"
    // gives back "C:\dir\x.doc", while a folder ending in a plain "/" is kept whole.
    if (head.endsWith("\\/"))
        head.chop(1);
    return head + name.toUtf8();
}

// The name of a device's side files: a hash of the disk's caption, serial and
// size and the volume's id, the same on every run.
QString sideFileKey(const DiskRecord &disk, int partitionId) {
    const QByteArray text =
        (disk.caption + QLatin1Char('-') + disk.serial + QLatin1Char('-') +
         QString::number(disk.size) + QStringLiteral("-p") + QString::number(partitionId))
            .toLocal8Bit();
    quint64 hash = 974538;
    // Each byte is sign-extended before it is added, so bytes from 0x80 up lower the sum; the
    // products wrap modulo 2^64 because hash is unsigned.
    for (const char byte : text)
        hash = hash * 39 + quint64(qint64(static_cast<signed char>(byte)));
    // Printed as a signed number, so the key may begin with "-".
    return QString::number(qint64(hash));
}

bool renameOver(const QString &from, const QString &to) {
    // Uses the C rename on the file-system encoded names; on failure both paths are logged, false
    // is returned and `from` stays where it was.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    ZEL_LOG_ERROR(QStringLiteral("Unable to move %1 to %2").arg(from, to));
    return false;
}

} // namespace

ZelPersistent &ZelPersistent::instance() {
    // Never deleted: the connection must not be torn down after the SQL
    // module's plugins are gone at exit.
    static ZelPersistent *persistent =
        new ZelPersistent(QDir(AppDirectory::dataPath()).filePath(QLatin1String(FileName)));
    return *persistent;
}

// The worker has no parent so it can be moved to the thread; the connection name carries the
// object's address, so two instances never share a Qt connection; side files and engine files live
// in "Logs" next to the database file.
ZelPersistent::ZelPersistent(const QString &databasePath, QObject *parent)
    : QObject(parent)
    , m_worker(new QObject)
    , m_connection(QStringLiteral("zel-persistent-%1").arg(quintptr(this)))
    , m_logsPath(QFileInfo(databasePath).absolutePath() + QStringLiteral("/Logs")) {
    m_thread.setObjectName(QStringLiteral("persistent"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    // The result of open is not kept: after a failed open the connection stays closed, and every
    // later statement fails through the open checks in run and inTransaction with a logged error.
    onDatabaseThread([&] { return open(databasePath); });
}

ZelPersistent::~ZelPersistent() {
    // Closing goes through the same path as opening; the thread is stopped and waited for before
    // the worker it hosts is deleted.
    onDatabaseThread([this] {
        close();
        return true;
    });
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

QString ZelPersistent::devicePath(const DiskRecord &disk, int volumeIndex) {
    // A valid index gives the volume's path, anything else the disk's own device ID; this path is
    // what the engine's files are checked against.
    if (volumeIndex >= 0 && volumeIndex < disk.volumes.size())
        return disk.volumes[volumeIndex].path;
    return disk.deviceID;
}

bool ZelPersistent::open(const QString &databasePath) {
    // The connection must be registered before openChecked fetches it through database().
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    OpenResult opened = openChecked(databasePath);
    // Only a damaged file is moved aside and tried once more as a new file; a second failure, or
    // one that is merely unopenable, leaves the connection removed and false returned, with the
    // file untouched.
    if (opened == Damaged) {
        close();
        moveAside(databasePath);
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        opened = openChecked(databasePath);
    }
    if (opened != Usable) {
        close();
        return false;
    }
    // Tables are created on every open, including on a new file that replaced a damaged one.
    return createTables();
}

// Opens the file and checks it. A file that is not a database or fails the
// check is damaged; one that is locked by another program or cannot be
// reached is only unusable for now.
ZelPersistent::OpenResult ZelPersistent::openChecked(const QString &databasePath) {
    ZEL_LOG_INFO(QStringLiteral("Opening database"));
    QSqlDatabase database = ZelPersistent::database();
    database.setDatabaseName(databasePath);
    if (!database.open()) {
        ZEL_LOG_ERROR(
            QStringLiteral("Unable to open database %1").arg(database.lastError().text()));
        return Unopenable;
    }
    QSqlQuery check(database);
    if (!run(check, QStringLiteral("PRAGMA quick_check"), {}, "init")) {
        // The primary result code, without its extended bits.
        const int code = check.lastError().nativeErrorCode().toInt() & 0xFF;
        // Corruption and a non-database file mark the file damaged; any other error, such as a
        // busy or locked file, keeps it in place as unopenable.
        return code == SqliteCorrupt || code == SqliteNotADatabase ? Damaged : Unopenable;
    }
    // quick_check yields the single row "ok" on success; otherwise its first row is the first
    // problem found, which is what the log shows.
    if (!check.next() || check.value(0).toString() != QLatin1String("ok")) {
        ZEL_LOG_ERROR(
            QStringLiteral("The database fails its check: %1").arg(check.value(0).toString()));
        return Damaged;
    }
    check.finish();
    // Committed saves survive a killed process and a power cut; the journal
    // is a file of its own, so a write cut short leaves the last commit whole.
    if (!run(QStringLiteral("PRAGMA journal_mode = WAL"), {}, "init") ||
        !run(QStringLiteral("PRAGMA synchronous = FULL"), {}, "init") ||
        !run(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"), {}, "init"))
        return Unopenable;
    ZEL_LOG_INFO(QStringLiteral("Database connected!"));
    return Usable;
}

// The file and its journal keep their bytes under a new name, for whoever
// wants to look at them; nothing is written over them.
void ZelPersistent::moveAside(const QString &databasePath) {
    // The aside name is the path plus ".bad-" and the local time, for example "db.bad-<time>".
    QString aside = databasePath + QStringLiteral(".bad-") +
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // On a clash the part before any "~" is kept and a counter appended: "db.bad-<time>~2", then
    // "~3", never "~2~3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = aside.section(QLatin1Char('~'), 0, 0) + QStringLiteral("~%1").arg(n);
    // When the main file cannot be moved, nothing else is moved and m_movedAside stays unset; open
    // then tries the same file once more.
    if (!renameOver(databasePath, aside))
        return;
    // The WAL and shared-memory files follow under the same suffixes, so the moved copy keeps its
    // journal beside it.
    for (const char *journal : {"-wal", "-shm"}) {
        if (QFileInfo::exists(databasePath + QLatin1String(journal)))
            renameOver(databasePath + QLatin1String(journal), aside + QLatin1String(journal));
    }
    ZEL_LOG_ERROR(QStringLiteral("The database %1 could not be used; it was moved to %2 and a "
                                 "new one started")
                      .arg(databasePath, aside));
    m_movedAside = aside;
}

void ZelPersistent::close() {
    {
        QSqlDatabase database = ZelPersistent::database();
        database.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool ZelPersistent::createTables() {
    // Tables are looked up once, before anything is created, so the list reflects the file as it
    // was opened.
    const QStringList existing = database().tables();
    for (const TableGroup &group : tableGroups()) {
        if (existing.contains(QLatin1String(group.name)))
            continue;
        // A database that refuses one table refuses them all.
        for (const char *statement : group.statements) {
            if (!run(QLatin1String(statement), {}, "init"))
                return false;
        }
        // Logged once per fresh set of tables, keyed to the first group.
        if (qstrcmp(group.name, "file_pattern") == 0)
            ZEL_LOG_INFO(QStringLiteral("Table created!"));
    }
    return true;
}

// Prepares the statement, binds the named values and runs it; a failure is
// logged under the operation's name.
bool ZelPersistent::run(QSqlQuery &query, const QString &statement, const QVariantHash &values,
                        const char *operation) {
    // A connection that failed to open gives false with a log line rather than a statement run on
    // a closed database.
    if (!database().isOpen()) {
        ZEL_LOG_ERROR(QStringLiteral("%1 Error: database not open").arg(QLatin1String(operation)));
        return false;
    }
    // Named values are bound after prepare; a prepare failure and an exec failure end in the same
    // log line with the driver's error.
    if (query.prepare(statement)) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            query.bindValue(it.key(), it.value());
        if (query.exec())
            return true;
    }
    ZEL_LOG_ERROR(
        QStringLiteral("%1 Error: %2").arg(QLatin1String(operation), query.lastError().text()));
    return false;
}

bool ZelPersistent::run(const QString &statement, const QVariantHash &values,
                        const char *operation) {
    // A fresh query per call; callers that need result rows or lastInsertId use the overload that
    // takes their own query.
    QSqlQuery query(database());
    return run(query, statement, values, operation);
}

// Never opens the database again: one that failed to open stays closed.
QSqlDatabase ZelPersistent::database() const {
    return QSqlDatabase::database(m_connection, false);
}

// Runs `body` in one transaction: all of it is committed, or none of it.
template <typename Body>
bool ZelPersistent::inTransaction(const char *operation, Body body) {
    // Fails at once, logged, when the database is closed or no transaction can begin, without
    // running the body.
    QSqlDatabase database = ZelPersistent::database();
    if (!database.isOpen() || !database.transaction()) {
        ZEL_LOG_ERROR(QStringLiteral("%1 Error: %2")
                          .arg(QLatin1String(operation), database.lastError().text()));
        return false;
    }
    // The body runs on the same connection, so every run it makes joins the open transaction.
    const bool done = body();
    if (done && database.commit())
        return true;
    // Only a commit failure is logged here; a body that returns false has already logged through
    // run.
    if (done)
        ZEL_LOG_ERROR(QStringLiteral("%1 Error: %2")
                          .arg(QLatin1String(operation), database.lastError().text()));
    // Reached both when the body fails and when the commit fails, so nothing of the body stays
    // written.
    database.rollback();
    return false;
}

std::optional<CustomErase> ZelPersistent::getCustomErase() {
    // A failed query gives nullopt, distinct from a method with no saved passes; a table without a
    // row leaves the CustomErase defaults.
    return onDatabaseThread([this]() -> std::optional<CustomErase> {
        QSqlQuery method(database());
        if (!run(method, QStringLiteral("SELECT * FROM custom_erase"), {}, "getCustomErase"))
            return std::nullopt;
        CustomErase custom;
        if (method.next()) {
            custom.pattern = method.value(QStringLiteral("customPattern")).toString();
            custom.patternType = method.value(QStringLiteral("customPatternType")).toInt();
        }
        QSqlQuery passes(database());
        if (!run(passes, QStringLiteral("SELECT * FROM custom_erase_pattern_list"), {},
                 "getCustomErase"))
            return std::nullopt;
        // Passes come back in table order, since the query has no ORDER BY; saveCustomErase
        // inserts them in the method's order.
        while (passes.next())
            custom.passes.append({passes.value(QStringLiteral("pattern")).toInt(),
                                  passes.value(QStringLiteral("verify")).toInt() != 0});
        return custom;
    });
}

bool ZelPersistent::saveCustomErase(const CustomErase &method) {
    // The UPDATE has no WHERE and rewrites every row of custom_erase, which holds the single
    // seeded row; the pass list is deleted and rewritten whole.
    return onDatabaseThread([&] {
        return inTransaction("saveCustomErase", [&] {
            bool saved =
                run(QStringLiteral("UPDATE custom_erase set customPattern = :customPattern, "
                                   "customPatternType = :customPatternType "),
                    {{QStringLiteral(":customPattern"), boundText(method.pattern)},
                     {QStringLiteral(":customPatternType"), method.patternType}},
                    "saveCustomErase") &&
                run(QStringLiteral("DELETE FROM custom_erase_pattern_list"), {}, "saveCustomErase");
            // The loop stops at the first failed insert, and the false result rolls back the
            // update and the deletion with it.
            for (qsizetype i = 0; saved && i < method.passes.size(); ++i)
                saved = run(QStringLiteral("INSERT INTO custom_erase_pattern_list (pattern, "
                                           "verify) VALUES (:pattern, :verify)"),
                            {{QStringLiteral(":pattern"), method.passes[i].type},
                             {QStringLiteral(":verify"), int(method.passes[i].verify)}},
                            "saveCustomErase");
            return saved;
        });
    });
}

int ZelPersistent::pendingTasks(const DiskRecord &disk, int mode) {
    // Counts saved erases of the mode on every volume of the disk, as there is no partition
    // filter; a failed query and no saved erase both give 0.
    return onDatabaseThread([&] {
        QSqlQuery query(database());
        const bool counted =
            run(query,
                QStringLiteral("SELECT COUNT(*) FROM context_erase JOIN context_device ON "
                               "context_device.id = context_erase.diskId WHERE "
                               "IFNULL(context_device.model, '') = :model AND "
                               "IFNULL(context_device.serial, '') = :serial AND "
                               "context_device.size = :size AND context_erase.mode = :mode"),
                {{QStringLiteral(":model"), boundText(disk.caption)},
                 {QStringLiteral(":serial"), boundText(disk.serial)},
                 {QStringLiteral(":size"), disk.size},
                 {QStringLiteral(":mode"), mode}},
                "pendingTasks");
        return counted && query.next() ? query.value(0).toInt() : 0;
    });
}

// ---- Devices ----

// The ids of the disk and volume; with `create`, rows are added for a device
// seen for the first time. None when it has no row or on failure.
std::optional<ZelPersistent::DeviceKey> ZelPersistent::deviceKey(const DiskRecord &disk,
                                                                 int volumeIndex, bool create) {
    // A failed or missing disk row gives none; a partition of -1, the whole disk, is a valid key,
    // and only -2 gives none.
    DeviceKey key;
    key.disk = diskId(disk, create);
    if (key.disk < 0)
        return std::nullopt;
    key.partition = partitionId(key.disk, disk, volumeIndex, create);
    if (key.partition == -2)
        return std::nullopt;
    return key;
}

int ZelPersistent::diskId(const DiskRecord &disk, bool create) {
    // ORDER BY id takes the oldest row if the same model, serial and size were ever stored twice.
    return findOrAdd(
        QStringLiteral("SELECT id FROM context_device WHERE IFNULL(model, '') = :model AND "
                       "IFNULL(serial, '') = :serial AND size = :size ORDER BY id"),
        QStringLiteral(
            "INSERT INTO context_device (model, serial, size) VALUES (:model, :serial, :size)"),
        {{QStringLiteral(":model"), boundText(disk.caption)},
         {QStringLiteral(":serial"), boundText(disk.serial)},
         {QStringLiteral(":size"), disk.size}},
        create, -1);
}

// -1 for the whole disk, -2 when the volume has no row or on failure.
int ZelPersistent::partitionId(int diskId, const DiskRecord &disk, int volumeIndex, bool create) {
    // An index outside the disk's volumes means the whole disk without any lookup: index 5 on a
    // disk with two volumes gets -1.
    if (volumeIndex < 0 || volumeIndex >= disk.volumes.size())
        return -1;
    return findOrAdd(
        QStringLiteral("SELECT id FROM context_device_partition WHERE diskId = :diskId AND "
                       "partitionIndex = :partitionIndex AND size = :size ORDER BY id"),
        QStringLiteral("INSERT INTO context_device_partition (diskId, partitionIndex, size) "
                       "VALUES (:diskId, :partitionIndex, :size)"),
        {{QStringLiteral(":diskId"), diskId},
         {QStringLiteral(":partitionIndex"), volumeIndex},
         {QStringLiteral(":size"), disk.volumes[volumeIndex].size}},
        create, -2);
}

// The id of the first row `select` finds; with `create`, the id of the row
// `insert` adds when there is none. `missing` when neither, or on failure.
int ZelPersistent::findOrAdd(const QString &select, const QString &insert,
                             const QVariantHash &values, bool create, int missing) {
    QSqlQuery query(database());
    // Both statements use the same named values, so one hash serves the lookup and the insert.
    if (!run(query, select, values, "deviceId"))
        return missing;
    if (query.next())
        return query.value(0).toInt();
    // The insert reuses the query, whose lastInsertId then gives the new row's id.
    if (!create || !run(query, insert, values, "saveDevice"))
        return missing;
    return query.lastInsertId().toInt();
}

// The ids of the rows of `table` for the device whose column `kind` is
// `value`, newest first.
QList<int> ZelPersistent::ids(const char *table, const DeviceKey &key, const char *kind, int value,
                              const char *operation) {
    // Table and column names go into the SQL text, not bound; every caller here passes a literal.
    QSqlQuery query(database());
    QList<int> found;
    if (!run(query,
             QStringLiteral("SELECT id FROM %1 WHERE diskId = :diskId AND partitionId = "
                            ":partitionId AND %2 = :value ORDER BY id DESC")
                 .arg(QLatin1String(table), QLatin1String(kind)),
             {{QStringLiteral(":diskId"), key.disk},
              {QStringLiteral(":partitionId"), key.partition},
              {QStringLiteral(":value"), value}},
             operation))
        return {-1};
    while (query.next())
        found.append(query.value(0).toInt());
    return found;
}

// The id of the newest of those rows; -1 when there is none or on failure.
int ZelPersistent::newestId(const char *table, const DeviceKey &key, const char *kind, int value,
                            const char *operation) {
    // An empty list also gives -1, so callers cannot tell failure from none.
    return ids(table, key, kind, value, operation).value(0, -1);
}

// ---- Erase contexts ----

bool ZelPersistent::removeEraseRows(const DeviceKey &key, int mode) {
    // Every context of the mode for the device is removed, not only the newest, together with its
    // pass and file lists.
    const QList<int> found = ids("context_erase", key, "mode", mode, "removeEraseContext");
    for (const int id : found) {
        if (id < 0)
            return false;
        for (const char *statement :
             {"DELETE FROM context_erase WHERE id = :id",
              "DELETE FROM context_erase_pattern_list WHERE contextId = :id",
              "DELETE FROM context_erase_file_list WHERE contextId = :id"}) {
            if (!run(QLatin1String(statement), {{QStringLiteral(":id"), id}},
                     "removeEraseContextById"))
                return false;
        }
    }
    return true;
}

// Old rows of the same device and mode are removed in the same transaction as the insert, so after
// a success exactly one context is saved for them and after a failure the earlier one remains.
bool ZelPersistent::storeEraseContext(const ContextErase &context) {
    return onDatabaseThread([&] {
        return inTransaction("saveEraseContext", [&] {
            const auto key = deviceKey(context.disk, context.volumeIndex, true);
            if (!key || !removeEraseRows(*key, context.mode))
                return false;
            QSqlQuery row(database());
            if (!run(
                    row,
                    QStringLiteral(
                        "INSERT INTO context_erase (diskId, partitionId, mode, filePosition, "
                        "taskOffset, progress, taskEstimatedTime, customPattern, "
                        "patternsFinished, date, crashed) VALUES (:diskId, :partitionId, :mode, "
                        ":filePosition, :taskOffset, :progress, :taskEstimatedTime, "
                        ":customPattern, :patternsFinished, :date, :crashed)"),
                    {{QStringLiteral(":diskId"), key->disk},
                     {QStringLiteral(":partitionId"), key->partition},
                     {QStringLiteral(":mode"), context.mode},
                     {QStringLiteral(":filePosition"), std::max(context.filePosition, 0)},
                     {QStringLiteral(":taskOffset"), qint64(context.taskOffset)},
                     {QStringLiteral(":progress"), std::max(context.progress, 0.0f)},
                     {QStringLiteral(":taskEstimatedTime"), std::max(context.taskEstimatedTime, 0)},
                     {QStringLiteral(":customPattern"), boundText(context.customPattern)},
                     {QStringLiteral(":patternsFinished"), context.patternsFinished},
                     {QStringLiteral(":date"), context.date},
                     {QStringLiteral(":crashed"), int(context.crashed)}},
                    "saveEraseContext"))
                return false;
            // The new row's id ties the pass and file lists to it.
            const int id = row.lastInsertId().toInt();
            // Each pass is stored with its index as sequence, which loadEraseContext orders by.
            for (qsizetype i = 0; i < context.passes.size(); ++i) {
                if (!run(row,
                         QStringLiteral("INSERT INTO context_erase_pattern_list (contextId, "
                                        "sequence, pattern, verify) VALUES (:contextId, "
                                        ":sequence, :pattern, :verify)"),
                         {{QStringLiteral(":contextId"), id},
                          {QStringLiteral(":sequence"), int(i)},
                          {QStringLiteral(":pattern"), context.passes[i].type},
                          {QStringLiteral(":verify"), int(context.passes[i].verify)}},
                         "saveContextErasePatternsList"))
                    return false;
            }
            for (const EraseItem &item : context.files) {
                if (!run(row,
                         QStringLiteral("INSERT INTO context_erase_file_list (contextId, "
                                        "filePath, isErased, status) VALUES (:contextId, "
                                        ":filePath, :isErased, :status)"),
                         {{QStringLiteral(":contextId"), id},
                          {QStringLiteral(":filePath"), item.path},
                          {QStringLiteral(":isErased"), int(item.overwritten)},
                          {QStringLiteral(":status"), item.status}},
                         "saveContextEraseFilesList"))
                    return false;
            }
            return true;
        });
    });
}

std::unique_ptr<ContextErase> ZelPersistent::loadEraseContext(const DiskRecord &disk,
                                                              int volumeIndex, int mode) {
    return onDatabaseThread([&]() -> std::unique_ptr<ContextErase> {
        // Without create, an unseen device returns null and leaves no rows behind.
        const auto key = deviceKey(disk, volumeIndex, false);
        if (!key)
            return nullptr;
        const int newest = newestId("context_erase", *key, "mode", mode, "eraseContextByDevice");
        if (newest < 0)
            return nullptr;
        const QVariantHash id{{QStringLiteral(":id"), newest}};
        QSqlQuery row(database());
        if (!run(row, QStringLiteral("SELECT * FROM context_erase WHERE id = :id"), id,
                 "eraseContextByDevice") ||
            !row.next())
            return nullptr;
        auto context = std::make_unique<ContextErase>();
        // Device, volume and mode come from the arguments, not from the row.
        context->disk = disk;
        context->volumeIndex = volumeIndex;
        context->mode = mode;
        context->filePosition = std::max(row.value(QStringLiteral("filePosition")).toInt(), 0);
        // Two disks without a serial cannot be told apart: the blocks before
        // the saved offset may be another disk's, so the pass starts over.
        context->taskOffset =
            disk.serial.isEmpty() ? 0 : row.value(QStringLiteral("taskOffset")).toULongLong();
        context->progress = std::max(row.value(QStringLiteral("progress")).toFloat(), 0.0f);
        context->taskEstimatedTime =
            std::max(row.value(QStringLiteral("taskEstimatedTime")).toInt(), 0);
        context->customPattern = row.value(QStringLiteral("customPattern")).toString();
        context->patternsFinished = row.value(QStringLiteral("patternsFinished")).toInt();
        context->date = row.value(QStringLiteral("date")).toDateTime();
        context->crashed = row.value(QStringLiteral("crashed")).toInt() != 0;
        QSqlQuery list(database());
        if (!run(list,
                 QStringLiteral("SELECT * FROM context_erase_pattern_list WHERE contextId = :id "
                                "ORDER BY sequence"),
                 id, "selectContextErasePatternsList"))
            return nullptr;
        while (list.next())
            context->passes.append({list.value(QStringLiteral("pattern")).toInt(),
                                    list.value(QStringLiteral("verify")).toInt() != 0});
        // Files are read in rowid order, the order they were inserted, so filePosition points at
        // the same item as when it was saved; a failure on either list returns null rather than a
        // partial context.
        if (!run(list,
                 QStringLiteral("SELECT * FROM context_erase_file_list WHERE contextId = :id "
                                "ORDER BY rowid"),
                 id, "selectContextEraseFilesList"))
            return nullptr;
        while (list.next())
            context->files.append({list.value(QStringLiteral("filePath")).toString(),
                                   list.value(QStringLiteral("isErased")).toInt() != 0,
                                   list.value(QStringLiteral("status")).toInt()});
        return context;
    });
}

bool ZelPersistent::removeEraseContext(const DiskRecord &disk, int volumeIndex, int mode) {
    return onDatabaseThread([&] {
        return inTransaction("removeEraseContext", [&] {
            const auto key = deviceKey(disk, volumeIndex, false);
            // A device with no rows has nothing to remove and counts as success.
            return !key || removeEraseRows(*key, mode);
        });
    });
}

// ---- Found-file lists ----

// Appends the files in batches; the rows get ids of their own so that the
// extra columns can be tied to them.
bool ZelPersistent::insertFileRows(const DeviceKey &key, const QList<FileDetail *> &files) {
    QSqlQuery query(database());
    // New rows get explicit rowids continuing from the current maximum, so each file_info_place
    // row can name its file_info row before the batch runs. With a maximum of 40 and three files,
    // the rows get 41, 42 and 43; this runs inside the caller's transaction.
    if (!run(query, QStringLiteral("SELECT IFNULL(MAX(rowid), 0) FROM file_info"), {},
             "addFileInfoList") ||
        !query.next())
        return false;
    qint64 rowId = query.value(0).toLongLong();
    QSqlQuery info(database()), place(database());
    // Both inserts are prepared once with positional placeholders and reused for every batch.
    if (!info.prepare(QStringLiteral(
            "INSERT INTO file_info (rowid, idx, diskId, partitionId, name, path, creation, "
            "modified, lastAccess, size, integrity, recovered, selected)VALUES (?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?)")) ||
        !place.prepare(QStringLiteral("INSERT INTO file_info_place (fileRowId, location, extent, "
                                      "deleted, scannerFlags, extra) VALUES (?, ?, ?, ?, ?, ?)"))) {
        ZEL_LOG_ERROR(QStringLiteral("addFileInfoList Error: %1")
                          .arg((info.lastError().isValid() ? info : place).lastError().text()));
        return false;
    }
    // Each batch binds one list per column and runs as one execBatch; an empty file list skips the
    // loop and succeeds.
    for (qsizetype start = 0; start < files.size(); start += FileInfoBatch) {
        const qsizetype end = std::min(files.size(), start + FileInfoBatch);
        QVariantList infoColumns[13], placeColumns[6];
        for (qsizetype i = start; i < end; ++i) {
            const FileDetail &file = *files[i];
            QString folder, name;
            splitPath(file.path, folder, name);
            ++rowId;
            // The values follow the placeholder order of the file_info insert, rowid first.
            const QVariant row[13] = {rowId,
                                      qint64(file.index),
                                      key.disk,
                                      key.partition,
                                      name,
                                      folder,
                                      file.created,
                                      file.modified,
                                      file.accessed,
                                      qint64(file.size),
                                      file.integrity(),
                                      int(file.isRecovered()),
                                      int(file.isSelected())};
            for (int c = 0; c < 13; ++c)
                infoColumns[c].append(row[c]);
            // Only the scanner bits of the flags go here; integrity, recovered and selected have
            // columns of their own in file_info.
            const QVariant extras[6] = {rowId,
                                        qint64(file.location),
                                        qint64(file.extent),
                                        int(file.deleted),
                                        int(file.flags & ScannerFlags),
                                        file.extra};
            for (int c = 0; c < 6; ++c)
                placeColumns[c].append(extras[c]);
        }
        // Per batch, the file_info rows go in before their extra rows; a failed batch returns
        // false, and the caller's transaction drops every batch before it.
        for (auto [query, columns, count] :
             {std::tuple{&info, infoColumns, 13}, std::tuple{&place, placeColumns, 6}}) {
            for (int c = 0; c < count; ++c)
                query->bindValue(c, columns[c]);
            if (!query->execBatch()) {
                ZEL_LOG_ERROR(
                    QStringLiteral("addFileInfoList Error: %1").arg(query->lastError().text()));
                return false;
            }
        }
    }
    return true;
}

bool ZelPersistent::removeDeviceFiles(const DeviceKey &key) {
    // Removes only the rows of this exact disk and partition pair.
    return removeFileRows(
        QStringLiteral("diskId = :diskId AND partitionId = :partitionId"),
        {{QStringLiteral(":diskId"), key.disk}, {QStringLiteral(":partitionId"), key.partition}});
}

// Removes the file_info rows that `where` picks, with their extra columns.
bool ZelPersistent::removeFileRows(const QString &where, const QVariantHash &values) {
    // The extra rows go first because they are found through the file_info rowids; the other order
    // would leave them with nothing to match.
    return run(QStringLiteral("DELETE FROM file_info_place WHERE fileRowId IN (SELECT rowid FROM "
                              "file_info WHERE %1)")
                   .arg(where),
               values, "removeFileInfo") &&
           run(QStringLiteral("DELETE FROM file_info WHERE %1").arg(where), values,
               "removeFileInfo");
}

std::optional<QList<FileDetail *>> ZelPersistent::selectFileRows(const DeviceKey &key) {
    QSqlQuery query(database());
    // Forward-only lets Qt drop rows already read, which matters for long lists.
    query.setForwardOnly(true);
    // The LEFT JOIN keeps files that have no extra row: their place columns read as NULL and so as
    // 0 or empty.
    if (!run(query,
             QStringLiteral("SELECT f.idx, f.name, f.path, f.creation, f.modified, f.lastAccess, "
                            "f.size, f.integrity, f.recovered, f.selected, p.location, p.extent, "
                            "p.deleted, p.scannerFlags, p.extra FROM file_info f LEFT JOIN "
                            "file_info_place p ON p.fileRowId = f.rowid WHERE f.diskId = :diskId "
                            "AND f.partitionId = :partitionId ORDER BY f.rowid"),
             {{QStringLiteral(":diskId"), key.disk},
              {QStringLiteral(":partitionId"), key.partition}},
             "loadFileInfoList"))
        return std::nullopt;
    QList<FileDetail *> files;
    while (query.next()) {
        auto *file = new FileDetail;
        file->index = query.value(0).toULongLong();
        file->path = joinPath(query.value(2).toString(), query.value(1).toString());
        file->created = query.value(3).toLongLong();
        file->modified = query.value(4).toLongLong();
        file->accessed = query.value(5).toLongLong();
        file->size = query.value(6).toULongLong();
        // Rebuilds the flag byte from four sources: integrity masked to its bits, the recovered
        // and selected bits from their columns, and the scanner bits kept in file_info_place.
        file->flags = quint8((query.value(7).toInt() & FileDetail::IntegrityMask) |
                             (query.value(8).toInt() ? FileDetail::RecoveredFlag : 0) |
                             (query.value(9).toInt() ? FileDetail::SelectedFlag : 0) |
                             (query.value(13).toInt() & ScannerFlags));
        file->location = query.value(10).toULongLong();
        file->extent = query.value(11).toULongLong();
        file->deleted = quint8(query.value(12).toInt());
        file->extra = query.value(14).toByteArray();
        // The FileDetail objects belong to the caller from here on.
        files.append(file);
    }
    return files;
}

bool ZelPersistent::storeFileList(const DiskRecord &disk, int volumeIndex,
                                  const QList<FileDetail *> &files) {
    return onDatabaseThread([&] {
        // Creates device rows if needed, then replaces the device's whole list in one transaction.
        return inTransaction("addFileInfoList", [&] {
            const auto key = deviceKey(disk, volumeIndex, true);
            return key && removeDeviceFiles(*key) && insertFileRows(*key, files);
        });
    });
}

std::optional<QList<FileDetail *>> ZelPersistent::loadFileList(const DiskRecord &disk,
                                                               int volumeIndex) {
    return onDatabaseThread([&]() -> std::optional<QList<FileDetail *>> {
        // An unseen device gives an empty list, while a failed query gives nullopt.
        const auto key = deviceKey(disk, volumeIndex, false);
        if (!key)
            return QList<FileDetail *>();
        return selectFileRows(*key);
    });
}

// ---- Scan contexts ----

QString ZelPersistent::sideFile(const DiskRecord &disk, const DeviceKey &key,
                                const char *suffix) const {
    // The key hashes the disk's caption, serial and size with the partition id, not the disk id; a
    // whole-disk scan uses partition -1.
    return m_logsPath + QLatin1Char('/') + sideFileKey(disk, key.partition) + QLatin1String(suffix);
}

// Moves the engine's found-file list, and for a stopped scan its state, into
// the device's side files, each replaced in one step. Files the engine wrote
// for another device are left alone. A finished scan has no state to resume:
// the one a resume started from is dropped.
bool ZelPersistent::adoptEngineFiles(const ContextScan &context, const DeviceKey &key) {
    const DiskRecord &disk = context.disk;
    const QString device = devicePath(disk, context.volumeIndex);
    // The engine's own list and state files in the Logs folder, which this method moves under the
    // device's name.
    const QString list = m_logsPath + QStringLiteral("/qzr.dat");
    const QString state = m_logsPath + QStringLiteral("/qzr.stt");
    const QString savedList = sideFile(disk, key, ".afl");
    const QString savedState = sideFile(disk, key, ".stt");
    ZEL_LOG_INFO(QStringLiteral("updateAdvanceFileInfo device: %1, diskId: %2, partitionId: %3")
                     .arg(device)
                     .arg(key.disk)
                     .arg(key.partition));
    // Without a fresh engine list, the save succeeds only if an earlier save already moved one
    // into place.
    if (!QFileInfo::exists(list))
        return QFileInfo::exists(savedList);
    // A list written for another device fails the store, and the context row inserted before this
    // call is rolled back.
    if (!engineFileNamesDevice(list, device)) {
        ZEL_LOG_ERROR(QStringLiteral("updateAdvanceFileInfo Error: %1 was written for another "
                                     "device than %2")
                          .arg(list, device));
        return false;
    }
    // Progress below 1 means the scan stopped; its state, when it names this device, replaces the
    // saved one.
    if (context.progress < 1.0f && engineFileNamesDevice(state, device)) {
        if (!renameOver(state, savedState))
            return false;
    } else {
        // A finished scan, or a state for another device, drops the saved state; the engine's
        // state is deleted only when it names this device.
        QFile::remove(savedState);
        if (engineFileNamesDevice(state, device))
            QFile::remove(state);
    }
    // The list is moved last; its failure fails the whole store.
    return renameOver(list, savedList);
}

bool ZelPersistent::removeScanRows(const DeviceKey &key, int type) {
    // Every scan of the kind for the device is removed, not only the newest; a -1 entry means the
    // lookup failed.
    const QList<int> found = ids("context_scan", key, "type", type, "removeScanContext");
    for (const int id : found) {
        if (id < 0 || !run(QStringLiteral("DELETE FROM context_scan WHERE id = :id"),
                           {{QStringLiteral(":id"), id}}, "removeScanContextById"))
            return false;
    }
    return true;
}

bool ZelPersistent::storeScanContext(const ContextScan &context, const QList<FileDetail *> &files) {
    return onDatabaseThread([&] {
        return inTransaction("saveScanContext", [&] {
            const auto key = deviceKey(context.disk, context.volumeIndex, true);
            // Old rows of the same device and kind go first, so one scan per kind stays saved.
            if (!key || !removeScanRows(*key, context.type))
                return false;
            if (!run(
                    QStringLiteral(
                        "INSERT INTO context_scan (diskId, partitionId, taskCompleted, "
                        "taskOffset, progress, taskEstimatedTime, mode, type, date, crashed) "
                        "VALUES (:diskId, :partitionId, :taskCompleted, :taskOffset, :progress, "
                        ":taskEstimatedTime, :mode, :type, :date, :crashed)"),
                    {{QStringLiteral(":diskId"), key->disk},
                     {QStringLiteral(":partitionId"), key->partition},
                     {QStringLiteral(":taskCompleted"), qint64(context.taskCompleted)},
                     {QStringLiteral(":taskOffset"), qint64(context.taskOffset)},
                     {QStringLiteral(":progress"), std::max(context.progress, 0.0f)},
                     {QStringLiteral(":taskEstimatedTime"), std::max(context.taskEstimatedTime, 0)},
                     {QStringLiteral(":mode"), context.mode},
                     {QStringLiteral(":type"), context.type},
                     {QStringLiteral(":date"), context.date},
                     {QStringLiteral(":crashed"), int(context.crashed)}},
                    "saveScanContext"))
                return false;
            // An engine scan leaves file_info untouched and keeps its files in side files; a fast
            // scan replaces the device's file_info rows with `files`.
            if (context.type == ContextScan::EngineType)
                return adoptEngineFiles(context, *key);
            return removeDeviceFiles(*key) && insertFileRows(*key, files);
        });
    });
}

std::unique_ptr<ContextScan> ZelPersistent::loadScanContext(const DiskRecord &disk, int volumeIndex,
                                                            int type, bool withFiles,
                                                            bool filterOn) {
    return onDatabaseThread([&]() -> std::unique_ptr<ContextScan> {
        const auto key = deviceKey(disk, volumeIndex, false);
        if (!key)
            return nullptr;
        const int newest = newestId("context_scan", *key, "type", type, "scanContextByDevice");
        if (newest < 0)
            return nullptr;
        QSqlQuery row(database());
        if (!run(row, QStringLiteral("SELECT * FROM context_scan WHERE id = :id"),
                 {{QStringLiteral(":id"), newest}}, "scanContextByDevice") ||
            !row.next())
            return nullptr;
        auto context = std::make_unique<ContextScan>();
        // Device, volume and kind come from the arguments; the other fields come from the newest
        // row of that kind.
        context->disk = disk;
        context->volumeIndex = volumeIndex;
        context->type = type;
        context->taskCompleted = row.value(QStringLiteral("taskCompleted")).toULongLong();
        context->taskOffset = row.value(QStringLiteral("taskOffset")).toULongLong();
        context->progress = std::max(row.value(QStringLiteral("progress")).toFloat(), 0.0f);
        context->taskEstimatedTime =
            std::max(row.value(QStringLiteral("taskEstimatedTime")).toInt(), 0);
        context->mode = row.value(QStringLiteral("mode")).toInt();
        context->date = row.value(QStringLiteral("date")).toDateTime();
        context->crashed = row.value(QStringLiteral("crashed")).toInt() != 0;
        // Without files the context is returned even when its side file or rows are gone.
        if (!withFiles)
            return context;
        if (type == ContextScan::EngineType) {
            const QString list = sideFile(disk, *key, ".afl");
            // A saved engine row whose list file is gone gives null, as if nothing were saved.
            if (!QFileInfo::exists(list)) {
                ZEL_LOG_ERROR(QStringLiteral("scanContextByDevice Error: %1 is missing").arg(list));
                return nullptr;
            }
            readEngineResults(
                list, filterOn, [] { return true; },
                [&](std::unique_ptr<FileDetail> file) { context->files.append(file.release()); });
            return context;
        }
        // A fast scan's files are the device's file_info rows, the same ones storeFileList
        // replaces.
        auto files = selectFileRows(*key);
        if (!files)
            return nullptr;
        context->files = *files;
        return context;
    });
}

bool ZelPersistent::hasScanContext(const DiskRecord &disk, int volumeIndex, int type) {
    return onDatabaseThread([&] {
        const auto key = deviceKey(disk, volumeIndex, false);
        if (!key)
            return false;
        // A failed lookup reads as no saved scan.
        return newestId("context_scan", *key, "type", type, "hasScanContext") >= 0;
    });
}

bool ZelPersistent::removeScanContext(const DiskRecord &disk, int volumeIndex, int type) {
    return onDatabaseThread([&] {
        const auto key = deviceKey(disk, volumeIndex, false);
        // A device with no rows has nothing to remove and counts as success.
        if (!key)
            return true;
        const bool removed = inTransaction("removeScanContext", [&] {
            return removeScanRows(*key, type) &&
                   (type == ContextScan::EngineType || removeDeviceFiles(*key));
        });
        if (removed && type == ContextScan::EngineType) {
            QFile::remove(sideFile(disk, *key, ".afl"));
            QFile::remove(sideFile(disk, *key, ".stt"));
        }
        return removed;
    });
}

bool ZelPersistent::removeScansOf(const DiskRecord &disk, int volumeIndex) {
    return onDatabaseThread([&] {
        const auto key = deviceKey(disk, volumeIndex, false);
        if (!key)
            return true;
        // A volume's erase voids its own scans and those of the whole disk.
        const QString where = key->partition == -1
                                  ? QStringLiteral("diskId = :diskId")
                                  : QStringLiteral("diskId = :diskId AND partitionId IN (-1, "
                                                   ":partitionId)");
        const QVariantHash values{{QStringLiteral(":diskId"), key->disk},
                                  {QStringLiteral(":partitionId"), key->partition}};
        QList<int> partitions;
        const bool removed = inTransaction("removeScansOf", [&] {
            // The partitions are read before the rows are deleted, so their side file names can
            // still be built afterwards.
            QSqlQuery query(database());
            if (!run(query,
                     QStringLiteral("SELECT DISTINCT partitionId FROM context_scan WHERE %1")
                         .arg(where),
                     values, "pendingScanTasks"))
                return false;
            while (query.next())
                partitions.append(query.value(0).toInt());
            // The same filter clears the matching found-file rows together with the scan rows.
            return run(QStringLiteral("DELETE FROM context_scan WHERE %1").arg(where), values,
                       "removeScanContextById") &&
                   removeFileRows(where, values);
        });
        // Side files are outside the transaction and removed one by one, for each partition read
        // above.
        for (const int partition : std::as_const(partitions)) {
            QFile::remove(sideFile(disk, {key->disk, partition}, ".afl"));
            QFile::remove(sideFile(disk, {key->disk, partition}, ".stt"));
        }
        return removed;
    });
}

ZelPersistent::EngineState ZelPersistent::restoreEngineState(const DiskRecord &disk,
                                                             int volumeIndex) {
    return onDatabaseThread([&] {
        const auto key = deviceKey(disk, volumeIndex, false);
        // No device rows means no key and so no side file: the state is reported missing.
        const QString saved = key ? sideFile(disk, *key, ".stt") : QString();
        if (saved.isEmpty() || !QFileInfo::exists(saved)) {
            ZEL_LOG_WARN(
                QStringLiteral("No saved engine state for %1").arg(devicePath(disk, volumeIndex)));
            return EngineState::Missing;
        }
        // A saved state that names another device path is left unused.
        if (!engineFileNamesDevice(saved, devicePath(disk, volumeIndex))) {
            ZEL_LOG_WARN(QStringLiteral("The saved engine state %1 names another device than %2")
                             .arg(saved, devicePath(disk, volumeIndex)));
            return EngineState::OtherDevice;
        }
        const QString state = m_logsPath + QStringLiteral("/qzr.stt");
        const QString copy = state + QStringLiteral(".new");
        // QFile::copy fails on an existing target, so a copy left from an earlier attempt is
        // removed first.
        QFile::remove(copy);
        // Copy, then rename over the engine's state, so qzr.stt is replaced in one step and the
        // saved side file stays for a later resume; any failure cleans up the copy and reports the
        // state missing.
        if (!QFile::copy(saved, copy) || !renameOver(copy, state)) {
            QFile::remove(copy);
            return EngineState::Missing;
        }
        return EngineState::Restored;
    });
}
