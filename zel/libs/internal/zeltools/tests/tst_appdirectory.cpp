#include "appdirectory.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class tst_AppDirectory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void dataPathFor_data();
    void dataPathFor();
};

void tst_AppDirectory::dataPathFor_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("usable");
    QTest::newRow("writable folder") << "writable" << true;
    QTest::newRow("read-only folder") << "read-only" << false;
    QTest::newRow("missing folder") << "missing" << false;
}

void tst_AppDirectory::dataPathFor() {
    QFETCH(QString, program);
    QFETCH(bool, usable);
    if (program == "read-only" && geteuid() == 0)
        QSKIP("root may write into any folder");
    QTemporaryDir parent;
    const QString path = parent.filePath(program);
    if (program != "missing")
        QVERIFY(QDir().mkpath(path));
    if (program == "read-only")
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));

    const QString data = AppDirectory::dataPathFor(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QCOMPARE(data, usable ? path : fallback);
    QVERIFY(QFileInfo(data).isDir());
}

QTEST_GUILESS_MAIN(tst_AppDirectory)
#include "tst_appdirectory.moc"
