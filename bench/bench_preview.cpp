// Time from the selection of a found file to its preview on the screen, on an
// NTFS image in the page cache: a JPEG (until the picture is decoded), a text
// file (until its page is drawn) and a DOCX (until glimpser's picture is
// loaded; the picture cache is emptied before each run). The DOCX is set
// against LibreOffice's own conversion of the same file to PDF with a fresh
// profile, which each glimpser run also pays. Medians of three runs.
//
// usage: bench_preview IMAGE GLIMPSER DOCX
//   IMAGE holds /photo.jpg, /notes.txt and /letter.docx; DOCX is the original
//   of /letter.docx.
#include "found/filelistmodel.h"
#include "preview/pixmapprovider.h"
#include "preview/previewmodel.h"
#include "preview/previewstart.h"
#include "recover/linux/linuxenginecontrol.h"
#include "recover/zelscan.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmapCache>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int Runs = 3;

// Handles events until `done` holds; false when it does not within `ms`.
bool waitFor(const std::function<bool()> &done, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Milliseconds of `run`, median of three; negative when a run failed.
double medianMs(const std::function<bool()> &run) {
    QList<double> times;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!run())
            return -1;
        times.append(double(clock.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

class Bench {
public:
    Bench(const QString &image, const QString &glimpser)
        : m_image(image)
        , m_glimpser(glimpser)
        , m_scan(createScanner(FileSystemNtfs, false,
                               [] { return std::make_unique<LinuxEngineControl>(); })) {}

    ~Bench() { qDeleteAll(m_files); }

    bool scan() {
        m_scan->setMode(ZelScan::Fast);
        m_scan->setOperation(ZelScan::OperationScan);
        m_scan->setDevicePath(m_image);
        m_scan->setFiles(&m_files);
        int code = 1;
        bool ended = false;
        const QMetaObject::Connection end =
            QObject::connect(m_scan.get(), &ZelTask::taskFinished, m_scan.get(), [&](int result) {
                code = result;
                ended = true;
            });
        m_scan->start();
        const bool scanned = waitFor([&] { return ended; }, 60000) && code == 0;
        QObject::disconnect(end);
        return scanned;
    }

    // Selects `path` and waits until the preview is shown; what was shown.
    QString show(const QByteArray &path, QString &type) {
        FileDetail *file = find(path);
        if (!file)
            return {};
        const FileListModel item(file);
        m_model.reset(PreviewStart::createModel(&item, m_scan.get(), m_image, nullptr));
        m_model->setHelper(m_glimpser, 25000);
        PreviewStart::attach(*m_scan, *m_model, ZelScan::Fast, m_image);
        QString url;
        bool shown = false;
        QObject::connect(m_model.get(), &PreviewModel::available, m_model.get(),
                         [&](const QString &fileType, const QString &path) {
                             type = fileType;
                             url = path;
                             shown = true;
                         });
        m_scan->start();
        return waitFor([&] { return shown; }, 60000) ? url : QString();
    }

    void endPreview() {
        m_scan->stop(true);
        m_model.reset();
    }

private:
    FileDetail *find(const QByteArray &path) const {
        const auto found = std::find_if(m_files.cbegin(), m_files.cend(),
                                        [&](const FileDetail *file) { return file->path == path; });
        return found == m_files.cend() ? nullptr : *found;
    }

    QString m_image;
    QString m_glimpser;
    std::unique_ptr<ZelScan> m_scan;
    QList<FileDetail *> m_files;
    std::unique_ptr<PreviewModel> m_model;
};

bool convertWithFreshProfile(const QString &docx) {
    QTemporaryDir folder;
    QProcess office;
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("-env:UserInstallation=") +
                      QUrl::fromLocalFile(folder.filePath(QStringLiteral("profile"))).toString(),
                  QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                  folder.path(), docx});
    return office.waitForFinished(60000) && office.exitCode() == 0 &&
           QDir(folder.path()).entryList({QStringLiteral("*.pdf")}).size() == 1;
}

void report(const char *what, double ms, double target) {
    std::printf("%-44s %9.1f ms   target %8.1f ms   %s\n", what, ms, target,
                ms >= 0 && ms <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zel-bench"));
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_preview IMAGE GLIMPSER DOCX\n");
        return 2;
    }
    Bench bench(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (!bench.scan()) {
        std::fprintf(stderr, "the scan of %s failed\n", argv[1]);
        return 1;
    }
    PixmapProvider pages;
    const auto shows = [&](const QByteArray &path, const QString &wanted,
                           const std::function<bool(const QString &)> &draw) {
        return [&bench, path, wanted, draw] {
            QPixmapCache::clear();
            QString type;
            const QString url = bench.show(path, type);
            const bool shown = type == wanted && draw(url);
            bench.endPreview();
            return shown;
        };
    };
    const auto decode = [](const QString &url) {
        return !QImage(QUrl(url).toLocalFile()).isNull();
    };
    const double jpeg = medianMs(shows("/photo.jpg", QStringLiteral("image/jpeg"), decode));
    const double text =
        medianMs(shows("/notes.txt", QStringLiteral("text/plain"), [&](const QString &url) {
            QSize size;
            return !pages.requestPixmap(url, &size, QSize(600, 800)).isNull();
        }));
    const double docx = medianMs(shows("/letter.docx", QStringLiteral("image"), decode));
    const double office =
        medianMs([&] { return convertWithFreshProfile(QString::fromLocal8Bit(argv[3])); });

    report("JPEG, selection to decoded picture", jpeg, 200);
    report("text, selection to drawn page", text, 200);
    report("DOCX, selection to glimpser's picture", docx, office + 300);
    std::printf("%-44s %9.1f ms\n", "LibreOffice alone, DOCX to PDF", office);
    if (jpeg < 0 || text < 0 || docx < 0 || office < 0) {
        std::fprintf(stderr, "FAILED check: a preview or the conversion did not complete\n");
        return 1;
    }
    return 0;
}
