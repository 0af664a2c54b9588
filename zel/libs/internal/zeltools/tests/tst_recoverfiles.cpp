// The files and names around the carving engine: found-file records, the
// smart-scan verdict, target paths, copy names, size limits and the selection
// of found files by name.
#include "recover/enginefiles.h"
#include "recover/engineresults.h"
#include "recover/fileselection.h"
#include "recover/recoverytarget.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// Builds one found-file record in the layout the reader takes: an 8-byte location, an 8-byte size,
// a 2-byte name length that counts the terminating NUL, the name and its NUL, four 8-byte fields
// (4096, the creation time, then two zeros), and last two single bytes, the reserved value and a 1
// that the reader turns into deleted. Every number is little-endian.
QByteArray record(qint64 pointer, qint64 size, const QByteArray &name, quint8 reserved,
                  qint64 created = 0) {
    QByteArray out;
    char field[8];
    // Fills the 8-byte buffer little-endian and keeps only its first bytes, so put(x, 2) stores
    // the two lowest bytes of x.
    auto put = [&](quint64 value, int bytes) {
        qToLittleEndian<quint64>(value, field);
        out.append(field, bytes);
    };
    put(quint64(pointer), 8);
    put(quint64(size), 8);
    put(quint64(name.size() + 1), 2);
    out.append(name).append('\0');
    put(4096, 8); // volumeStart
    // created uses the same 100-nanosecond count that fileTimeToMsecs takes; 0 is passed through
    // as 0.
    put(quint64(created), 8);
    put(0, 8);
    put(0, 8);
    out.append(char(reserved)).append(char(1));
    return out;
}

// A failed open records a test failure and returns from this helper only; the calling test goes
// on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class tst_RecoverFiles : public QObject {
    Q_OBJECT

private slots:
    // Test mode and these names point QStandardPaths and QSettings at test-only locations, so
    // nothing here touches the user's real files or settings.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("zel-tests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_recoverfiles"));
    }

    // The rows fit integrity = (100 - reserved) / 10 in integer steps for 0 to 100: 55 gives 45 /
    // 10 = 4, 1 gives 99 / 10 = 9. Any reserved value above 100 counts as full integrity, 10.
    void integrity_data() {
        QTest::addColumn<int>("reserved");
        QTest::addColumn<int>("integrity");
        QTest::newRow("0") << 0 << 10;
        QTest::newRow("1") << 1 << 9;
        QTest::newRow("55") << 55 << 4;
        QTest::newRow("100") << 100 << 0;
        QTest::newRow("101 wraps") << 101 << 10;
        QTest::newRow("255") << 255 << 10;
    }
    void integrity() {
        QFETCH(int, reserved);
        QFETCH(int, integrity);
        QCOMPARE(int(integrityFromReserved(quint8(reserved))), integrity);
    }

    // The conversion subtracts the Unix-epoch offset and divides by 10000: (132866183800000000 -
    // 116444736000000000) / 10000 = 1642144780000 ms. A zero time comes back as 0, not as a
    // negative number.
    void fileTimes() {
        QCOMPARE(fileTimeToMsecs(0), 0);
        QCOMPARE(fileTimeToMsecs(116444736000000000LL), 0); // 1970-01-01
        // 2022-01-14 07:19:40 UTC
        QCOMPARE(fileTimeToMsecs(132866183800000000LL), 1642144780000LL);
    }

    // Only names that begin with the temporary folder itself, in exact case, count; a drive letter
    // in front or a lowercase folder name is not matched.
    void temporaryPaths_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("temporary");
        QTest::newRow("system temp") << QByteArray("Windows\\Temp\\x.jpg") << true;
        QTest::newRow("drive letter first") << QByteArray("C:\\Windows\\Temp\\x.jpg") << false;
        QTest::newRow("user temp") << QByteArray("Users\\a\\AppData\\Local\\Temp\\x.jpg") << true;
        QTest::newRow("case matters") << QByteArray("windows\\temp\\x.jpg") << false;
        QTest::newRow("plain") << QByteArray("FileJPEG-0000.jpg") << false;
    }
    void temporaryPaths() {
        QFETCH(QByteArray, name);
        QFETCH(bool, temporary);
        QCOMPARE(isTemporaryPath(name), temporary);
    }

    void readResults() {
        QTemporaryDir dir;
        // The file begins with a 32-byte header of zeros, and the records follow back to back; a
        // file shorter than that header yields nothing.
        const QString path = dir.filePath(QStringLiteral("qzr.dat"));
        QByteArray dat(32, '\0');
        dat += record(512, 1000, "FileJPEG-0000.jpg", 0, 132866183800000000LL);
        dat += record(4096, 7, "Windows\\Temp\\a.jpg", 0);          // temporary: left out
        dat += record(8192, 9, "notes.unknownext", 0);              // unknown type: left out
        dat += record(9000, 5, QByteArray(255, 'a') + ".png", 100); // a full path buffer
        dat += record(1, 2, "short", 0).left(20);                   // a short record ends reading
        writeFile(path, dat);
        QList<FileDetail> found;
        int leftOut = 0;
        // Each kept record goes to the callback as it is read and the return value counts those;
        // leftOut counts only records dropped for an unknown type, not temporary paths.
        const int count = readEngineResults(
            path, true, [] { return true; },
            [&](std::unique_ptr<FileDetail> d) { found.append(*d); }, &leftOut);
        QCOMPARE(count, 2);
        QCOMPARE(leftOut, 1); // the unknown type; the temporary file is not counted
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].path, QByteArray("FileJPEG-0000.jpg"));
        QCOMPARE(found[0].location, quint64(512));
        QCOMPARE(found[0].size, quint64(1000));
        // extent comes from the 4096 that record() writes right after the name.
        QCOMPARE(found[0].extent, quint64(4096));
        QCOMPARE(found[0].deleted, quint8(1));
        QCOMPARE(found[0].integrity(), 10);
        QCOMPARE(found[0].created, 1642144780000LL);
        // The 255 'a' plus ".png" make 259 bytes, all kept; reserved 100 gives integrity 0.
        QCOMPARE(found[1].path.size(), 259);
        QCOMPARE(found[1].integrity(), 0);

        // Without the filter the unknown type comes through too.
        QCOMPARE(readEngineResults(
                     path, false, [] { return true; }, [](auto) {}),
                 3);
        // A file shorter than its header holds nothing.
        writeFile(path, QByteArray(31, '\0'));
        QCOMPARE(readEngineResults(
                     path, false, [] { return true; }, [](auto) {}),
                 0);
    }

    // A report is a candidate when empty blocks exceed a tenth of all blocks: 10 of 100 is not, 11
    // of 100 is, 6 of 50 (12%) is. Both counts must be present and numeric and the total above
    // zero; blanks around the colon and the number, and CRLF endings, are tolerated.
    void smartCandidate_data() {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("10 percent")
            << QByteArray("Number of blocks: 100\nEmpty blocks: 10\n") << false;
        QTest::newRow("11 percent")
            << QByteArray("Number of blocks: 100\nEmpty blocks: 11\n") << true;
        QTest::newRow("blanks around")
            << QByteArray("Number of blocks:   50 \r\nEmpty blocks :  6\r\n") << true;
        QTest::newRow("no total") << QByteArray("Empty blocks: 60\n") << false;
        QTest::newRow("no empty count") << QByteArray("Number of blocks: 100\n") << false;
        QTest::newRow("zero blocks")
            << QByteArray("Number of blocks: 0\nEmpty blocks: 0\n") << false;
        QTest::newRow("not a number")
            << QByteArray("Number of blocks: many\nEmpty blocks: 9\n") << false;
    }
    void smartCandidate() {
        QFETCH(QByteArray, report);
        QFETCH(bool, candidate);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("SmartAnalysis.txt"));
        // The counts follow a title and another field, so they are found by their labels and not
        // by line position.
        writeFile(path, "Smart Analysis Report\nDevice size: 1\n" + report);
        QCOMPARE(isSmartCandidate(path), candidate);
        // A file that does not exist is never a candidate.
        QVERIFY(!isSmartCandidate(dir.filePath(QStringLiteral("missing.txt"))));
    }

    // The output is compared byte for byte: these fields in this order with CRLF endings, Log
    // taken from the bool, Mode from the enum, and every other value fixed.
    void engineConfig() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qzr.cfg"));
        QVERIFY(writeEngineConfig(path, EngineConfigMode::SmartScan, true));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 QByteArray("Log: Enabled\r\nMode: SmartScan\r\nUpto: 100\r\nSMode: 0\r\n"
                            "SPtrn: 0\r\nSWait: 0\r\nSSkip: 0\r\nSBlocks: 0\r\n"
                            "SMinBlocks: 50\r\nSSpots: 3\r\n"));
    }

    // Backslash and slash both separate folders, leading separators are dropped, a . or ..
    // component becomes one underscore per dot, control characters become underscores, and an
    // empty result becomes "unnamed". Without keepFolders only the last component is kept,
    // sanitized the same way.
    void safePaths_data() {
        QTest::addColumn<QByteArray>("found");
        QTest::addColumn<bool>("keepFolders");
        QTest::addColumn<QString>("relative");
        QTest::newRow("folders kept")
            << QByteArray("Users\\a\\photo.jpg") << true << "Users/a/photo.jpg";
        QTest::newRow("name only") << QByteArray("Users\\a\\photo.jpg") << false << "photo.jpg";
        QTest::newRow("parent steps")
            << QByteArray("..\\..\\etc\\passwd") << true << "__/__/etc/passwd";
        QTest::newRow("absolute") << QByteArray("/etc/passwd") << true << "etc/passwd";
        QTest::newRow("leading backslash") << QByteArray("\\\\server\\x") << true << "server/x";
        QTest::newRow("slash inside a name") << QByteArray("a/../b") << true << "a/__/b";
        QTest::newRow("dot") << QByteArray(".\\x") << true << "_/x";
        QTest::newRow("control characters") << QByteArray("a\nb\x01.txt") << true << "a_b_.txt";
        QTest::newRow("nothing left") << QByteArray("\\\\") << true << "unnamed";
        QTest::newRow("only dots, name only") << QByteArray("x\\..") << false << "__";
    }
    void safePaths() {
        QFETCH(QByteArray, found);
        QFETCH(bool, keepFolders);
        QFETCH(QString, relative);
        QCOMPARE(safeRelativePath(found, keepFolders), relative);
    }

    // Each component is cut to at most 255 UTF-8 bytes without splitting a character: 300 x become
    // 255, while 254 y followed by the two-byte é would need 256, so the whole é is dropped.
    void longComponentIsCut() {
        const QString relative =
            safeRelativePath(QByteArray(300, 'x') + "\\" + QByteArray(254, 'y') + "\xC3\xA9", true);
        const QStringList parts = relative.split(QLatin1Char('/'));
        QCOMPARE(parts[0].toUtf8().size(), 255);
        QCOMPARE(parts[1], QString(254, QLatin1Char('y'))); // é would end at byte 256: dropped
    }

    // The suffix goes before the last dot of the file name only: a.tar.gz becomes
    // a.tar-ZEL-Copy(1).gz, and a dot in a folder such as /t.d is ignored, so README gets the
    // suffix at its end.
    void copyNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("copy");
        QTest::newRow("with a dot") << "/t/a.txt" << 1 << "/t/a-ZEL-Copy(1).txt";
        QTest::newRow("second") << "/t/a.txt" << 2 << "/t/a-ZEL-Copy(2).txt";
        QTest::newRow("no dot") << "/t/README" << 1 << "/t/README-ZEL-Copy(1)";
        QTest::newRow("dot only in the folder") << "/t.d/README" << 1 << "/t.d/README-ZEL-Copy(1)";
        QTest::newRow("two dots") << "/t/a.tar.gz" << 1 << "/t/a.tar-ZEL-Copy(1).gz";
    }
    void copyNames() {
        QFETCH(QString, path);
        QFETCH(int, n);
        QFETCH(QString, copy);
        QCOMPARE(copyName(path, n), copy);
    }

    // reserved is shared across calls and each name handed out is added to it, so a name counts as
    // taken when it exists on disk or was given out earlier in the same batch.
    void freeNamesWithinABatch() {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.txt"));
        writeFile(a, "on disk");
        QSet<QString> reserved;
        // a.txt exists, so the first free name is Copy(1), which is then reserved; the next call
        // skips it and returns Copy(2).
        QCOMPARE(freeTargetName(a, reserved), dir.filePath(QStringLiteral("a-ZEL-Copy(1).txt")));
        QCOMPARE(freeTargetName(a, reserved), dir.filePath(QStringLiteral("a-ZEL-Copy(2).txt")));
        const QString b = dir.filePath(QStringLiteral("b"));
        // b is neither on disk nor reserved, so it comes back unchanged and is reserved by this
        // call.
        QCOMPARE(freeTargetName(b, reserved), b);
        QCOMPARE(freeTargetName(b, reserved), dir.filePath(QStringLiteral("b-ZEL-Copy(1)")));
    }

    // The extension sets the limit, whatever its case: videos pass at 4 and 50 GiB but not at 60,
    // archives pass at 20 GiB but not at 21, and other types such as vmdk pass even at 60 GiB.
    void sizeLimits_data() {
        const quint64 GiB = quint64(1) << 30;
        QTest::addColumn<QString>("path");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<bool>("within");
        QTest::newRow("video of exactly 4 GiB") << "a.mkv" << 4 * GiB << true;
        QTest::newRow("60 GiB video") << "a.MKV" << 60 * GiB << false;
        QTest::newRow("50 GiB video") << "a.mp4" << 50 * GiB << true;
        QTest::newRow("60 GiB other") << "a.vmdk" << 60 * GiB << true;
        QTest::newRow("21 GiB archive") << "a.iso" << 21 * GiB << false;
        QTest::newRow("20 GiB archive") << "a.zip" << 20 * GiB << true;
    }
    void sizeLimits() {
        QFETCH(QString, path);
        QFETCH(quint64, size);
        QFETCH(bool, within);
        QCOMPARE(withinSizeLimits(path, size), within);
    }

    // An empty glob selects everything, and deletedOnly also requires deleted. A glob without a
    // slash must match the whole file name, ignoring case (non-ASCII letters such as é and É too),
    // with ? standing for exactly one character. A glob with a slash is matched against the whole
    // path with backslashes read as slashes, and * there does not cross a slash.
    void selection_data() {
        QTest::addColumn<QString>("glob");
        QTest::addColumn<bool>("deletedOnly");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("selected");
        QTest::newRow("no glob") << "" << false << QByteArray("\\a\\b.jpg") << false << true;
        QTest::newRow("deleted only, kept") << "" << true << QByteArray("b.jpg") << true << true;
        QTest::newRow("deleted only, live") << "" << true << QByteArray("b.jpg") << false << false;
        QTest::newRow("deleted only and glob")
            << "*.png" << true << QByteArray("b.jpg") << true << false;
        QTest::newRow("name, not folder")
            << "a*" << false << QByteArray("\\a\\b.jpg") << false << false;
        QTest::newRow("name in folders")
            << "b.*" << false << QByteArray("\\a\\b.jpg") << false << true;
        QTest::newRow("case") << "*.JPG" << false << QByteArray("Photo.jpg") << false << true;
        QTest::newRow("? is one character")
            << "b?.jpg" << false << QByteArray("b1.jpg") << false << true;
        QTest::newRow("? is not none")
            << "b?.jpg" << false << QByteArray("b.jpg") << false << false;
        QTest::newRow("whole name") << "b" << false << QByteArray("ab.jpg") << false << false;
        QTest::newRow("slash: whole path")
            << "/a/*.jpg" << false << QByteArray("\\a\\b.jpg") << false << true;
        QTest::newRow("slash: other folder")
            << "/c/*.jpg" << false << QByteArray("\\a\\b.jpg") << false << false;
        QTest::newRow("slash: * stops at /")
            << "/*.jpg" << false << QByteArray("/a/b.jpg") << false << false;
        QTest::newRow("non-ASCII name")
            << "été*" << false << QByteArray("\\Été 2024.JPG") << false << true;
    }
    void selection() {
        QFETCH(QString, glob);
        QFETCH(bool, deletedOnly);
        QFETCH(QByteArray, path);
        QFETCH(bool, deleted);
        QFETCH(bool, selected);
        FileDetail file;
        file.path = path;
        file.deleted = deleted;
        QCOMPARE(FileSelection(glob, deletedOnly).matches(file), selected);
    }

    // Every field is zero-padded to two digits, so day 7 becomes 07, hour 9 becomes 09 and minute
    // 5 becomes 05.
    void folderName() {
        const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
        QCOMPARE(recoveryFolderName(when), QStringLiteral("ZEL_07-03-2026_at_09.05.04"));
    }
};

QTEST_GUILESS_MAIN(tst_RecoverFiles)
#include "tst_recoverfiles.moc"
