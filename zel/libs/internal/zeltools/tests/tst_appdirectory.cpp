/*
 * Checks how AppDirectory picks folders. dataPathFor keeps a given folder only when it exists and
 * can be written, and otherwise returns the per-user AppLocalDataLocation. deleteTempFolders
 * clears leftover temporary folders in the data folder without following the links inside them. An
 * installed layout, found by its libexec folder, sends data to the per-user folder. QStandardPaths
 * test mode is turned on first, so every per-user location here is a test location.
 */
#include "appdirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class tst_AppDirectory : public QObject {
    Q_OBJECT
private slots:
    // Test mode sends writableLocation to a test-only folder, so the fallbacks compared below and
    // the leftovers planted in dataPath never touch a user's real data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void dataPathFor_data();
    void dataPathFor();
    void leftoverTempFoldersGoWithoutFollowingLinks();
    void installedLayout();
};

// Each row names a subfolder of a fresh temporary parent: made and writable, made read-only, or
// not made at all. Only the writable one is expected back; the others expect the fallback.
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
    // Permission bits do not stop root, so the read-only row would be accepted as usable.
    if (program == "read-only" && geteuid() == 0)
        QSKIP("root may write into any folder");
    QTemporaryDir parent;
    const QString path = parent.filePath(program);
    if (program != "missing")
        QVERIFY(QDir().mkpath(path));
    if (program == "read-only")
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));

    const QString data = AppDirectory::dataPathFor(path);
    // Write permission is restored before any comparison, because a failing QCOMPARE returns at
    // once and QTemporaryDir could not then remove a read-only folder.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QCOMPARE(data, usable ? path : fallback);
    // The result exists as a folder in every row, so in the rejected rows the fallback folder must
    // exist too.
    QVERIFY(QFileInfo(data).isDir());
}

// What a crashed run left (a preview folder with a copy and planted links)
// goes; what the links point to stays, and so does a folder a "tmp" link
// names.
void tst_AppDirectory::leftoverTempFoldersGoWithoutFollowingLinks() {
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString precious = outside.filePath(QStringLiteral("precious.jpg"));
    QFile file(precious);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("photo") == 5);
    file.close();
    const QDir data(AppDirectory::dataPath());
    const QString leftover = data.filePath(QStringLiteral("tmpPreview-crashed"));
    QVERIFY(QDir().mkpath(leftover));
    QVERIFY(QFile(leftover + QStringLiteral("/copy.jpg")).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(precious, leftover + QStringLiteral("/file-link.png")));
    QVERIFY(QFile::link(outside.path(), leftover + QStringLiteral("/folder-link")));
    const QString folderLink = data.filePath(QStringLiteral("tmpLink"));
    QVERIFY(QFile::link(outside.path(), folderLink));

    AppDirectory::deleteTempFolders();
    // Whether the link survived is read first and the link is removed before any check, so a
    // failed check does not leave it in the shared data folder.
    const bool linkStayed = QFileInfo(folderLink).isSymLink();
    QFile::remove(folderLink);
    QVERIFY(!QFileInfo::exists(leftover));
    QVERIFY(linkStayed);
    // The planted file link must not have been followed: the photo outside still holds its five
    // bytes.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("photo"));
}

// An installed program keeps its data in the per-user folder even when its
// binary directory is writable (as /usr/bin is for root), and finds the
// engine in the libexec folder beside that directory.
void tst_AppDirectory::installedLayout() {
    QTemporaryDir prefix;
    const QString bin = prefix.filePath(QStringLiteral("bin"));
    // ZEL_LIBEXEC_FROM_BIN is a path relative to the bin folder, joined onto it here.
    const QString libexec = QDir(bin).filePath(QStringLiteral(ZEL_LIBEXEC_FROM_BIN));
    QVERIFY(QDir().mkpath(bin));
    // With no libexec folder beside it, bin counts as a self-contained layout, so both the engine
    // and the data folders are bin itself.
    QCOMPARE(AppDirectory::libexecPathFor(bin), bin);
    QCOMPARE(AppDirectory::dataPathFor(bin), bin);

    QVERIFY(QDir().mkpath(libexec));
    // canonicalFilePath resolves any ".." in the relative path. Once the folder exists, data moves
    // to the per-user folder even though bin is writable.
    QCOMPARE(AppDirectory::libexecPathFor(bin), QFileInfo(libexec).canonicalFilePath());
    QCOMPARE(AppDirectory::dataPathFor(bin),
             QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

QTEST_GUILESS_MAIN(tst_AppDirectory)
#include "tst_appdirectory.moc"
