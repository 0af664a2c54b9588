/*
 * Converts an Office document to PDF: the document is written into the given folder, soffice runs
 * headless with that folder as its home, temporary folder and profile location, and
 * out/document.pdf is read back. startOffice only configures and launches the process. toPdf
 * writes the input first and waits for the office to end without a time limit.
 */
#include "officeconversion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>

#include <sys/prctl.h>

namespace {

bool writeNewFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // NewOnly refuses an existing file, so the input is always created fresh; success needs a
    // complete write and a flush.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
           file.write(bytes) == bytes.size() && file.flush();
}

void startOffice(QProcess &office, const QString &program, const QDir &folder,
                 const QString &input) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and TMPDIR point into the private folder, so the office's own files land there.
    environment.insert(QStringLiteral("HOME"), folder.path());
    environment.insert(QStringLiteral("TMPDIR"), folder.path());
    office.setProcessEnvironment(environment);
    // glimpser's own folder may be closed to the account the office runs as
    // (zel started through sudo from a home folder): LibreOffice then fails.
    office.setWorkingDirectory(folder.path());
    // Both output streams of the office are discarded, which leaves glimpser's standard output to
    // its answer alone.
    office.setStandardOutputFile(QProcess::nullDevice());
    office.setStandardErrorFile(QProcess::nullDevice());
    office.setProgram(program);
    // The profile location is given as a file URL; the PDF is written to out and takes the input's
    // base name.
    office.setArguments(
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
         QStringLiteral("-env:UserInstallation=") +
             QUrl::fromLocalFile(folder.filePath(QStringLiteral("profile"))).toString(),
         QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
         folder.filePath(QStringLiteral("out")), input});
    // The modifier runs in the child after fork, so the office is killed when its parent dies.
    office.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    office.start();
}

} // namespace

namespace OfficeConversion {

QByteArray toPdf(const QByteArray &document, const QString &suffix, const QString &folder) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QDir dir(folder);
    // The fixed base name `document` makes the output path out/document.pdf known in advance.
    const QString input = dir.filePath(QStringLiteral("document.") + suffix);
    if (program.isEmpty() || !writeNewFile(input, document))
        return {};
    QProcess office;
    startOffice(office, program, dir, input);
    if (!office.waitForStarted())
        return {};
    // -1 waits without a limit; success is judged only by whether the PDF can be opened, not by
    // the exit status.
    office.waitForFinished(-1);
    QFile pdf(dir.filePath(QStringLiteral("out/document.pdf")));
    return pdf.open(QIODevice::ReadOnly) ? pdf.readAll() : QByteArray();
}

} // namespace OfficeConversion
