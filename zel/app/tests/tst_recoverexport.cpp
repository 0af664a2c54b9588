/*
 * Exports the list of recovered files to CSV, XML and XLSX through RecoverExport and reads each
 * file back. runExport puts a FoundFiles set into a ScanListController, has the exporter write to
 * a folder, and returns the status from its finished signal; exported() finds the one file per
 * suffix by its name pattern. The round trip compares every format with the expected name,
 * integrity and path rows. Other tests check that a missing folder fails, that choosing no format
 * writes nothing, and that control characters are left out of the XML.
 */
#include "found/recoverexport.h"
#include "found/scanlistcontroller.h"
#include "foundfiles.h"
#include "requiretool.h"

#include <QDir>
#include <QDomDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// RFC 4180: fields split at commas, quoted fields may hold commas, line breaks
// and doubled quotes.
QList<QStringList> parseCsv(const QString &text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote: "a""b" reads as a"b.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            rows << (row << field);
            row.clear();
            field.clear();
        } else if (c != u'\r') {
            field += c;
        }
    }
    // Keeps a last row that has no final newline; text ending in a newline adds no empty row, and
    // empty text gives no rows, which the "none recovered" row expects.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

QString readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

} // namespace

class tst_RecoverExport : public QObject {
    Q_OBJECT
private slots:
    void baseName();
    void roundTrip_data();
    void roundTrip();
    void unwritableTarget_data();
    void unwritableTarget();
    void noFormatChosen();
    void xmlDropsControlCharacters();

private:
    // Exports the recovered files among `found` to `folder`; returns the
    // reported status.
    static bool runExport(FoundFiles &found, const QString &folder, bool csv, bool xml, bool xls) {
        ScanListController controller;
        for (auto &record : found.records)
            controller.addFoundFile(record.get());
        // Runs once after all records are added, before the exporter is created from the
        // controller.
        controller.processNewFiles();
        RecoverExport exporter(&controller);
        // The spy exists before exportRecoverResult(), so a finish signalled during that call is
        // still counted.
        QSignalSpy finished(&exporter, &RecoverExport::exportRecoverResultFinished);
        exporter.saveExportRecoverResultOptions(folder, csv, xml, xls);
        exporter.exportRecoverResult();
        if (!QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, 30000))
            return false;
        // The first argument of the first finished signal is the reported status; a wait longer
        // than 30 s counts as failure.
        return finished.at(0).at(0).toBool();
    }
    static QString exported(const QString &folder, const QString &suffix) {
        const QStringList names =
            QDir(folder).entryList({QStringLiteral("ZEL_Export_*_at_*.") + suffix}, QDir::Files);
        // Anything other than exactly one matching file gives an empty path, which readAll reports
        // as "<missing>".
        return names.size() == 1 ? QDir(folder).filePath(names[0]) : QString();
    }
};

void tst_RecoverExport::baseName() {
    // The name is day-month-year, then the time with dots: 2 January 2024, 03:04:05 becomes
    // 02-01-2024_at_03.04.05.
    QCOMPARE(RecoverExport::baseName(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))),
             "ZEL_Export_02-01-2024_at_03.04.05");
}

void tst_RecoverExport::roundTrip_data() {
    QTest::addColumn<QList<QByteArray>>("paths");
    QTest::newRow("none recovered") << QList<QByteArray>{};
    // Names that need quoting or escaping in CSV or XML: a comma, quotes, a line break, markup
    // characters, bytes that are not UTF-8, and backslashes only.
    QTest::newRow("awkward names") << QList<QByteArray>{
        "plain\\a.jpg",
        "dir\\with, comma.doc",
        "q\\\"quoted\" name.txt",
        "n\\two\nlines.txt",
        "x\\<tag> & 'amp'.xml",
        "bad\\\xff\xfe utf8.png",
        "\\\\\\",
        "big\\max.bin",
    };
}

// CSV read back, XML parsed, XLSX converted by LibreOffice: each holds the
// recovered files, in list order, with name, integrity and path.
void tst_RecoverExport::roundTrip() {
    QFETCH(QList<QByteArray>, paths);
    FoundFiles found;
    QList<QStringList> expected;
    // Not marked recovered, so it must appear in no export; expected leaves it out.
    found.add("not/recovered.jpg");
    for (int i = 0; i < paths.size(); ++i) {
        // Integrity alternates with i: odd entries get 5 and expect "damaged", even entries get 12
        // and expect "good".
        FileDetail *file = found.add(paths[i], std::numeric_limits<quint64>::max(), i % 2 ? 5 : 12);
        file->setRecovered(true);
        const QString path = QString::fromUtf8(paths[i]);
        expected << QStringList{ScanListController::fileNamePart(path),
                                i % 2 ? QStringLiteral("damaged") : QStringLiteral("good"), path};
    }
    QTemporaryDir folder;
    QVERIFY(runExport(found, folder.path(), true, true, true));

    QCOMPARE(parseCsv(readAll(exported(folder.path(), "csv"))), expected);

    QDomDocument document;
    QVERIFY(document.setContent(readAll(exported(folder.path(), "xml"))));
    const QDomElement files = document.documentElement();
    QCOMPARE(files.tagName(), "Files");
    QList<QStringList> fromXml;
    for (QDomElement file = files.firstChildElement(); !file.isNull();
         file = file.nextSiblingElement()) {
        QCOMPARE(file.tagName(), "File");
        fromXml << QStringList{file.attribute("Name"), file.attribute("Integrity"),
                               file.attribute("Path")};
    }
    QCOMPARE(fromXml, expected);

    // Checked only here, after the CSV and XML files have been compared.
    ZEL_REQUIRE_TOOLS("soffice");
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // A fresh profile keeps LibreOffice off any user installation; the converted CSV is written to
    // the same folder.
    QTemporaryDir profile;
    QProcess convert;
    convert.start(soffice,
                  {QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                   QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                   QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
                   QStringLiteral("--outdir"), profile.path(), exported(folder.path(), "xlsx")});
    QVERIFY(convert.waitForFinished(120000));
    QCOMPARE(convert.exitCode(), 0);
    const QList<QStringList> sheet = parseCsv(
        readAll(QDir(profile.path())
                    .filePath(QFileInfo(exported(folder.path(), "xlsx")).completeBaseName() +
                              QStringLiteral(".csv"))));
    // value(0) gives an empty list for an empty sheet instead of failing on the index.
    QCOMPARE(sheet.value(0), (QStringList{"File Name", "Integrity", "File Path"}));
    QCOMPARE(sheet.mid(1), expected);
}

void tst_RecoverExport::unwritableTarget_data() {
    QTest::addColumn<bool>("csv");
    QTest::addColumn<bool>("xml");
    QTest::addColumn<bool>("xls");
    QTest::newRow("CSV") << true << false << false;
    QTest::newRow("XML") << false << true << false;
    QTest::newRow("XLSX") << false << false << true;
}

void tst_RecoverExport::unwritableTarget() {
    QFETCH(bool, csv);
    QFETCH(bool, xml);
    QFETCH(bool, xls);
    FoundFiles found;
    found.add("a.jpg")->setRecovered(true);
    QTemporaryDir folder;
    // The target folder does not exist: each format alone must report failure and must not create
    // it in the parent folder.
    QVERIFY(!runExport(found, folder.filePath(QStringLiteral("missing")), csv, xml, xls));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
}

void tst_RecoverExport::noFormatChosen() {
    FoundFiles found;
    found.add("a.jpg")->setRecovered(true);
    QTemporaryDir folder;
    // Choosing no format still reports success, but no file is written.
    QVERIFY(runExport(found, folder.path(), false, false, false));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 0);
}

// XML 1.0 has no form for most control characters: they are left out, and the
// file still parses.
void tst_RecoverExport::xmlDropsControlCharacters() {
    FoundFiles found;
    found
        .add("d\\a\x01"
             "b\x1f\tc.txt")
        ->setRecovered(true);
    QTemporaryDir folder;
    QVERIFY(runExport(found, folder.path(), false, true, false));
    QDomDocument document;
    QVERIFY(document.setContent(readAll(exported(folder.path(), "xml"))));
    // \x01 and \x1f are left out while the tab, which XML 1.0 allows, is kept.
    QCOMPARE(document.documentElement().firstChildElement().attribute("Name"), "ab\tc.txt");
}

QTEST_GUILESS_MAIN(tst_RecoverExport)
#include "tst_recoverexport.moc"
