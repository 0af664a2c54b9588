// The database "persistent.db3" of the data directory: the devices with saved
// work, the saved scan and erase contexts and the user's custom erase method.
#pragma once

#include "devices/diskrecord.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantHash>

#include <optional>

class QSqlDatabase;
class QSqlQuery;

// The user's custom erase method as stored: the pattern text, how it is typed
// (0 hexadecimal digits, 1 text) and the passes, each a custom pass type
// (0 zeros, 1 random bytes, 2 the pattern, 3 ones) with its verify flag.
struct CustomErase {
    struct Pass {
        int type = 0;
        bool verify = false;
        bool operator==(const Pass &) const = default;
    };
    QString pattern;
    int patternType = 0;
    QList<Pass> passes;
    bool operator==(const CustomErase &) const = default;
};

// One SQLite database over the default connection of the Qt SQL module, so one
// instance at a time. The tables that are missing are created (with their seed
// rows) when it opens.
//
// A database that cannot be opened leaves the program working without it:
// every operation then fails with a log line and answers its "not found"
// value. Used from one thread at a time.
class ZelPersistent : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(ZelPersistent)

public:
    static constexpr const char *FileName = "persistent.db3";

    // The process's database in the data directory, opened on first use and
    // kept until the process ends.
    static ZelPersistent &instance();

    explicit ZelPersistent(const QString &databasePath, QObject *parent = nullptr);
    ~ZelPersistent() override;

    // None when it cannot be read.
    std::optional<CustomErase> getCustomErase();
    // All or nothing: false leaves the stored method as it was.
    bool saveCustomErase(const CustomErase &method);

    // The saved erase contexts of `mode` for the disk with the record's
    // model (caption), serial and size; 0 when there is none or on failure.
    int pendingTasks(const DiskRecord &disk, int mode);

private:
    static QSqlDatabase database();
    bool openDatabase(const QString &databasePath);
    void createTables();
    bool run(QSqlQuery &query, const QString &statement, const QVariantHash &values,
             const char *operation);
    bool run(const char *statement, const char *operation);
};
