#include "previewgenerator.h"

#include "answer.h"
#include "officeconversion.h"
#include "pdfpicture.h"
#include "privileges.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The worker's process id (and group), 0 when none runs.
std::atomic<pid_t> worker = 0;
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from signal handlers");
// Set by abandon: no worker may start, and one that has just started goes.
std::atomic<bool> abandoned = false;

QByteArray readDocument(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > PreviewGenerator::MaxInputSize)
        return {};
    return file.readAll();
}

// The office's folder, owned by the account the worker becomes.
bool handOver(const QTemporaryDir &folder) {
    if (!folder.isValid())
        return false;
    if (geteuid() != 0)
        return true;
    const Privileges::Account account =
        Privileges::unprivilegedAccount(QProcessEnvironment::systemEnvironment());
    return chown(QFile::encodeName(folder.path()).constData(), account.uid, account.gid) == 0;
}

bool exitedWell(pid_t child) {
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

QSize PreviewGenerator::viewport(int kind) {
    switch (kind) {
    case Word:
    case Pdf:
        return {600, 800};
    case Excel:
    case PowerPoint:
        return {800, 600};
    default:
        return {};
    }
}

PreviewGenerator::PreviewGenerator(const QString &input, int kind)
    : m_input(input)
    , m_kind(kind) {}

QByteArray PreviewGenerator::run() const {
    const QSize size = viewport(m_kind);
    const QByteArray document = readDocument(m_input);
    if (!size.isValid() || document.isEmpty())
        return Answer::Unavailable;
    // An exclusive create in the caller's (private) folder; a failed run
    // removes it.
    QTemporaryFile picture(QFileInfo(m_input).absolutePath() + QStringLiteral("/XXXXXX.png"));
    const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/glimpser-XXXXXX"));
    if (!picture.open() || !handOver(folder) ||
        !drawInWorker(document, picture.handle(), folder.path()))
        return Answer::Unavailable;
    picture.setAutoRemove(false);
    return QFileInfo(picture.fileName()).absoluteFilePath().toUtf8();
}

void PreviewGenerator::abandon() {
    abandoned = true;
    const pid_t group = worker;
    if (group > 0)
        ::kill(-group, SIGKILL);
}

bool PreviewGenerator::drawInWorker(const QByteArray &document, int picture,
                                    const QString &folder) const {
    if (abandoned)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        _exit(draw(document, picture, folder) ? 0 : 1);
    }
    // Both sides set the group: whichever runs first, it exists before the
    // parent may need to end it.
    setpgid(child, child);
    worker = child;
    if (abandoned)
        abandon();
    const bool drawn = exitedWell(child);
    // What the office may have left behind goes with the group.
    ::kill(-child, SIGKILL);
    worker = 0;
    return drawn;
}

bool PreviewGenerator::draw(const QByteArray &document, int picture, const QString &folder) const {
    if (!Privileges::dropRoot(QProcessEnvironment::systemEnvironment()))
        return false;
    const QByteArray pdf =
        m_kind == Pdf ? document : OfficeConversion::toPdf(document, officeSuffix(), folder);
    const QImage image = PdfPicture::firstPage(pdf, viewport(m_kind));
    QFile out;
    return !image.isNull() && out.open(picture, QIODevice::WriteOnly) && image.save(&out, "PNG") &&
           out.flush();
}

// LibreOffice picks its import filter by the name too: the input's own ending
// when it is a plain one, else the usual one of the kind.
QString PreviewGenerator::officeSuffix() const {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString suffix = QFileInfo(m_input).suffix();
    if (plain.match(suffix).hasMatch())
        return suffix;
    switch (m_kind) {
    case Excel:
        return QStringLiteral("xlsx");
    case PowerPoint:
        return QStringLiteral("pptx");
    default:
        return QStringLiteral("docx");
    }
}
