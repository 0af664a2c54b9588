/*
 * Qt Test suite that builds MainWindow objects on an offscreen screen and checks what they do when
 * constructed and when asked: language choice and its stored setting, settings rewritten at start,
 * placement and sizing, frameless edge hits, fonts, QML types and helpers, temp folder cleanup,
 * title-bound window messages and closing. init gives each test run a fresh temporary folder for
 * native user-scope settings, so each MainWindow starts from what that run wrote, and cleanup
 * drops it. main must set the platform and the application and organization names before
 * QApplication exists, because the screen and the settings file path depend on them.
 */
#include "appdirectory.h"
#include "mainwindow.h"
#include "settings.h"

#include <zelwire/windowmessage.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

class tst_MainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void languageForLocale_data();
    void languageForLocale();
    void languageTable_data();
    void languageTable();
    void storedLanguage();
    void reassigningLanguage();
    void settingsForcedAtStart();
    void corruptSettingsGiveDefaults();
    void placedCentred();
    void toggleSizeTwiceRestores();
    void maximize();
    void resizeEdges_data();
    void resizeEdges();
    void fontsLoaded();
    void qmlTypes_data();
    void qmlTypes();
    void helpersPublished();
    void deleteTempFolders_data();
    void deleteTempFolders();
    void windowMessagesFollowTitle();
    // Last: it ends an event loop through QCoreApplication::exit.
    void closeIsAskedOfQml();

private:
    QString settingsFile() const;

    // Owns the folder that QSettings::setPath points user settings at; resetting it in cleanup
    // deletes every settings file a test left behind.
    std::unique_ptr<QTemporaryDir> m_settingsDir;
};

// Runs before every row of every test, so no row sees the language or flags stored by an earlier
// one.
void tst_MainWindow::init() {
    m_settingsDir = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
}

void tst_MainWindow::cleanup() {
    m_settingsDir.reset();
}

// A default-constructed QSettings resolves its file from the organization and application names
// set in main, under the path init set, so this is the file MainWindow itself reads.
QString tst_MainWindow::settingsFile() const {
    return QSettings().fileName();
}

// Any region of a supported language maps to that language's single entry (pt_PT to PortugueseBR,
// zh_TW to ChineseCN), and an unsupported language or the C locale falls back to EnglishUS, not
// EnglishUK.
void tst_MainWindow::languageForLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("expected");
    QTest::newRow("French") << "fr_FR" << int(MainWindow::FrenchFR);
    QTest::newRow("French of Canada") << "fr_CA" << int(MainWindow::FrenchFR);
    QTest::newRow("Portuguese of Portugal") << "pt_PT" << int(MainWindow::PortugueseBR);
    QTest::newRow("German of Austria") << "de_AT" << int(MainWindow::GermanDE);
    QTest::newRow("Chinese of Taiwan") << "zh_TW" << int(MainWindow::ChineseCN);
    QTest::newRow("Spanish of Mexico") << "es_MX" << int(MainWindow::SpanishES);
    QTest::newRow("British English") << "en_GB" << int(MainWindow::EnglishUS);
    QTest::newRow("Italian") << "it_IT" << int(MainWindow::EnglishUS);
    QTest::newRow("C") << "C" << int(MainWindow::EnglishUS);
}

void tst_MainWindow::languageForLocale() {
    QFETCH(QString, locale);
    QFETCH(int, expected);
    QCOMPARE(int(MainWindow::languageForLocale(QLocale(locale))), expected);
}

void tst_MainWindow::languageTable_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("locale");
    QTest::newRow("EnglishUK") << int(MainWindow::EnglishUK) << "English"
                               << "UK"
                               << "en_GB";
    QTest::newRow("PortugueseBR") << int(MainWindow::PortugueseBR) << "Português"
                                  << "BR"
                                  << "pt_BR";
    QTest::newRow("ChineseCN") << int(MainWindow::ChineseCN) << "中文"
                               << "CN"
                               << "zh_CN";
    // A value past the enum gets empty name and country, and setLanguage still gives a usable
    // en_US locale, which the last two checks then require to be stored as 42.
    QTest::newRow("outside the table") << 42 << ""
                                       << ""
                                       << "en_US";
}

void tst_MainWindow::languageTable() {
    QFETCH(int, language);
    QFETCH(QString, name);
    QFETCH(QString, country);
    QFETCH(QString, locale);
    MainWindow window;
    const auto value = static_cast<MainWindow::Language>(language);
    QCOMPARE(window.languageName(value), name);
    QCOMPARE(window.languageCountry(value), country);
    window.setLanguage(value);
    QCOMPARE(window.languageLocale(), locale);
    // Only named languages must ship a compiled translation in the resources; the fallback row has
    // none to check.
    if (!name.isEmpty())
        QVERIFY(QFile::exists(QStringLiteral(":/translations/zel_%1.qm").arg(locale)));
    // setLanguage changes the process-wide default QLocale as well as the window's own locale
    // string.
    QCOMPARE(QLocale().name(), locale);
    QCOMPARE(QSettings().value(Settings::Language).toInt(), language);
}

// A language written to settings before construction is read back and applied at once, default
// locale included.
void tst_MainWindow::storedLanguage() {
    QSettings().setValue(Settings::Language, int(MainWindow::GermanDE));
    MainWindow window;
    QCOMPARE(window.language(), MainWindow::GermanDE);
    QCOMPARE(QLocale().name(), QStringLiteral("de_DE"));
}

void tst_MainWindow::reassigningLanguage() {
    QSettings().setValue(Settings::Language, int(MainWindow::SpanishES));
    MainWindow window;
    QSignalSpy changed(&window, &MainWindow::languageChanged);

    // Setting the language already loaded from settings must not emit languageChanged.
    window.setLanguage(MainWindow::SpanishES);
    QCOMPARE(changed.size(), 0);

    // Going through the Qt property system proves the language property is writable from QML and
    // persists the new value just as setLanguage does.
    window.setProperty("language", int(MainWindow::FrenchFR));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(QSettings().value(Settings::Language).toInt(), int(MainWindow::FrenchFR));
    window.setLanguage(MainWindow::FrenchFR);
    QCOMPARE(changed.size(), 1);
}

// The inner scope writes and destroys its QSettings so the values are on disk before MainWindow
// reads them.
void tst_MainWindow::settingsForcedAtStart() {
    {
        QSettings settings;
        settings.setValue(Settings::EnableLog, true);
        settings.setValue(Settings::CheckSystemResources, false);
        settings.setValue(Settings::FileTypeFilter, false);
        settings.setValue(Settings::AutoUpdate, false);
    }
    MainWindow window;
    QSettings settings;
    // EnableLog is forced off and CheckSystemResources and FileTypeFilter forced on whatever was
    // stored; AutoUpdate keeps its stored false.
    QCOMPARE(settings.value(Settings::EnableLog).toBool(), false);
    QCOMPARE(settings.value(Settings::CheckSystemResources).toBool(), true);
    QCOMPARE(settings.value(Settings::FileTypeFilter).toBool(), true);
    QCOMPARE(settings.value(Settings::AutoUpdate).toBool(), false); // not forced
}

// Settings file that cannot be parsed must neither stop the window from loading its QML nor leave
// stale values in force.
void tst_MainWindow::corruptSettingsGiveDefaults() {
    const QString path = settingsFile();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray garbage;
        // Deterministic bytes written after an unclosed section header, so the file is the same on
        // every run.
        for (int i = 0; i < 4096; ++i)
            garbage.append(char((i * 7919) % 251));
        file.write("[language\n" + garbage);
    }
    MainWindow window;
    QVERIFY(window.rootObject());
    // With nothing readable stored, the language comes from the system locale.
    QCOMPARE(window.language(), MainWindow::languageForLocale(QLocale::system()));
    // The fallback passed is true, so reading false proves the window wrote EnableLog itself
    // instead of the key being merely absent.
    QCOMPARE(QSettings().value(Settings::EnableLog, true).toBool(), false);
}

void tst_MainWindow::placedCentred() {
    MainWindow window;
    const QRect available = window.screen()->availableGeometry();
    QCOMPARE(window.size(), QSize(1020, 724));
    // Centred by subtracting half of 1020 x 724 from the available centre: if the available area
    // is the whole 1920 x 1080 offscreen screen, QRect::center() is (959, 539), giving a top-left
    // of (449, 177).
    QCOMPARE(window.geometry().topLeft(),
             QPoint(available.center().x() - 510, available.center().y() - 362));
    QCOMPARE(window.resizeMode(), QQuickView::SizeRootObjectToView);
    QVERIFY(window.flags() & Qt::FramelessWindowHint);
}

void tst_MainWindow::toggleSizeTwiceRestores() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    // Moved away from the default centred geometry first, so a restore back to this exact
    // rectangle can be told apart.
    window.setGeometry(100, 80, 1100, 800);
    // Geometry reaches the window asynchronously, so QTRY_COMPARE polls the event loop instead of
    // checking once.
    QTRY_COMPARE(window.geometry(), QRect(100, 80, 1100, 800));
    QSignalSpy stateChanged(&window, &QWindow::windowStateChanged);

    window.toggleSize();
    QTRY_COMPARE(window.geometry(), available);
    QVERIFY(window.isMaximized());
    QVERIFY(stateChanged.size() >= 1);

    // Counting from the first toggle's total shows the restore emitted its own state change.
    const qsizetype before = stateChanged.size();
    window.toggleSize();
    QTRY_COMPARE(window.geometry(), QRect(100, 80, 1100, 800));
    QVERIFY(!window.isMaximized());
    QVERIFY(stateChanged.size() > before);
}

// Without show, maximize must still fill the available area and set the maximized state.
void tst_MainWindow::maximize() {
    MainWindow window;
    window.maximize();
    QCOMPARE(window.geometry(), window.screen()->availableGeometry());
    QVERIFY(window.isMaximized());
}

void tst_MainWindow::resizeEdges_data() {
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<int>("edges");
    const int left = Qt::LeftEdge, right = Qt::RightEdge, top = Qt::TopEdge,
              bottom = Qt::BottomEdge;
    // A window of 1020 x 724: the border is x in 0..7 and 1012..1019, y in 0..7 and 716..723.
    QTest::newRow("bottom-left corner") << QPoint(0, 723) << (left | bottom);
    QTest::newRow("bottom-right corner") << QPoint(1019, 716) << (right | bottom);
    QTest::newRow("top-left corner") << QPoint(7, 7) << (left | top);
    QTest::newRow("top-right corner") << QPoint(1012, 0) << (right | top);
    QTest::newRow("left edge") << QPoint(7, 300) << left;
    QTest::newRow("right edge") << QPoint(1012, 300) << right;
    QTest::newRow("bottom edge") << QPoint(500, 716) << bottom;
    QTest::newRow("top edge") << QPoint(500, 0) << top;
    QTest::newRow("just inside left") << QPoint(8, 300) << 0;
    QTest::newRow("just inside right") << QPoint(1011, 300) << 0;
    QTest::newRow("just inside top") << QPoint(500, 8) << 0;
    QTest::newRow("just inside bottom") << QPoint(500, 715) << 0;
    // x 1020 lies past the last column, 1019, so a point beyond the window hits no edge.
    QTest::newRow("outside") << QPoint(1020, 300) << 0;
}

void tst_MainWindow::resizeEdges() {
    QFETCH(QPoint, position);
    QFETCH(int, edges);
    QCOMPARE(int(MainWindow::resizeEdges(QSize(1020, 724), position)), edges);
}

// Constructing the window alone must register the bundled font family and make it the application
// default.
void tst_MainWindow::fontsLoaded() {
    MainWindow window;
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Lato")));
    QCOMPARE(QGuiApplication::font().family(), QStringLiteral("Lato"));
}

void tst_MainWindow::qmlTypes_data() {
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QString>("error");
    // The sum of the three enum values must be 18 for the check below to pass; only rows declaring
    // property r are summed.
    QTest::newRow("MainView enums")
        << QByteArray("import QtQuick; import Models 1.0\n"
                      "Item { property int r: MainView.DialogResultSyncDevice"
                      " + MainView.FrenchFR + MainView.Selected }")
        << "";
    QTest::newRow("MainView is not creatable")
        << QByteArray("import Models 1.0\nMainView {}") << "MainView is not a creatable type";
    // Since 16 is already given, this row holds only if Util.RemainingTimeFormat is 2.
    QTest::newRow("Util enums") << QByteArray(
                                       "import QtQuick; import Models 1.0\n"
                                       "Item { property int r: 16 + Util.RemainingTimeFormat }")
                                << "";
    QTest::newRow("Util is not creatable")
        << QByteArray("import Models 1.0\nUtil {}") << "Util is not a creatable type";
    QTest::newRow("Shortcut is creatable")
        << QByteArray("import Project 0.1\nShortcut { key: \"Alt+K\" }") << "";
}

// Each row compiles its QML in the window's own engine, where the types are registered; the
// expected error is matched as a substring of the component's error text.
void tst_MainWindow::qmlTypes() {
    QFETCH(QByteArray, qml);
    QFETCH(QString, error);
    MainWindow window;
    QQmlComponent component(window.engine());
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (error.isEmpty()) {
        QVERIFY2(object, qPrintable(component.errorString()));
        if (object->property("r").isValid())
            QCOMPARE(object->property("r").toInt(), 10 + 6 + 2);
    } else {
        QVERIFY(!object);
        QVERIFY2(component.errorString().contains(error), qPrintable(component.errorString()));
    }
}

// util and appPalette are context objects on the window's engine, so plain QML with no import can
// reach them.
void tst_MainWindow::helpersPublished() {
    MainWindow window;
    QQmlComponent component(window.engine());
    component.setData("import QtQuick\nItem { property string size: util.formatFileSize(1536);"
                      " property color orange: appPalette.textOrange }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // 1536 bytes divided by 1024 gives 1.5, printed with two decimals and KB.
    QCOMPARE(object->property("size").toString(), QStringLiteral("1.50 KB"));
    QCOMPARE(object->property("orange").value<QColor>(), QColor(QStringLiteral("#e86d1f")));
}

void tst_MainWindow::deleteTempFolders_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("kept");
    QTest::newRow("tmp") << "tmp"
                         << "folder" << false;
    QTest::newRow("tmp with contents") << "tmpPreview"
                                       << "folder" << false;
    QTest::newRow("not a prefix") << "xtmp"
                                  << "folder" << true;
    QTest::newRow("other folder") << "Logs-test"
                                  << "folder" << true;
    QTest::newRow("file") << "tmpfile"
                          << "file" << true;
    QTest::newRow("link to a folder") << "tmplink"
                                      << "link" << true;
}

// Only folders directly under the data path whose names start with tmp are removed; a file or a
// symlink with that prefix and any other folder are kept.
void tst_MainWindow::deleteTempFolders() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, kept);
    QTemporaryDir outside;
    // A file in a folder outside the data path, which the link row points at, must survive the
    // cleanup.
    QFile(outside.filePath("precious")).open(QIODevice::WriteOnly);
    const QDir data(AppDirectory::dataPath());
    const QString path = data.filePath(name);
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(path + "/inner"));
        QFile(path + "/inner/file").open(QIODevice::WriteOnly);
    } else if (kind == "file") {
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QFile::link(outside.path(), path));
    }
    MainWindow window; // cleans at start
    // A dangling or kept link counts through isSymLink, since QFileInfo::exists follows the link.
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), kept);
    QVERIFY(QFileInfo::exists(outside.filePath("precious")));
    // Removes whichever entry the row created so later rows start without it.
    QFile::remove(path);
    QDir(path).removeRecursively();
}

// Messages reach the window only under its pid-bound title, and renaming the window moves that
// binding.
void tst_MainWindow::windowMessagesFollowTitle() {
    // The window binds its title made this instance's own: "<title>:<pid>".
    const auto bound = [](const char *title) {
        return WindowMessageReceiver::instanceTitle(QLatin1String(title)).toStdString();
    };
    MainWindow window;
    QSignalSpy received(&window, &MainWindow::windowMessageReceived);
    window.setTitle(QStringLiteral("tst-mainwindow-a"));
    QVERIFY(zelwire::windowExists(bound("tst-mainwindow-a")));
    // The bare title must not exist, so two running instances never take each other's messages.
    QVERIFY(!zelwire::windowExists("tst-mainwindow-a"));
    QVERIFY(zelwire::sendWindowMessage(bound("tst-mainwindow-a"), zelwire::progressMessage(500)));
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toInt(), int(zelwire::MessageProgress));
    // The signal carries message type, payload size and payload; progressMessage gives a 4-byte
    // payload.
    QCOMPARE(received.at(0).at(1).toInt(), 4);
    QCOMPARE(received.at(0).at(2).toByteArray(), QByteArray("\xf4\x01\x00\x00", 4));

    // After a new title the old bound name is gone at once, not left beside the new one.
    window.setTitle(QStringLiteral("tst-mainwindow-b"));
    QVERIFY(!zelwire::windowExists(bound("tst-mainwindow-a")));
    QVERIFY(zelwire::windowExists(bound("tst-mainwindow-b")));
}

// A close of the window only asks: the QML root answers by exiting with 0.
void tst_MainWindow::closeIsAskedOfQml() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy closeRequested(&window, &MainWindow::closeRequested);
    QEventLoop loop;
    // A zero-delay timer posts the close, so it runs inside loop.exec below rather than before the
    // loop starts.
    QTimer::singleShot(0, &window, &QWindow::close);
    // Guard so a QML root that never answers fails the test with 1 instead of hanging.
    QTimer::singleShot(20000, &loop, [&loop] { loop.exit(1); });
    // QCoreApplication::exit ends every running event loop of the thread, this local one included,
    // so 0 here means the QML answer was reached.
    QCOMPARE(loop.exec(), 0);
    QCOMPARE(closeRequested.size(), 1);
    // The close itself was turned into a request: the window is still shown.
    QVERIFY(window.isVisible());
}

namespace {

// A large offscreen screen, so that the window fits as it would on a desktop.
QString writeScreenConfig(const QTemporaryDir &dir) {
    // On a failed open the path is still returned and the platform falls back to its default
    // screen.
    const QString path = dir.filePath("screens.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"screens": [{"name": "test", "x": 0, "y": 0,
                       "width": 1920, "height": 1080, "logicalDpi": 96}]})");
    return path;
}

} // namespace

int main(int argc, char *argv[]) {
    QTemporaryDir configDir;
    // The platform variable is read when QApplication is built, so it must be set before that, and
    // configDir must outlive the application.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + writeScreenConfig(configDir).toUtf8());
    // These names fix the settings file path that settingsFile and every QSettings in the tests
    // use.
    QCoreApplication::setApplicationName(QStringLiteral("Tollan Disk Studio"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tollan"));
    QApplication app(argc, argv);
    tst_MainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
