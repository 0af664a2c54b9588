// The QML helpers: number, size and time texts, URL and path answers.
#include "appdirectory.h"
#include "fakes/fakesmart.h"
#include "settings.h"
#include "util.h"

#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>

class tst_Util : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void formatFileSize_data();
    void formatFileSize();
    void formatSeconds_data();
    void formatSeconds();
    void formatTime_data();
    void formatTime();
    void roundProgress_data();
    void roundProgress();
    void partialProgress_data();
    void partialProgress();
    void extractPath_data();
    void extractPath();
    void formatItemsNumber_data();
    void formatItemsNumber();
    void handleAsTextContent_data();
    void handleAsTextContent();
    void isApplicationRootPath_data();
    void isApplicationRootPath();
    void isSmartPassed_data();
    void isSmartPassed();

private:
    // Made anew for each test function in init() and removed in cleanup(), so settings written by
    // one test, such as the erase passes, never reach the next.
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    Util m_util;
};

void tst_Util::init() {
    m_settingsDir = std::make_unique<QTemporaryDir>();
    // All user-scope native settings now live in the fresh folder, so QSettings() in the tests
    // reads and writes only there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
}

void tst_Util::cleanup() {
    m_settingsDir.reset();
}

void tst_Util::formatFileSize_data() {
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<QString>("text");
    // Below 1000 the size stays in whole bytes with no decimals.
    QTest::newRow("nothing") << 0ULL << "0 Bytes";
    QTest::newRow("last in bytes") << 999ULL << "999 Bytes";
    // A unit is used once the size reaches 1000 of the unit below it, and sizes are divided by
    // 1024: 1000 / 1024 gives 0.98 KB.
    QTest::newRow("first in KB") << 1000ULL << "0.98 KB";
    QTest::newRow("a KB and a half") << 1536ULL << "1.50 KB";
    // 1023999 / 1024 is 999.999, shown as 1000.00 KB because the switch to MB waits until 1024000
    // = 1000 × 1024.
    QTest::newRow("last in KB") << 1023999ULL << "1000.00 KB";
    QTest::newRow("first in MB") << 1024000ULL << "0.98 MB";
    QTest::newRow("last in MB") << 1048575999ULL << "1000.00 MB";
    QTest::newRow("first in GB") << 1048576000ULL << "0.98 GB";
    QTest::newRow("last in GB") << 1073741823999ULL << "1000.00 GB";
    QTest::newRow("first in TB") << 1073741824000ULL << "0.98 TB";
    // TB is the largest unit: 2^64 − 1 bytes divided by 1024^4 comes to 16777216.00 TB.
    QTest::newRow("largest") << ~0ULL << "16777216.00 TB";
}

void tst_Util::formatFileSize() {
    QFETCH(qulonglong, size);
    QFETCH(QString, text);
    QCOMPARE(m_util.formatFileSize(size), text);
}

void tst_Util::formatSeconds_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0 << "00:00";
    // Minutes and seconds are two digits each: 307 s is 5 min 7 s, "05:07".
    QTest::newRow("padded") << 307 << "05:07";
    QTest::newRow("last without hours") << 3599 << "59:59";
    // Hours appear only from 3600 s upward and are not wrapped at a day: 90061 s is 25 h 1 min 1
    // s.
    QTest::newRow("first with hours") << 3600 << "01:00:00";
    QTest::newRow("over a day") << 90061 << "25:01:01";
    // Negative input is clamped to zero.
    QTest::newRow("negative") << -5 << "00:00";
}

void tst_Util::formatSeconds() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(m_util.formatSeconds(seconds), text);
}

void tst_Util::formatTime_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    const int estimation = Util::EstimationFormat;
    const int elapsed = Util::ElapsedTimeFormat;
    const int remaining = Util::RemainingTimeFormat;
    // Under a minute each format differs: the estimate rounds up to "1 min" with no trailing
    // space, elapsed time shows seconds, and remaining time says "less than a minute".
    QTest::newRow("59 estimated") << 59 << estimation << "1 min";
    QTest::newRow("59 elapsed") << 59 << elapsed << "59 s";
    QTest::newRow("59 remaining") << 59 << remaining << "less than a minute";
    // From a minute on, estimated and remaining texts end with a space after "min"; remaining time
    // adds "about".
    QTest::newRow("60 estimated") << 60 << estimation << "1 min ";
    QTest::newRow("60 elapsed") << 60 << elapsed << "1 min 0 s";
    QTest::newRow("60 remaining") << 60 << remaining << "about 1 min ";
    QTest::newRow("3599 estimated") << 3599 << estimation << "59 min ";
    QTest::newRow("3600 estimated") << 3600 << estimation << "1 h 0 min ";
    QTest::newRow("3661 elapsed") << 3661 << elapsed << "1 h 1 min 1 s";
    QTest::newRow("86399 remaining") << 86399 << remaining << "about 23 h 59 min ";
    // Days appear from 86400 s as "1d" with no space before the "d"; 90061 s is 1 d 1 h 1 min 1 s.
    QTest::newRow("86400 estimated") << 86400 << estimation << "1d 0 h 0 min ";
    QTest::newRow("90061 elapsed") << 90061 << elapsed << "1d 1 h 1 min 1 s";
    QTest::newRow("90061 remaining") << 90061 << remaining << "about 1d 1 h 1 min ";
}

void tst_Util::formatTime() {
    QFETCH(int, seconds);
    QFETCH(int, type);
    QFETCH(QString, text);
    QCOMPARE(m_util.formatTime(seconds, Util::TimeFormat(type)), text);
}

void tst_Util::roundProgress_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0.0f << "0%";
    // Percentages are cut down rather than rounded: 0.505 is 50.5 and shows 50%.
    QTest::newRow("rounded down") << 0.505f << "50%";
    QTest::newRow("0.98 above a whole") << 0.5098f << "50%";
    // Only a fraction above 0.99 of a whole is rounded up: 50.98 stays 50%, 50.995 becomes 51%.
    QTest::newRow("more than 0.99 above a whole") << 0.50995f << "51%";
    QTest::newRow("a hair below all") << 0.99999f << "100%";
    // 0.29 as a float is slightly below 0.29, so times 100 it is just under 29; rounding up
    // fractions above 0.99 still shows 29%.
    QTest::newRow("float error below a whole") << 0.29f << "29%";
    QTest::newRow("all") << 1.0f << "100%";
}

void tst_Util::roundProgress() {
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(m_util.roundProgress(value), text);
}

void tst_Util::partialProgress_data() {
    QTest::addColumn<QVariant>("passes");
    QTest::addColumn<float>("progress");
    QTest::addColumn<QString>("text");
    // With no erase pass count stored the text is 0%, whatever the progress.
    QTest::newRow("no erase running") << QVariant() << 0.5f << "0%";
    QTest::newRow("one pass") << QVariant(1) << 0.75f << "75%";
    // Progress over all passes is turned into progress within the current pass: 0.5 of three
    // passes is 1.5 passes, half of the second, so 50%.
    QTest::newRow("middle of the second of three") << QVariant(3) << 0.5f << "50%";
    // 0.6 of two passes is 1.2 passes, so the second pass is at 20%.
    QTest::newRow("start of the second of two") << QVariant(2) << 0.6f << "20%";
    // At 1.0 of three passes the count reaches exactly 3 passes, and the part within a pass is 0%.
    QTest::newRow("all passes done") << QVariant(3) << 1.0f << "0%";
}

void tst_Util::partialProgress() {
    QFETCH(QVariant, passes);
    QFETCH(float, progress);
    QFETCH(QString, text);
    // The setting is written only for rows that give a count, leaving it unset for the first row.
    if (passes.isValid())
        QSettings().setValue(Settings::ErasePasses, passes);
    QCOMPARE(m_util.partialProgress(progress, 100), text);
}

void tst_Util::extractPath_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("path");
    QTest::newRow("local folder") << "file:///home/me/Out"
                                  << "/home/me/Out";
    // Percent escapes are decoded: %20 becomes a space and %23 a "#".
    QTest::newRow("blank") << "file:///home/me/My%20Photos"
                           << "/home/me/My Photos";
    QTest::newRow("hash") << "file:///home/me/take%231.jpg"
                          << "/home/me/take#1.jpg";
    // Escaped UTF-8 and plain non-ASCII text give the same kind of decoded path.
    QTest::newRow("escaped UTF-8") << "file:///home/me/%C3%A9t%C3%A9"
                                   << "/home/me/été";
    QTest::newRow("plain UTF-8") << "file:///home/me/Фото"
                                 << "/home/me/Фото";
    // A host in a file URL is kept as a "//server/share" path.
    QTest::newRow("network share") << "file://server/share"
                                   << "//server/share";
    // Only file URLs give a path; a bare path, another scheme or an empty string give an empty
    // result.
    QTest::newRow("a path, no URL") << "/home/me/Out"
                                    << "";
    QTest::newRow("another scheme") << "http://example.org/x"
                                    << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_Util::extractPath() {
    QFETCH(QString, url);
    QFETCH(QString, path);
    QCOMPARE(m_util.extractPath(url), path);
}

void tst_Util::formatItemsNumber_data() {
    QTest::addColumn<qulonglong>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0ULL << "0";
    QTest::newRow("one group") << 999ULL << "999";
    QTest::newRow("two groups") << 1000ULL << "1,000";
    QTest::newRow("three groups") << 1234567ULL << "1,234,567";
    // The largest 64-bit value is grouped in threes with commas all the way.
    QTest::newRow("largest") << ~0ULL << "18,446,744,073,709,551,615";
}

// The German language uses "." between groups; the count keeps ",".
void tst_Util::formatItemsNumber() {
    QFETCH(qulonglong, number);
    QFETCH(QString, text);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString formatted = m_util.formatItemsNumber(number);
    // The default is restored before comparing, because a failing QCOMPARE returns at once and
    // would leave German as the default for later rows.
    QLocale::setDefault(before);
    QCOMPARE(formatted, text);
}

void tst_Util::handleAsTextContent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qlonglong>("size");
    QTest::addColumn<bool>("text");
    // The size limit is inclusive: 1048576 bytes is still text, one byte more is not.
    QTest::newRow("text at the limit") << "notes.txt" << 1048576LL << true;
    QTest::newRow("text above the limit") << "notes.txt" << 1048577LL << false;
    // Upper-case extensions are still recognised, so the extension check ignores case.
    QTest::newRow("upper-case program") << "SETUP.EXE" << 10LL << false;
    QTest::newRow("library") << "libz.so" << 10LL << false;
    // "peso" ends in "so" but has no dot before it, so it is not taken for a library.
    QTest::newRow("name ending like an extension") << "peso" << 10LL << true;
}

void tst_Util::handleAsTextContent() {
    QFETCH(QString, name);
    QFETCH(qlonglong, size);
    QFETCH(bool, text);
    QCOMPARE(m_util.handleAsTextContent(name, size), text);
}

void tst_Util::isApplicationRootPath_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("root");
    // A folder that does not exist yet still counts when it lies under the application's data
    // folder.
    QTest::newRow("folder yet to be made in the data folder") << "data" << true;
    QTest::newRow("another file system") << "tmpfs" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_Util::isApplicationRootPath() {
    QFETCH(QString, where);
    QFETCH(bool, root);
    QString path;
    QTemporaryDir mountPoint;
    if (where == "data") {
        path = AppDirectory::dataPath() + QStringLiteral("/Recovered/photos");
    } else if (where == "tmpfs") {
        QVERIFY(mountPoint.isValid());
        // Mounting needs root, so the tmpfs row is skipped otherwise or when the mount fails; a 1
        // MiB tmpfs is enough.
        if (geteuid() != 0 || ::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(),
                                      "tmpfs", 0, "size=1m") != 0)
            QSKIP("Mounting a tmpfs needs root");
        path = mountPoint.filePath(QStringLiteral("out"));
    }
    const bool answer = m_util.isApplicationRootPath(path);
    // The mount is undone before the answer is compared, so a mismatching answer cannot leave the
    // folder mounted.
    if (where == "tmpfs")
        QCOMPARE(::umount(QFile::encodeName(mountPoint.path()).constData()), 0);
    QCOMPARE(answer, root);
}

void tst_Util::isSmartPassed_data() {
    QTest::addColumn<int>("failing");
    QTest::addColumn<bool>("passed");
    QTest::newRow("healthy") << 0 << true;
    QTest::newRow("pre-failure attribute failing") << 5 << false;
    QTest::newRow("old-age attribute at its threshold") << 197 << false;
    // A drive that does not answer is expected to count as passed.
    QTest::newRow("drive not answering") << -1 << true;
}

void tst_Util::isSmartPassed() {
    QFETCH(int, failing);
    QFETCH(bool, passed);
    FakeSmartPlatform platform;
    FakeDrive &drive = platform.drive;
    drive.makeHealthy();
    // A healthy attribute is added in every row, so only the row's failing attribute can change
    // the verdict.
    drive.setAttribute(1, 194, 0x22, 40, 30, 0);
    if (failing == 5)
        drive.setAttribute(2, 5, 0x33, 10, 10, 36);
    else if (failing == 197)
        drive.setAttribute(2, 197, 0x32, 5, 5, 5);
    // Only the row with failing -1 makes the drive absent.
    drive.present = failing >= 0;
    DiskRecord disk;
    disk.deviceID = FakeDrive::Path;
    disk.smartInfo.transport = SmartTransportIde;
    disk.smartInfo.devicePath = FakeDrive::Path;
    QCOMPARE(Util(platform, nullptr).isSmartPassed(disk), passed);
}

QTEST_GUILESS_MAIN(tst_Util)
#include "tst_util.moc"
