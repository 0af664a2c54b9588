#include "zelpersistent.h"

#include "appdirectory.h"
#include "logger.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantHash>

#include <initializer_list>

namespace {

// A table, the tables that belong with it and the rows it starts with, in the
// order in which they are created.
struct TableGroup {
    const char *name;
    std::initializer_list<const char *> statements;
};

const std::initializer_list<TableGroup> &tableGroups() {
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
    };
    return groups;
}

// A row written without a text leaves NULL in the column; compared as text,
// it is the empty one.
QString boundText(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

ZelPersistent &ZelPersistent::instance() {
    // Never deleted: the connection must not be torn down after the SQL
    // module's plugins are gone at exit.
    static ZelPersistent *persistent =
        new ZelPersistent(QDir(AppDirectory::dataPath()).filePath(QLatin1String(FileName)));
    return *persistent;
}

ZelPersistent::ZelPersistent(const QString &databasePath, QObject *parent)
    : QObject(parent) {
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    if (!openDatabase(databasePath))
        return;
    // Saved lists run to hundreds of thousands of rows, so commits wait for
    // the disk only at checkpoints; the journal is a file of its own so that
    // a process killed in the middle of a write leaves the last commit whole.
    run("PRAGMA journal_mode = WAL", "init");
    run("PRAGMA synchronous = NORMAL", "init");
    run("PRAGMA locking_mode = EXCLUSIVE", "init");
    createTables();
}

ZelPersistent::~ZelPersistent() {
    database().close();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

bool ZelPersistent::openDatabase(const QString &databasePath) {
    ZEL_LOG_INFO(QStringLiteral("Opening database"));
    QSqlDatabase database = ZelPersistent::database();
    database.setDatabaseName(databasePath);
    if (!database.open()) {
        ZEL_LOG_ERROR(
            QStringLiteral("Unable to open database %1").arg(database.lastError().text()));
        return false;
    }
    ZEL_LOG_INFO(QStringLiteral("Database connected!"));
    return true;
}

void ZelPersistent::createTables() {
    const QStringList existing = database().tables();
    for (const TableGroup &group : tableGroups()) {
        if (existing.contains(QLatin1String(group.name)))
            continue;
        // A database that refuses one table refuses them all.
        for (const char *statement : group.statements) {
            if (!run(statement, "init"))
                return;
        }
        if (qstrcmp(group.name, "file_pattern") == 0)
            ZEL_LOG_INFO(QStringLiteral("Table created!"));
    }
}

// Prepares the statement, binds the named values and runs it; a failure is
// logged under the operation's name.
bool ZelPersistent::run(QSqlQuery &query, const QString &statement, const QVariantHash &values,
                        const char *operation) {
    if (!database().isOpen()) {
        ZEL_LOG_ERROR(QStringLiteral("%1 Error: database not open").arg(QLatin1String(operation)));
        return false;
    }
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

bool ZelPersistent::run(const char *statement, const char *operation) {
    QSqlQuery query(database());
    return run(query, QLatin1String(statement), {}, operation);
}

// Never opens the database again: one that failed to open stays closed.
QSqlDatabase ZelPersistent::database() {
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

std::optional<CustomErase> ZelPersistent::getCustomErase() {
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
    while (passes.next())
        custom.passes.append({passes.value(QStringLiteral("pattern")).toInt(),
                              passes.value(QStringLiteral("verify")).toInt() != 0});
    return custom;
}

bool ZelPersistent::saveCustomErase(const CustomErase &method) {
    QSqlDatabase database = ZelPersistent::database();
    if (!database.transaction()) {
        ZEL_LOG_ERROR(QStringLiteral("saveCustomErase Error: %1").arg(database.lastError().text()));
        return false;
    }
    QSqlQuery query(database);
    bool saved = run(query,
                     QStringLiteral("UPDATE custom_erase set customPattern = :customPattern, "
                                    "customPatternType = :customPatternType "),
                     {{QStringLiteral(":customPattern"), boundText(method.pattern)},
                      {QStringLiteral(":customPatternType"), method.patternType}},
                     "saveCustomErase") &&
                 run("DELETE FROM custom_erase_pattern_list", "saveCustomErase");
    for (qsizetype i = 0; saved && i < method.passes.size(); ++i)
        saved = run(query,
                    QStringLiteral("INSERT INTO custom_erase_pattern_list (pattern, verify) VALUES "
                                   "(:pattern, :verify)"),
                    {{QStringLiteral(":pattern"), method.passes[i].type},
                     {QStringLiteral(":verify"), int(method.passes[i].verify)}},
                    "saveCustomErase");
    if (saved && database.commit())
        return true;
    if (saved)
        ZEL_LOG_ERROR(QStringLiteral("saveCustomErase Error: %1").arg(database.lastError().text()));
    database.rollback();
    return false;
}

int ZelPersistent::pendingTasks(const DiskRecord &disk, int mode) {
    QSqlQuery query(database());
    const bool counted =
        run(query,
            QStringLiteral("SELECT COUNT(*) FROM context_erase JOIN context_device ON "
                           "context_device.id = context_erase.diskId WHERE "
                           "IFNULL(context_device.model, '') = :model AND "
                           "IFNULL(context_device.serial, '') = :serial AND context_device.size = "
                           ":size AND context_erase.mode = :mode"),
            {{QStringLiteral(":model"), boundText(disk.caption)},
             {QStringLiteral(":serial"), boundText(disk.serial)},
             {QStringLiteral(":size"), disk.size},
             {QStringLiteral(":mode"), mode}},
            "pendingTasks");
    return counted && query.next() ? query.value(0).toInt() : 0;
}
