/*
 * Exercises the file-type helpers from recover/filetypes.h with data-driven Qt tests, where each
 * _data slot fills rows that the matching slot fetches by column name. categoryOf is expected to
 * map a name's last suffix, in any letter case, to a category key, falling back to "others".
 * categoryTitle turns a key into a title that, for "others", depends on the view. isKnownFileType
 * depends on the stored FileTypeFilter setting, so initTestCase must run first to send that
 * setting to a temporary folder instead of the user's own settings.
 */
#include "recover/filetypes.h"
#include "settings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class tst_FileTypes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void category_data();
    void category();
    void title_data();
    void title();
    void filter_data();
    void filter();

private:
    // Lives as long as the test object; both QSettings formats point into it, so every value
    // filter() stores goes away with it.
    QTemporaryDir m_settingsDir;
};

// The filter reads the application settings: keep them in a folder of our own.
void tst_FileTypes::initTestCase() {
    // A failed initTestCase stops every later slot, so no test can write to the real settings
    // folder.
    QVERIFY(m_settingsDir.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("ZelTests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_filetypes"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // Both formats are redirected so that user-scope settings land here whichever format a
    // QSettings object in the code under test uses.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
}

void tst_FileTypes::category_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");

    QTest::newRow("upper-case image") << "Photo.JPG"
                                      << "images";
    QTest::newRow("document") << "notes.txt"
                              << "documents";
    // Rows named "A before B" expect the category named first to win for a suffix that could fall
    // in both.
    QTest::newRow("ts: videos before developments") << "clip.ts"
                                                    << "videos";
    QTest::newRow("asf: videos before audios") << "song.asf"
                                               << "videos";
    QTest::newRow("prproj: documents before videos") << "project.prproj"
                                                     << "documents";
    QTest::newRow("gp5: documents before audios") << "tab.GP5"
                                                  << "documents";
    QTest::newRow("audio") << "track.Mp3"
                           << "audios";
    QTest::newRow("development") << "build.sln"
                                 << "developments";
    QTest::newRow("zip is a development type") << "archive.zip"
                                               << "developments";
    QTest::newRow("one-letter suffix") << "main.C"
                                       << "developments";
    QTest::newRow("suffix with a tilde") << "app.pri~"
                                         << "developments";
    QTest::newRow("odd document entry") << "x.ofxiconofx"
                                        << "documents";
    // "exe" is known to the filter (see filter_data) yet has no category here, so the two helpers
    // cannot share one list.
    QTest::newRow("known only to the filter") << "setup.exe"
                                              << "others";
    QTest::newRow("no suffix") << "README"
                               << "others";
    QTest::newRow("trailing dot") << "name."
                                  << "others";
    QTest::newRow("double extension: the last counts") << "photo.jpg.txt"
                                                       << "documents";
    QTest::newRow("double extension: unknown last") << "backup.tar.gz"
                                                    << "others";
    // The C++ literal is \pics.jpg\README: the only dot lies before a backslash, so the suffix has
    // to be read after the last path separator.
    QTest::newRow("dot in a folder name only") << "\\pics.jpg\\README"
                                               << "others";
    // A name that is only a suffix still counts as having one: ".png" gives "images".
    QTest::newRow("only a suffix") << ".png"
                                   << "images";
    QTest::newRow("empty") << ""
                           << "others";
}

void tst_FileTypes::category() {
    QFETCH(QString, name);
    QFETCH(QString, key);

    QCOMPARE(categoryOf(name), key);
}

void tst_FileTypes::title_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("searchView");
    QTest::addColumn<QString>("title");

    QTest::newRow("images") << "images" << false << "Images";
    QTest::newRow("developments in search") << "developments" << true << "Developments";
    QTest::newRow("others in the type view") << "others" << false << "Miscellaneous";
    QTest::newRow("others in search") << "others" << true << "Others";
    // A key outside the categories gives an empty title, not a fallback.
    QTest::newRow("unknown key") << "music" << false << "";
}

void tst_FileTypes::title() {
    QFETCH(QString, key);
    QFETCH(bool, searchView);
    QFETCH(QString, title);

    QCOMPARE(categoryTitle(key, searchView), title);
    // Checked in every row: the category order is fixed, with "others" last.
    QCOMPARE(fileCategories(),
             QStringList({"images", "documents", "videos", "audios", "developments", "others"}));
}

void tst_FileTypes::filter_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("ftf"); // invalid: the setting is not stored
    QTest::addColumn<bool>("known");

    QTest::newRow("upper-case image") << "Photo.JPG" << QVariant(true) << true;
    QTest::newRow("upper-case video") << "CLIP.TS" << QVariant(true) << true;
    QTest::newRow("audio") << "song.flac" << QVariant(true) << true;
    // A development type passes the filter only when it is also listed as an extra, as "zip" is
    // and "sln" is not.
    QTest::newRow("development type") << "build.sln" << QVariant(true) << false;
    QTest::newRow("development type repeated as extra") << "archive.zip" << QVariant(true) << true;
    QTest::newRow("extra type in no category") << "setup.exe" << QVariant(true) << true;
    QTest::newRow("upper-case extra type") << "INDEX.HTML" << QVariant(true) << true;
    QTest::newRow("no suffix") << "README" << QVariant(true) << false;
    QTest::newRow("only a suffix") << ".bat" << QVariant(true) << true;
    QTest::newRow("double extension, known last") << "invoice.pdf.exe" << QVariant(true) << true;
    QTest::newRow("double extension, unknown last") << "photo.jpg.sln" << QVariant(true) << false;
    QTest::newRow("double extension, archive") << "backup.tar.gz" << QVariant(true) << false;
    QTest::newRow("suffix only inside the name") << "jpgfile" << QVariant(true) << false;
    QTest::newRow("empty") << "" << QVariant(true) << false;
    // With no stored value, the filter acts as if it were on.
    QTest::newRow("setting not stored: filter on") << "build.sln" << QVariant() << false;
    // With the filter off, every name is known, even one with no suffix or an empty one.
    QTest::newRow("filter off: development type") << "build.sln" << QVariant(false) << true;
    QTest::newRow("filter off: no suffix") << "README" << QVariant(false) << true;
    QTest::newRow("filter off: empty") << "" << QVariant(false) << true;
}

void tst_FileTypes::filter() {
    QFETCH(QString, name);
    QFETCH(QVariant, ftf);
    QFETCH(bool, known);

    QSettings settings;
    // Every row stores or removes the setting itself, so no row sees the value left by the one
    // before.
    if (ftf.isValid())
        settings.setValue(Settings::FileTypeFilter, ftf);
    else
        settings.remove(Settings::FileTypeFilter);
    QCOMPARE(isKnownFileType(name), known);
}

// No application object is created; the static name setters and QSettings in initTestCase still
// work without one.
QTEST_APPLESS_MAIN(tst_FileTypes)
#include "tst_filetypes.moc"
