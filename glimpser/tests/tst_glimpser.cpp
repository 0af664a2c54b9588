// glimpser as a program: documents made by LibreOffice here, damaged and
// locked PDFs, the command line, the time limit with an office that hangs,
// and the account the office runs as when glimpser starts as root.
#include "requiretool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The exact bytes glimpser prints when it gives no picture; the tests compare whole output against
// it, so nothing else may be printed, not even a newline.
const QByteArray Unavailable = "PREVIEW_UNAVAILABLE";

// One glimpser run: the exit code, all of standard output and how long it took.
struct Run {
    // Stays -1 when glimpser did not exit normally, so a crash or a kill can never pass as exit
    // code 0 or 1.
    int exitCode = -1;
    QByteArray output;
    qint64 milliseconds = 0;
};

// Runs the glimpser binary at the build-time path `GLIMPSER` with the given arguments and
// environment, waiting at most 60 s; only standard output is kept, standard error is not captured.
Run runGlimpser(const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
    // Started from a folder only its caller may enter, as zel is when run
    // through sudo from a home folder.
    const QTemporaryDir privateFolder;
    QProcess glimpser;
    glimpser.setWorkingDirectory(privateFolder.path());
    glimpser.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    glimpser.start(QStringLiteral(GLIMPSER), arguments);
    glimpser.waitForFinished(60000);
    Run run;
    run.milliseconds = clock.elapsed();
    // A run that crashed or was killed reports -1 rather than the meaningless code QProcess holds
    // for it.
    run.exitCode = glimpser.exitStatus() == QProcess::NormalExit ? glimpser.exitCode() : -1;
    run.output = glimpser.readAllStandardOutput();
    return run;
}

// Runs a helper tool with its output thrown away and counts it as a success only on a normal exit
// with code 0 within 120 s.
bool runTool(const QString &program, const QStringList &arguments) {
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, arguments);
    return tool.waitForFinished(120000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// True only if the file opened and every byte was written; an existing file is truncated first.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// An unreadable or missing file gives an empty array, which `processGone` relies on.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether any pixel differs from white: a page that was drawn at all.
bool hasInk(const QImage &image) {
    // Converting first lets one loop read every source format as 32-bit pixels.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // Only a pixel darker than mid-gray counts as ink, so pale edges and background tints
            // do not.
            if (qGray(line[x]) < 128)
                return true;
        }
    }
    return false;
}

uid_t nobodyUid() {
    const passwd *entry = getpwnam("nobody");
    // Falls back to 65534 when the passwd database has no "nobody" entry.
    return entry ? entry->pw_uid : 65534;
}

// Reads the process state from /proc/<pid>/stat, where the state letter follows the command name
// in parentheses, so ") Z " marks a zombie.
bool processGone(const QString &pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // Gone, or only a zombie its new parent has yet to reap.
    return stat.isEmpty() || stat.contains(") Z ");
}

} // namespace

class tst_Glimpser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void answersWithAPictureOrUnavailable_data();
    void answersWithAPictureOrUnavailable();
    void tooFewArgumentsExitOne_data();
    void tooFewArgumentsExitOne();
    void timeLimitEndsTheOfficeGroup();
    void officeRunsWithoutRoot_data();
    void officeRunsWithoutRoot();

private:
    QString document(const QString &name) const { return m_dir.filePath(name); }
    // A folder others may enter, with a stand-in `soffice` running `script`.
    QString fakeOffice(const QString &name, const QByteArray &script);
    // The environment for a glimpser run: the system's, without the variables that name an
    // invoking user, with PATH replaced when `path` is not empty, then each "NAME=value"
    // assignment added.
    QProcessEnvironment environmentWith(const QString &path,
                                        const QStringList &assignments = {}) const;

    QTemporaryDir m_dir;
};

// Builds every input document once, with the real office and Ghostscript, before any row runs; the
// whole test is skipped or fails here if either tool is missing or fails.
void tst_Glimpser::initTestCase() {
    ZEL_REQUIRE_TOOLS("soffice", "gs");
    QVERIFY(m_dir.isValid());
    // glimpser leaves root when it runs as root: the stand-ins must be
    // reachable for the account it becomes.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
    // The plain-text letter is the source of the PDF, which in turn is the source of the
    // presentation.
    QVERIFY(writeFile(document(QStringLiteral("letter.txt")),
                      "Dear reader,\nthis page was written by the test.\n"));
    QVERIFY(writeFile(document(QStringLiteral("sheet.csv")), "name,count\napples,3\npears,5\n"));
    // A profile folder inside the test folder keeps the office from using or changing the user's
    // own profile.
    const QString profile = QStringLiteral("-env:UserInstallation=") +
                            QUrl::fromLocalFile(document(QStringLiteral("profile"))).toString();
    const auto convert = [&](const QString &to, const QString &input, const QStringList &extra) {
        return runTool(
            QStringLiteral("soffice"),
            QStringList{QStringLiteral("--headless"), QStringLiteral("--norestore"), profile}
                << extra
                << QStringList{QStringLiteral("--convert-to"), to, QStringLiteral("--outdir"),
                               m_dir.path(), document(input)});
    };
    QVERIFY(convert(QStringLiteral("pdf"), QStringLiteral("letter.txt"), {}));
    QVERIFY(convert(QStringLiteral("docx"), QStringLiteral("letter.txt"), {}));
    QVERIFY(convert(QStringLiteral("xlsx"), QStringLiteral("sheet.csv"), {}));
    // A presentation is made by importing the PDF into the presentation program, since a text file
    // gives no slides.
    QVERIFY(convert(QStringLiteral("pptx"), QStringLiteral("letter.pdf"),
                    {QStringLiteral("--infilter=impress_pdf_import")}));
    // Makes a PDF that needs the user password "secret" to open, so glimpser cannot render it
    // without one.
    QVERIFY(runTool(QStringLiteral("gs"),
                    {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-sOwnerPassword=owner",
                     "-sUserPassword=secret", "-dEncryptionR=3", "-dKeyLength=128",
                     "-sOutputFile=" + document(QStringLiteral("locked.pdf")),
                     document(QStringLiteral("letter.pdf"))}));
    // The first 16 bytes are kept, so the file still starts as a PDF; the size check ensures
    // enough of it is overwritten.
    QByteArray corrupt = readFile(document(QStringLiteral("letter.pdf")));
    QVERIFY(corrupt.size() > 400);
    // The header stays, the body and the cross-reference table are noise.
    for (qsizetype i = 16; i < corrupt.size(); ++i)
        corrupt[i] = char((i * 131) & 0xFF);
    QVERIFY(writeFile(document(QStringLiteral("corrupt.pdf")), corrupt));
    // A zero-byte file with a PDF name, for the "empty file" row.
    QVERIFY(writeFile(document(QStringLiteral("empty.pdf")), {}));
    // An empty folder used as the whole PATH, so no office can be found.
    QVERIFY(QDir().mkpath(document(QStringLiteral("nobin"))));
}

// Returns the folder holding the script, meant to be put first on PATH, or an empty string if the
// script could not be written.
QString tst_Glimpser::fakeOffice(const QString &name, const QByteArray &script) {
    const QString bin = document(name);
    QDir().mkpath(bin);
    const QString program = bin + QStringLiteral("/soffice");
    if (!writeFile(program, "#!/bin/sh\n" + script))
        return {};
    // Mode 0755 on both the folder and the script lets the account glimpser switches to enter the
    // folder and run the script.
    chmod(qPrintable(bin), 0755);
    chmod(qPrintable(program), 0755);
    return bin;
}

QProcessEnvironment tst_Glimpser::environmentWith(const QString &path,
                                                  const QStringList &assignments) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that a test run started through sudo or pkexec does not hand its own invoking
    // user to glimpser; the rows that need them add them back.
    for (const char *name : {"SUDO_UID", "SUDO_GID", "PKEXEC_UID"})
        environment.remove(QString::fromLatin1(name));
    if (!path.isEmpty())
        environment.insert(QStringLiteral("PATH"), path);
    // Each assignment is split at its first '=', so a value may itself contain '='.
    for (const QString &assignment : assignments)
        environment.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
    return environment;
}

void tst_Glimpser::answersWithAPictureOrUnavailable_data() {
    QTest::addColumn<QString>("input");
    // Passed to glimpser as its second argument; -1 stands for the non-numeric argument "four".
    QTest::addColumn<int>("kind");
    // In the "docx without soffice" row it is the empty "nobin" folder.
    QTest::addColumn<QString>("path"); // PATH for the run, empty: the system's
    // The expected picture size, portrait for PDF and word documents, landscape for sheets and
    // slides.
    QTest::addColumn<QSize>("size");   // invalid: "PREVIEW_UNAVAILABLE"

    QTest::newRow("pdf") << "letter.pdf" << 4 << "" << QSize(600, 800);
    QTest::newRow("docx") << "letter.docx" << 1 << "" << QSize(600, 800);
    QTest::newRow("xlsx") << "sheet.xlsx" << 2 << "" << QSize(800, 600);
    QTest::newRow("pptx") << "letter.pptx" << 3 << "" << QSize(800, 600);
    QTest::newRow("corrupt pdf") << "corrupt.pdf" << 4 << "" << QSize();
    QTest::newRow("pdf locked by a password") << "locked.pdf" << 4 << "" << QSize();
    QTest::newRow("empty file") << "empty.pdf" << 4 << "" << QSize();
    QTest::newRow("input missing") << "missing.pdf" << 4 << "" << QSize();
    // A kind number with no renderer, and below it one that is not a number, must both give the
    // unavailable answer with exit code 0.
    QTest::newRow("kind 7") << "letter.pdf" << 7 << "" << QSize();
    QTest::newRow("kind not a number") << "letter.pdf" << -1 << "" << QSize();
    QTest::newRow("docx without soffice")
        << "letter.docx" << 1 << document(QStringLiteral("nobin")) << QSize();
}

void tst_Glimpser::answersWithAPictureOrUnavailable() {
    QFETCH(QString, input);
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QString file = document(input);
    // The input's existence, bytes and the folder's file list are taken before the run, to prove
    // glimpser neither changes nor removes the input.
    const bool existed = QFileInfo::exists(file);
    const QByteArray before = readFile(file);
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files);

    const Run run = runGlimpser({file, kind < 0 ? QStringLiteral("four") : QString::number(kind)},
                                environmentWith(path));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QFileInfo::exists(file), existed);
    QCOMPARE(readFile(file), before);
    if (!size.isValid()) {
        QCOMPARE(run.output, Unavailable);
        // An unavailable answer must leave no file behind in the documents folder.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), files);
        return;
    }
    const QString picture = QString::fromUtf8(run.output);
    QVERIFY2(QFileInfo(picture).isAbsolute(), run.output.constData());
    // The picture has to be written next to the input, as an absolute path and nothing else on
    // standard output.
    QCOMPARE(QFileInfo(picture).absolutePath(), m_dir.path());
    const QImage image(picture);
    // Removed at once, so later rows compare a folder listing without it.
    QVERIFY(QFile::remove(picture));
    QCOMPARE(image.size(), size);
    QVERIFY(hasInk(image));
}

void tst_Glimpser::tooFewArgumentsExitOne_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    // A single argument, input without a kind, counts as too few even though the file does not
    // exist.
    QTest::newRow("input only") << QStringList{QStringLiteral("/nonexistent.pdf")};
}

void tst_Glimpser::tooFewArgumentsExitOne() {
    QFETCH(QStringList, arguments);
    const Run run = runGlimpser(arguments);
    // Exit code 1 with nothing on standard output separates a usage error from an unavailable
    // preview, which exits with 0.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.output, QByteArray());
}

// An office that never ends, with a child of its own: at the time limit both
// go, and the answer is "unavailable".
void tst_Glimpser::timeLimitEndsTheOfficeGroup() {
    const QString pids = document(QStringLiteral("pids"));
    QVERIFY(QDir().mkpath(pids));
    chmod(qPrintable(pids), 0777);
    // The script starts a 300 s sleep in the background, records both pids and waits, so neither
    // ends by itself during the run.
    const QString bin =
        fakeOffice(QStringLiteral("hangbin"), "sleep 300 &\necho $! > \"$HANG_PIDS/child\"\n"
                                              "echo $$ > \"$HANG_PIDS/office\"\nwait\n");
    QVERIFY(!bin.isEmpty());
    const Run run = runGlimpser({document(QStringLiteral("letter.docx")), QStringLiteral("1")},
                                environmentWith(bin + QStringLiteral(":/usr/bin:/bin"),
                                                {QStringLiteral("HANG_PIDS=") + pids}));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, Unavailable);
    // The time limit is expected at about 20 s: at least 19 s shows glimpser waited, under 30 s
    // shows it did not wait for the 300 s sleep.
    QVERIFY2(run.milliseconds >= 19000 && run.milliseconds < 30000,
             qPrintable(QString::number(run.milliseconds)));
    for (const char *name : {"office", "child"}) {
        const QString pid =
            QString::fromLatin1(readFile(pids + u'/' + QLatin1String(name)).trimmed());
        QVERIFY2(!pid.isEmpty(), name);
        // Each process gets up to 5 s to disappear or become a zombie, since ending the group may
        // not be instant.
        QVERIFY2(QTest::qWaitFor([&] { return processGone(pid); }, 5000), name);
    }
}

void tst_Glimpser::officeRunsWithoutRoot_data() {
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<uint>("uid");
    QTest::newRow("sudo") << QStringList{"SUDO_UID=4242", "SUDO_GID=4243"} << 4242u;
    QTest::newRow("pkexec") << QStringList{"PKEXEC_UID=4343"} << 4343u;
    // With no invoking user, or one that is root or not a number, the expected account is the one
    // named "nobody".
    QTest::newRow("neither: nobody") << QStringList() << uint(nobodyUid());
    QTest::newRow("sudo from root: nobody") << QStringList{"SUDO_UID=0"} << uint(nobodyUid());
    QTest::newRow("not a number: nobody") << QStringList{"SUDO_UID=root"} << uint(nobodyUid());
}

// Seen from the office it starts: the account glimpser has become.
void tst_Glimpser::officeRunsWithoutRoot() {
    // Only a root run can show glimpser giving up root, so the test is skipped otherwise.
    if (geteuid() != 0)
        QSKIP("glimpser leaves root only when it has it");
    QFETCH(QStringList, assignments);
    QFETCH(uint, uid);
    const QString ids = document(QStringLiteral("ids"));
    QVERIFY(QDir().mkpath(ids));
    chmod(qPrintable(ids), 0777);
    QFile::remove(ids + QStringLiteral("/office"));
    const QString bin =
        fakeOffice(QStringLiteral("idbin"), "echo $(id -u) $(id -G) > \"$ID_FILE\"\n");
    QVERIFY(!bin.isEmpty());
    // Appending the ID_FILE assignment changes only this row's fetched copy of the list.
    const Run run = runGlimpser({document(QStringLiteral("letter.docx")), QStringLiteral("1")},
                                environmentWith(bin + QStringLiteral(":/usr/bin:/bin"),
                                                assignments << QStringLiteral("ID_FILE=") + ids +
                                                                   QStringLiteral("/office")));
    QCOMPARE(run.output, Unavailable);
    const QList<QByteArray> seen =
        readFile(ids + QStringLiteral("/office")).simplified().split(' ');
    // The file holds the user id followed by the group ids, so at least two fields are needed.
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen.at(0).toUInt(), uid);
    // No group id may be 0, or the office would still have root's group.
    QVERIFY2(!seen.mid(1).contains("0"), "still in root's group");
}

// Runs the tests without creating a GUI application, since glimpser is driven only as a child
// process.
QTEST_GUILESS_MAIN(tst_Glimpser)
#include "tst_glimpser.moc"
