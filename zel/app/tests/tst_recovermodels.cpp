/*
 * Tests the scan and recover models and the folder opener, each on objects built fresh inside its
 * own slot, so no state passes between tests. ScanModel is checked for emitting change signals
 * only on real changes, and on reset. RecoverModel is checked for turning a written file URL into
 * the shown local folder, mapping a recovery status to a summary result, sorting summary lines,
 * and its two resets. FolderOpener is checked for choosing the user behind a root process and for
 * building a command that opens a folder as that user.
 */
#include "found/folderopener.h"
#include "found/recovermodel.h"
#include "found/scanmodel.h"
#include "foundfiles.h"

#include <QSignalSpy>
#include <QTest>

class tst_RecoverModels : public QObject {
    Q_OBJECT
private slots:
    void scanModelSignals();
    void targetDir_data();
    void targetDir();
    void recoveryStatus_data();
    void recoveryStatus();
    void summaryOrderAndReset();
    void invokingUser_data();
    void invokingUser();
    void folderOpenedAsInvokingUser();
};

void tst_RecoverModels::scanModelSignals() {
    ScanModel model;
    QCOMPARE(model.taskId(), TaskModel2::ScanTask);
    QCOMPARE(model.mode(), ScanModel::Fast);
    QSignalSpy mode(&model, &ScanModel::modeChanged);
    QSignalSpy found(&model, &ScanModel::filesFoundChanged);
    QSignalSpy progress(&model, &ScanModel::scanProgressChanged);
    // Setting the mode it already has emits nothing, so modeChanged is counted only for the switch
    // to Smart.
    model.setMode(ScanModel::Fast);
    QCOMPARE(mode.size(), 0);
    model.setMode(ScanModel::Smart);
    QVERIFY(model.isAdvancedMode());
    model.incrementFilesFound();
    model.incrementFilesFound();
    QCOMPARE(model.filesFound(), 2ULL);
    model.setScanPendingProgress(0.5f);
    // An unchanged progress value emits nothing, so the spy stays at one.
    model.setScanPendingProgress(0.5f);
    QCOMPARE(progress.size(), 1);
    // reset brings the mode back to Fast, which is the second modeChanged, and clears the count
    // and the progress, each emitting once.
    model.reset();
    QCOMPARE(model.mode(), ScanModel::Fast);
    QCOMPARE(model.filesFound(), 0ULL);
    QCOMPARE(mode.size(), 2);
    QCOMPARE(found.size(), 1);
    QCOMPARE(progress.size(), 2);
    // A second reset emits filesFoundChanged again although the count is already 0, while
    // modeChanged stays at 2 because the mode does not change.
    model.reset();
    QCOMPARE(mode.size(), 2);
    QCOMPARE(found.size(), 2);
}

// Rows pair the string given to setTargetDir with the path targetDir returns: a trailing slash is
// added once, percent escapes are decoded, a URL host becomes a leading "//server", and anything
// that is not a file URL gives an empty string.
void tst_RecoverModels::targetDir_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shown");
    QTest::newRow("local folder") << "file:///media/me/Out"
                                  << "/media/me/Out/";
    QTest::newRow("already ending in /") << "file:///media/me/Out/"
                                         << "/media/me/Out/";
    QTest::newRow("escaped characters") << "file:///media/me/My%20Out%231%C3%A9"
                                        << "/media/me/My Out#1é/";
    QTest::newRow("network share") << "file://server/share"
                                   << "//server/share/";
    QTest::newRow("not a file URL") << "/media/me/Out"
                                    << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_RecoverModels::targetDir() {
    QFETCH(QString, written);
    QFETCH(QString, shown);
    RecoverModel model;
    // A different folder is set first, so that every row, the empty one included, is a real change
    // and the spy sees exactly one signal.
    model.setTargetDir(QStringLiteral("file:///elsewhere"));
    QSignalSpy changed(&model, &RecoverModel::targetDirChanged);
    model.setTargetDir(written);
    model.setTargetDir(written);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.targetDir(), shown);
}

void tst_RecoverModels::recoveryStatus_data() {
    QTest::addColumn<bool>("recovered");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("result");
    // recovered is the file's own flag and status the value given to handleRecoveryStatus: a
    // recovered file is Recovered whatever the status, while an unrecovered one is NotRecovered at
    // 0 and IOError at -12.
    QTest::newRow("recovered by the engine") << true << 1 << int(RecoverModel::Recovered);
    QTest::newRow("written, fast mode") << true << 0 << int(RecoverModel::Recovered);
    QTest::newRow("not recovered, status 0") << false << 0 << int(RecoverModel::NotRecovered);
    QTest::newRow("not recovered, no space") << false << -12 << int(RecoverModel::IOError);
}

void tst_RecoverModels::recoveryStatus() {
    QFETCH(bool, recovered);
    QFETCH(int, status);
    QFETCH(int, result);
    FoundFiles found;
    FileDetail *file = found.add("dir/sub/name.jpg");
    // The file starts selected so that the test can see a recovered file deselected and an
    // unrecovered one left selected.
    file->flags |= FileDetail::SelectedFlag;
    file->setRecovered(recovered);
    RecoverModel model;
    model.handleRecoveryStatus(file, status);
    QCOMPARE(model.recoveredFiles(), recovered ? 1ULL : 0ULL);
    QCOMPARE(file->isSelected(), !recovered);
    QCOMPARE(model.summaryLines().size(), 1);
    const RecoverSummaryLine *line = model.summaryLines()[0];
    QCOMPARE(line->result(), result);
    // The summary line splits the record path at its last separator into folder and name.
    QCOMPARE(line->filePath(), "dir/sub");
    QCOMPARE(line->fileName(), "name.jpg");
}

void tst_RecoverModels::summaryOrderAndReset() {
    FoundFiles found;
    RecoverModel model;
    // Backslash paths are split into folder and name, and the expected order puts the folderless
    // file first and compares without regard to case, since "a|Y" comes before "A|z".
    for (const char *path : {"b\\x.jpg", "A\\z.jpg", "a\\Y.jpg", "top.jpg"})
        model.addSummaryLine(found.add(path), false);
    QStringList order;
    for (const RecoverSummaryLine *line : model.summaryLines())
        order << line->filePath() + u'|' + line->fileName();
    QCOMPARE(order, (QStringList{"|top.jpg", "a|Y.jpg", "A|z.jpg", "b|x.jpg"}));

    model.setMode(RecoverModel::Advanced);
    model.setTargetDir(QStringLiteral("file:///out"));
    model.setPending(true);
    QSignalSpy recovered(&model, &RecoverModel::recoveredFilesChanged);
    // softReset drops the summary lines and target folder and signals recoveredFilesChanged but
    // keeps the mode; the full reset below also returns the mode to Fast and clears pending.
    model.softReset();
    QCOMPARE(model.summaryLines().size(), 0);
    QCOMPARE(model.targetDir(), QString());
    QCOMPARE(model.mode(), RecoverModel::Advanced);
    QCOMPARE(recovered.size(), 1);
    model.reset();
    QCOMPARE(model.mode(), RecoverModel::Fast);
    QVERIFY(!model.pending());
}

void tst_RecoverModels::invokingUser_data() {
    QTest::addColumn<uint>("euid");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("user"); // -1: none
    // A user is expected only when the effective uid is 0 and SUDO_UID or PKEXEC_UID holds a
    // number other than 0.
    QTest::newRow("sudo") << 0u << "SUDO_UID"
                          << "1000" << 1000;
    QTest::newRow("pkexec") << 0u << "PKEXEC_UID"
                            << "1001" << 1001;
    QTest::newRow("root's own session") << 0u << ""
                                        << "" << -1;
    QTest::newRow("sudo by root") << 0u << "SUDO_UID"
                                  << "0" << -1;
    QTest::newRow("not a number") << 0u << "SUDO_UID"
                                  << "me" << -1;
    QTest::newRow("not root") << 1000u << "SUDO_UID"
                              << "1000" << -1;
}

// Only a program running as root for another user opens folders as that user.
void tst_RecoverModels::invokingUser() {
    QFETCH(uint, euid);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(int, user);
    QProcessEnvironment environment;
    if (!variable.isEmpty())
        environment.insert(variable, value);
    // The environment is passed in, so each row sees only its own variable and none of the test
    // runner's.
    const std::optional<uint> found = FolderOpener::invokingUser(euid, environment);
    QCOMPARE(found.has_value(), user >= 0);
    if (found)
        QCOMPARE(int(*found), user);
}

// The file manager runs with the user's ids, home and session bus, and gets
// the folder as a URL whatever its name holds.
void tst_RecoverModels::folderOpenedAsInvokingUser() {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/root"));
    const std::optional<FolderOpener::Command> command =
        FolderOpener::commandAs(65534, QStringLiteral("/out/ZEL #1 100%"), environment);
    QVERIFY(command);
    QCOMPARE(command->program, "setpriv");
    // setpriv sets the real and effective user and group ids and the supplementary groups before
    // "--", and the space, '#' and '%' of the path are percent-encoded in the URL passed on.
    QCOMPARE(command->arguments,
             (QStringList{"--reuid=65534", "--regid=65534", "--init-groups", "--", "xdg-open",
                          "file:///out/ZEL%20%231%20100%25"}));
    QCOMPARE(command->environment.value("DISPLAY"), ":0");
    QCOMPARE(command->environment.value("HOME"), "/nonexistent");
    QCOMPARE(command->environment.value("USER"), "nobody");
    // The session bus path is built from the uid.
    QCOMPARE(command->environment.value("DBUS_SESSION_BUS_ADDRESS"),
             "unix:path=/run/user/65534/bus");
    // A user the system does not know gets nothing opened as root instead.
    QVERIFY(!FolderOpener::commandAs(4000000000u, QStringLiteral("/out"), environment));
}

// Runs the slots under a QCoreApplication with no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_RecoverModels)
#include "tst_recovermodels.moc"
