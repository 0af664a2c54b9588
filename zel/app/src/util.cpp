/*
 * Helpers for the screens. It formats sizes, dates, durations and progress as text, tests content
 * types to decide which documents the preview can draw, and checks disks through StorageDevices,
 * BlockStack and Smart: S.M.A.R.T. pass, and whether a path shares a file system or disk with the
 * program's folders. Settings are read and written straight through QSettings. The only state held
 * is the Smart platform.
 */
#include "util.h"

#include "appdirectory.h"
#include "devices/blockstack.h"
#include "devices/storagedevices.h"
#include "fileurl.h"
#include "settings.h"
#include "test/atadevice.h"
#include "test/smart.h"
#include "test/testinfo.h"

#include <QLocale>
#include <QMimeDatabase>
#include <QNetworkInformation>
#include <QSettings>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>

namespace {

// The content types the preview shows, by the application that opens them.
const QStringList WordTypes = {
    QStringLiteral("application/msword"),
    QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")};
// Each list matches exact type names only; a name not listed is not treated as that kind of
// document.
const QStringList ExcelTypes = {
    QStringLiteral("application/vnd.ms-excel"),
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")};
// Only the OOXML presentation type is listed, so supportContent refuses other presentation types.
const QStringList PowerPointTypes = {
    QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")};
const QStringList PdfTypes = {QStringLiteral("application/pdf")};

// Name endings of files that are never shown as text.
const QStringList BinaryEndings = {
    QStringLiteral("exe"), QStringLiteral("dll"), QStringLiteral("zip"), QStringLiteral("so"),
    QStringLiteral("arj"), QStringLiteral("7z"),  QStringLiteral("bin"), QStringLiteral("iso"),
    QStringLiteral("jar"), QStringLiteral("hex"), QStringLiteral("fnt"), QStringLiteral("cat"),
    QStringLiteral("msp")};

// Pads but never cuts, so 100 hours shows as "100".
QString twoDigits(int number) {
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

// Whether the two existing paths lie on one mounted file system.
bool sameFileSystem(const QString &a, const QString &b) {
    // If the first path gives no valid storage, the answer is false.
    const QStorageInfo first(a);
    return first.isValid() && first == QStorageInfo(b);
}

} // namespace

Util::Util(QObject *parent)
    : Util(systemSmartPlatform(), parent) {}

Util::Util(SmartPlatform &platform, QObject *parent)
    : QObject(parent)
    , m_smart(platform) {}

// Units of 1024, each used up to 1000 of it: 1000 bytes are 0.98 KB.
QString Util::fileSizeText(qulonglong size) {
    // For example, 1048575 bytes is not below 1000 × 1024, so it falls to MB and shows as "1.00
    // MB". Anything from 1000 GB upward shows in TB.
    if (size < 1000)
        return tr("%1 Bytes").arg(size);
    struct Unit {
        qulonglong bytes;
        const char *format;
    };
    static constexpr qulonglong K = 1024;
    static constexpr Unit Units[] = {
        {K, QT_TR_NOOP("%1 KB")}, {K * K, QT_TR_NOOP("%1 MB")}, {K * K * K, QT_TR_NOOP("%1 GB")}};
    for (const Unit &unit : Units) {
        if (size < 1000 * unit.bytes)
            return tr(unit.format).arg(double(size) / double(unit.bytes), 0, 'f', 2);
    }
    return tr("%1 TB").arg(double(size) / double(K * K * K * K), 0, 'f', 2);
}

QString Util::formatFileDate(const QDateTime &dateTime) const {
    // Uses the current locale's short date and time.
    return QLocale().toString(dateTime, QLocale::ShortFormat);
}

QString Util::formatResumeDate(const QDateTime &dateTime) const {
    // The month name follows the current locale; the time is 24-hour "hh:mm".
    return tr("On %1 at %2")
        .arg(QLocale().toString(dateTime.date(), QStringLiteral("MMMM dd, yyyy")),
             dateTime.time().toString(QStringLiteral("hh:mm")));
}

QString Util::driveName(const DriveInfo *drive) {
    if (!drive)
        return {};
    // A volume shows as "(disk) label". An empty label leaves "(disk) " with a trailing space.
    if (drive->type() == DriveInfo::Volume)
        return QStringLiteral("(%1) %2").arg(drive->disk(), drive->label());
    return drive->disk();
}

QString Util::getFileType(const QString &filePath) const {
    // Matches on name and content and keeps only the part before the slash, so "image/png" gives
    // "image".
    return QMimeDatabase().mimeTypeForFile(filePath).name().section(QLatin1Char('/'), 0, 0);
}

QString Util::getFileType(QIODevice *device, const QString &fileName) const {
    const QMimeDatabase mimes;
    // Without a device, only the name's extension decides. Otherwise name and data decide
    // together. Either way the full name, such as "application/pdf", is returned.
    if (!device)
        return mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    return mimes.mimeTypeForFileNameAndData(fileName, device).name();
}

// A negative count (no estimate yet) shows as nothing elapsed.
QString Util::formatSeconds(int seconds) const {
    // For example, 3725 gives "01:02:05", while 3599 stays short as "59:59".
    seconds = std::max(seconds, 0);
    if (seconds > 3599)
        return QStringLiteral("%1:%2:%3")
            .arg(twoDigits(seconds / 3600), twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
    return QStringLiteral("%1:%2").arg(twoDigits(seconds / 60), twoDigits(seconds % 60));
}

QString Util::formatTime(int seconds, TimeFormat type) const {
    // Under a minute, the elapsed format shows seconds, the remaining format says "less than a
    // minute", and any other format says "1 min".
    if (seconds <= 59) {
        if (type == ElapsedTimeFormat)
            return tr("%1 s").arg(seconds);
        return type == RemainingTimeFormat ? tr("less than a minute") : tr("1 min");
    }
    // Seconds appear only in the elapsed format. For example, 90061 seconds remaining gives "about
    // 1d 1 h 1 min ", and the elapsed format ends that with "1 s".
    const int minutes = seconds / 60 % 60;
    const int hours = seconds / 3600 % 24;
    const int days = seconds / 86400;
    const QString prefix = type == RemainingTimeFormat ? tr("about") + QLatin1Char(' ') : QString();
    const QString suffix = type == ElapsedTimeFormat ? tr("%1 s").arg(seconds % 60) : QString();
    if (seconds > 86399)
        return tr("%1%2d %3 h %4 min %5").arg(prefix).arg(days).arg(hours).arg(minutes).arg(suffix);
    if (seconds > 3599)
        return tr("%1%2 h %3 min %4").arg(prefix).arg(hours).arg(minutes).arg(suffix);
    return tr("%1%2 min %3").arg(prefix).arg(minutes).arg(suffix);
}

QString Util::applicationPath() const {
    return AppDirectory::programPath();
}

QString Util::applicationTempPath() const {
    // The temporary folder lies under the data path, not the program path.
    return AppDirectory::dataPath() + QStringLiteral("/tmp");
}

void Util::deleteTempFolders() const {
    AppDirectory::deleteTempFolders();
}

// Rounds down, so that 100% shows only when all is done; a value a hair
// below a whole percentage (float error) counts as that percentage.
QString Util::roundProgress(float value) const {
    const double percent = double(value) * 100;
    // For example, 0.57f × 100 is 56.99999…, which floors to 56 and is lifted to 57. By contrast,
    // 0.999f gives 99.9 and stays at 99.
    double whole = std::floor(percent);
    if (percent - whole > 0.99)
        whole = std::round(percent);
    // The 'g' format prints a whole number with no ".0".
    return QString::number(whole, 'g', 6) + QLatin1Char('%');
}

QString Util::partialProgress(float progress, int) const {
    // The second argument is ignored. With the default of 0 passes, the result is always "0%". For
    // example, 3 passes at progress 0.5 gives 150, and 150 mod 100 is 50, which shows as "50%".
    const int passes = QSettings().value(Settings::ErasePasses, 0).toInt();
    const double percentOfOnePass = std::trunc(double(passes) * double(progress) * 100);
    return roundProgress(float(std::fmod(percentOfOnePass, 100) / 100));
}

QString Util::capitalized(const QString &text) {
    if (text.isEmpty())
        return text;
    // Only the first character is uppercased; the rest is kept as it is.
    return text.front().toUpper() + text.mid(1);
}

bool Util::isApplicationRootPath(const QString &path) const {
    if (path.isEmpty())
        return false;
    const QString target = BlockStack::nearestExisting(path);
    const BlockStack stack;
    const HoldingDevices targetDevices = stack.ofPath(target);
    // The target counts as the application's own disk if it shares a mounted file system or an
    // underlying disk with either the program folder or the data folder.
    for (const QString &folder : {AppDirectory::programPath(), AppDirectory::dataPath()}) {
        if (sameFileSystem(target, folder) || stack.ofPath(folder).sharesDiskWith(targetDevices))
            return true;
    }
    return false;
}

bool Util::isSmartPassed(DriveInfo *drive) const {
    // A null drive counts as passed.
    return !drive || isSmartPassed(StorageDevices::instance().findDisk(*drive));
}

// Passed unless an attribute read now evaluates to a warning or a failure.
bool Util::isSmartPassed(const DiskRecord &disk) const {
    SmartInfo info = disk.smartInfo;
    // Attributes that cannot be read also count as passed.
    if (!Smart(m_smart).attributes(info))
        return true;
    return std::all_of(info.attributes.cbegin(), info.attributes.cend(),
                       [](const SmartAttribute &attribute) {
                           // Any attribute whose status is Fail or PreFail fails the whole check.
                           return TestInfo(attribute).status() == TestInfo::Ok;
                       });
}

int Util::indexOfDiskForVolumeIndex(int volIndex) const {
    return StorageDevices::instance().indexOfDiskForVolumeIndex(volIndex);
}

// Always "," between groups, whatever the language.
QString Util::formatItemsNumber(qulonglong number) const {
    // For example, 1234567 gives "1,234,567".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(number);
}

QString Util::extractPath(const QString &url) const {
    return FileUrl::toLocalPath(url);
}

QDateTime Util::dateTimeSinceEpoc(qlonglong ms) const {
    return QDateTime::fromMSecsSinceEpoch(ms);
}

bool Util::supportContent(const QString &mimeType) const {
    return isWordFile(mimeType) || isExcelFile(mimeType) || isPowerPointFile(mimeType) ||
           isPdfFile(mimeType);
}

// Matched on the name's extension: "peso" is no ".so" file.
bool Util::handleAsTextContent(const QString &fileName, qlonglong size) const {
    // Anything larger than MaxTextContentSize is refused before the name is looked at.
    if (size > MaxTextContentSize)
        return false;
    const QString name = fileName.toLower();
    return std::none_of(BinaryEndings.cbegin(), BinaryEndings.cend(), [&](const QString &ending) {
        // The name is lowercased first, so "SETUP.EXE" matches the "exe" ending.
        return name.endsWith(QLatin1Char('.') + ending);
    });
}

bool Util::isWordFile(const QString &mimeType) const {
    return WordTypes.contains(mimeType);
}

bool Util::isExcelFile(const QString &mimeType) const {
    return ExcelTypes.contains(mimeType);
}

bool Util::isPowerPointFile(const QString &mimeType) const {
    return PowerPointTypes.contains(mimeType);
}

bool Util::isPdfFile(const QString &mimeType) const {
    return PdfTypes.contains(mimeType);
}

bool Util::isInternetConnected() const {
    // The default backend is loaded on the first call. Without any backend the answer is false,
    // and any reachability other than Online also counts as not connected.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return false;
    return QNetworkInformation::instance()->reachability() ==
           QNetworkInformation::Reachability::Online;
}

QVariant Util::settingsGetValue(const QString &key, const QVariant &defaultValue) const {
    // A default-constructed QSettings uses the application's organisation and name, and returns
    // defaultValue for a missing key.
    return QSettings().value(key, defaultValue);
}

void Util::settingsSetValue(const QString &key, const QVariant &val) const {
    QSettings().setValue(key, val);
}
