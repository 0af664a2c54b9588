/*
 * Drives the preview of one found file. The constructor makes an empty file in the preview folder
 * and stores its path in the settings for the scan task to fill; updateData and taskEnded then
 * watch its size on disk. The first such call after construction classifies the file by content
 * and name and may finish at once, on an unsupported type or a cached picture; audio and video are
 * published immediately and keep filling. Once enough bytes have arrived or the task has ended,
 * complete hands office and PDF documents to PreviewHelper or publishes the file itself. Pictures
 * are cached in QPixmapCache, and every file made is removed in the destructor.
 */
#include "preview/previewmodel.h"

#include "preview/previewfolder.h"
#include "preview/previewhelper.h"
#include "settings.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace {

const QString Unsupported = QStringLiteral("unsupported");
const QString Image = QStringLiteral("image");

// The found file's name: found paths use "\" or "/" between folders.
QString nameOf(const FileDetail &file) {
    const QString path = QString::fromUtf8(file.path);
    // For "dir\sub/file.txt" the later separator is the "/" at 7, giving "file.txt"; with neither
    // separator both are -1 and the whole path is kept.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(slash + 1);
}

QString suffixOf(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // "archive.tar.gz" gives "gz" and ".bashrc" gives "bashrc"; with no dot the temp file gets no
    // suffix.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString urlOf(const QString &path) {
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
}

} // namespace

PreviewModel::PreviewModel(FileDetail *file, const QString &devicePath, QObject *parent)
    : TaskModel2(PreviewTask, parent)
    , m_record(file)
    , m_file(*file)
    , m_devicePath(devicePath)
    , m_name(nameOf(m_file))
    , m_tempPath(PreviewFolder::createFile(suffixOf(m_name)))
    , m_downloadLimit(qint64(std::min<quint64>(m_file.size, quint64(MaxDownload))))
    , m_helperProgram(PreviewHelper::defaultProgram())
    , m_helperTimeLimitMs(PreviewHelper::DefaultTimeLimitMs) {
    // The scan task writes the file's data there.
    QSettings().setValue(Settings::PreviewFile, m_tempPath);
    // This limit is process-wide and is set again by each model.
    QPixmapCache::setCacheLimit(PixmapCacheKb);
}

PreviewModel::~PreviewModel() {
    // The helper goes first, so its process has ended before the document it reads and any picture
    // it wrote are removed.
    m_helper.reset();
    PreviewFolder::remove(m_tempPath);
    for (const QString &picture : std::as_const(m_pictures))
        PreviewFolder::remove(picture);
}

void PreviewModel::setHelper(const QString &program, int timeLimitMs) {
    m_helperProgram = program;
    m_helperTimeLimitMs = timeLimitMs;
}

QString PreviewModel::tempFileUrl() const {
    return urlOf(m_tempPath);
}

void PreviewModel::limitMediaDuration(int duration) {
    // Long media get a limit of twelve times the average bytes per duration unit: a
    // 600,000,000-byte file of duration 600 gives 12,000,000.
    if (duration >= int(MaxMediaDuration))
        m_downloadLimit = qint64(m_file.size / quint64(duration)) * 12;
}

void PreviewModel::updateData(const QByteArray &, qint64) {
    // m_completed stops work after completion; the first call classifies, and a classification
    // that already finished the preview ends further handling.
    if (m_completed || (m_firstPiece && !takeFirstPiece()))
        return;
    if (bytesArrived() >= m_downloadLimit)
        complete(false);
}

// Whatever arrived is all there is; a run that failed before anything
// arrived of a file that has data has nothing to show.
void PreviewModel::taskEnded(int code) {
    // Same guard as updateData, so a task ending before any data arrived still classifies the file
    // first.
    if (m_completed || (m_firstPiece && !takeFirstPiece()))
        return;
    // Failure needs a non-zero code, nothing on disk and a non-empty file; an empty file with code
    // 1 still completes normally.
    complete(code != 0 && bytesArrived() == 0 && m_file.size > 0);
}

bool PreviewModel::takeFirstPiece() {
    m_firstPiece = false;
    QFile data(m_tempPath);
    // The type comes from content when the temp file opens, otherwise from the name alone.
    m_fileType = m_util.getFileType(data.open(QIODevice::ReadOnly) ? &data : nullptr, m_name);
    m_category = m_fileType.section(u'/', 0, 0);
    // A type neither previewable nor readable as text is published as the raw file and finished at
    // once; false tells the caller to stop.
    if (!m_util.supportContent(m_fileType) && !m_util.handleAsTextContent(m_name, 0)) {
        m_completed = true;
        makeAvailable(m_fileType, m_tempPath);
        emit finished();
        return false;
    }
    // Audio and video are published before the download ends so playback can begin; true lets data
    // keep arriving up to the limit.
    if (m_category == QLatin1String("audio") || m_category == QLatin1String("video")) {
        makeAvailable(m_fileType, m_tempPath);
        return true;
    }
    // A cached picture finishes the preview, so false stops further work.
    return !showCachedPicture();
}

bool PreviewModel::showCachedPicture() {
    QPixmap cached;
    if (!QPixmapCache::find(cacheKey(), &cached))
        return false;
    const QString picture = PreviewFolder::createFile(QStringLiteral("png"));
    // A picture that failed to save is removed again; removing an empty name does nothing.
    if (picture.isEmpty() || !cached.save(picture, "PNG")) {
        PreviewFolder::remove(picture);
        return false;
    }
    m_pictures.append(picture);
    m_completed = true;
    makeAvailable(Image, picture);
    emit finished();
    return true;
}

void PreviewModel::complete(bool taskFailed) {
    m_completed = true;
    // Audio and video are already available, so they are not published twice; finished is still
    // emitted.
    if (!m_available) {
        const Kind kind = documentKind();
        if (taskFailed)
            makeAvailable(Unsupported, {});
        else if (kind != NoDocument)
            startHelper(kind);
        else
            makeAvailable(m_fileType, m_tempPath);
    }
    emit finished();
}

PreviewModel::Kind PreviewModel::documentKind() const {
    if (m_util.isWordFile(m_fileType))
        return Word;
    if (m_util.isExcelFile(m_fileType))
        return Excel;
    if (m_util.isPowerPointFile(m_fileType))
        return PowerPoint;
    return m_util.isPdfFile(m_fileType) ? Pdf : NoDocument;
}

void PreviewModel::startHelper(Kind kind) {
    m_helper = std::make_unique<PreviewHelper>();
    connect(m_helper.get(), &PreviewHelper::answered, this, &PreviewModel::onHelperAnswered);
    m_helper->start(m_helperProgram, m_tempPath, kind, m_helperTimeLimitMs);
}

void PreviewModel::onHelperAnswered(const QString &picture) {
    if (!picture.isEmpty())
        m_pictures.append(picture);
    const QImage image = picture.isEmpty() ? QImage() : QImage(picture);
    if (image.isNull()) {
        makeAvailable(Unsupported, {});
        return;
    }
    // Stored under this file's key, so a later model for the same file finds it in
    // showCachedPicture without running the helper.
    QPixmapCache::insert(cacheKey(), QPixmap::fromImage(image));
    makeAvailable(Image, picture);
}

void PreviewModel::makeAvailable(const QString &fileType, const QString &path) {
    m_fileType = fileType;
    m_category = fileType.section(u'/', 0, 0);
    m_available = true;
    emit available(fileType, urlOf(path));
}

QString PreviewModel::cacheKey() const {
    // Newlines keep fields apart: device "a1" with index 2 and device "a" with index 12 would
    // otherwise give the same key.
    return QStringLiteral("preview\n%1\n%2\n%3\n%4")
        .arg(m_devicePath)
        .arg(m_file.index)
        .arg(m_file.location)
        .arg(m_file.size);
}

qint64 PreviewModel::bytesArrived() const {
    // Read from disk each time; a missing file gives 0.
    return QFileInfo(m_tempPath).size();
}
