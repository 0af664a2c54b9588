/*
 * Sets up the frameless main window that hosts the QML interface. The constructor runs the setup
 * steps in order: surface, fonts, language, forced settings, device discovery, the task manager,
 * the objects published to QML, then the QML page and its placement. It also binds the engine's
 * progress messages to the window title and clears the temporary folders at start and at quit. The
 * language table maps each Language to its display name, country and translation file. Mouse
 * presses and moves on the window's border turn into system resizes and resize cursors, and a
 * close of the window is turned into closeRequested.
 */
#include "mainwindow.h"

#include "appdirectory.h"
#include "apppalette.h"
#include "devices/deviceselectedmodel.h"
#include "devices/drivelistmodel.h"
#include "devices/linux/systemdevices.h"
#include "devices/storagedevices.h"
#include "erase/erasemodel.h"
#include "erase/erasereportmodel.h"
#include "erase/filetreemodel.h"
#include "erase/treeitemmodel.h"
#include "found/filelistline.h"
#include "found/recovermodel.h"
#include "found/scanlistcontroller.h"
#include "found/scanmodel.h"
#include "logger.h"
#include "preview/iconprovider.h"
#include "preview/pixmapprovider.h"
#include "preview/previewmodel.h"
#include "recover/linux/linuxenginecontrol.h"
#include "settings.h"
#include "shortcut.h"
#include "test/smart.h"
#include "test/testmodel.h"
#include "test/testreportlistmodel.h"
#include "util.h"
#include "zelmanager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScreen>
#include <QSurfaceFormat>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <iterator>

const QSize MainWindow::DefaultSize(1020, 724);

namespace {

struct LanguageRow {
    MainWindow::Language language;
    const char *name;
    const char *country;
    const char *locale;
};

// The translation of a language is ":/translations/zel_<locale>.qm".
constexpr LanguageRow Languages[] = {
    {MainWindow::EnglishUS, "English", "US", "en_US"},
    {MainWindow::EnglishUK, "English", "UK", "en_GB"},
    {MainWindow::SpanishES, "Español", "ES", "es_ES"},
    {MainWindow::PortugueseBR, "Português", "BR", "pt_BR"},
    {MainWindow::GermanDE, "Deutsch", "DE", "de_DE"},
    {MainWindow::ChineseCN, "中文", "CN", "zh_CN"},
    {MainWindow::FrenchFR, "Français", "FR", "fr_FR"},
};

// A language missing from the table gives null; the callers fall back to "en_US" or to an empty
// text.
const LanguageRow *findLanguage(MainWindow::Language language) {
    for (const LanguageRow &row : Languages) {
        if (row.language == language)
            return &row;
    }
    return nullptr;
}

QString localeOf(MainWindow::Language language) {
    const LanguageRow *row = findLanguage(language);
    return QString::fromUtf8(row ? row->locale : "en_US");
}

template <typename T>
void registerUncreatable(const char *uri, int major, int minor, const char *name) {
    // QML that tries to create one of these gets this message naming the type.
    qmlRegisterUncreatableType<T>(uri, major, minor, name,
                                  QStringLiteral("%1 is not a creatable type").arg(name));
}

} // namespace

MainWindow::MainWindow(QWindow *parent)
    : QQuickView(parent)
    , m_translator(std::make_unique<QTranslator>())
    , m_settings(std::make_unique<QSettings>()) {
    // mkpath creates every missing parent folder, and does nothing if the folder is there already.
    QDir().mkpath(AppDirectory::dataPath() + QStringLiteral("/Logs"));
    Logger::instance().setLevel(Logger::LevelOff);
    // Installed on the whole application; eventFilter uses it to catch Close events aimed at this
    // window.
    QCoreApplication::instance()->installEventFilter(this);

    setUpSurface();
    loadFonts();
    const int stored = m_settings->value(Settings::Language, Settings::LanguageNotSet).toInt();
    // With nothing stored, the language comes from the system locale.
    setLanguage(stored == Settings::LanguageNotSet ? languageForLocale(QLocale::system())
                                                   : static_cast<Language>(stored));
    // Overwritten on every start, whatever the user saved before.
    forceStartSettings();

    // The device list must be in place before createManager hands StorageDevices::instance() to
    // the manager.
    startDeviceDiscovery();
    createManager();
    // The context properties and types must exist before setSource loads the QML that refers to
    // them.
    publishToQml();
    connect(engine(), &QQmlEngine::quit, this, &QWindow::close);
    setSource(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    // Run after setSource, once the window is sized for its content.
    placeOnScreen();

    // The engine sends its progress to the window by title (made this
    // instance's own): follow the title.
    connect(this, &QWindow::windowTitleChanged, this, &MainWindow::bindWindowMessages);
    connect(&m_messages, &WindowMessageReceiver::messageReceived, this,
            &MainWindow::windowMessageReceived);
    connect(this, &MainWindow::windowMessageReceived, m_manager.get(),
            &ZelManager::onWindowMessage);

    deleteTempFolders();
    // Runs again at quit, so that folders made during this run are removed too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::deleteTempFolders);
    connect(this, &QWindow::visibleChanged, this, &MainWindow::onVisibleChanged);
}

MainWindow::~MainWindow() {
    // The pages go first: they hold bindings to the manager.
    setSource(QUrl());
    m_manager.reset();
    // ~QWindow hides the window: that must not reach a slot of the destroyed part.
    disconnect(this, &QWindow::visibleChanged, this, &MainWindow::onVisibleChanged);
    // Removed from the application before the object is destroyed, so the application holds no
    // pointer to it.
    QCoreApplication::removeTranslator(m_translator.get());
    m_settings.reset();
    m_translator.reset();
}

void MainWindow::bindWindowMessages(const QString &title) {
    // Without it the engine's progress cannot reach us; the program still works.
    const QString name = WindowMessageReceiver::instanceTitle(title);
    if (!m_messages.bind(name))
        qWarning("The window name \"%s\" is taken by another process", qUtf8Printable(name));
}

void MainWindow::setUpSurface() {
    setSurfaceType(QSurface::OpenGLSurface);
    QSurfaceFormat surfaceFormat = format();
    // An 8-bit alpha channel lets the frameless window draw transparent areas.
    surfaceFormat.setAlphaBufferSize(8);
    surfaceFormat.setRenderableType(QSurfaceFormat::OpenGL);
    setFormat(surfaceFormat);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setMinimumSize(DefaultSize);
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
}

void MainWindow::loadFonts() {
    // Every file under the fonts resource folder is registered, then Lato becomes the default
    // font.
    const QDir fonts(QStringLiteral(":/fonts/"));
    for (const QString &name : fonts.entryList(QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(name));
    QGuiApplication::setFont(QFont(QStringLiteral("Lato")));
}

void MainWindow::forceStartSettings() {
    m_settings->setValue(Settings::EnableLog, false);
    m_settings->setValue(Settings::CheckSystemResources, true);
    m_settings->setValue(Settings::FileTypeFilter, true);
}

// One enumerator per process; the first window hands it over, later ones are ignored.
void MainWindow::startDeviceDiscovery() {
    StorageDevices::instance().setDevices(createSystemDevices(Smart::detector()));
}

// The engine's progress comes to this window's instance title.
void MainWindow::createManager() {
    // The title passed here is made with the same instanceTitle as the name bindWindowMessages
    // listens on, so the engine's messages reach this window.
    m_manager = std::make_unique<ZelManager>(ZelManager::Services{
        StorageDevices::instance(),
        [] { return std::make_unique<LinuxEngineControl>(); },
        systemSmartPlatform(),
        systemDevicePlatform(),
        ZelPersistent::instance(),
        systemEraseSystem(),
        AppDirectory::libexecPath(),
        AppDirectory::dataPath(),
        WindowMessageReceiver::instanceTitle(QStringLiteral("TDS")),
    });
}

// Context properties and types grow with the objects they name; the URIs
// "Models" 1.0, "Controllers" 1.0 and "Project" 0.1 are fixed.
void MainWindow::publishToQml() {
    rootContext()->setContextProperty(QStringLiteral("mainView"), this);
    // Objects made here are children of the window and are destroyed with it.
    rootContext()->setContextProperty(QStringLiteral("util"), new Util(this));
    rootContext()->setContextProperty(QStringLiteral("appPalette"), new AppPalette(this));
    rootContext()->setContextProperty(QStringLiteral("driveListModel"), new DriveListModel(this));
    rootContext()->setContextProperty(QStringLiteral("testModel"), new TestModel(this));
    // Follows recoverModel once that exists.
    rootContext()->setContextProperty(QStringLiteral("testReportListModel"),
                                      new TestReportListModel(systemSmartPlatform(), this));

    qmlRegisterType<DeviceSelectedModel>("Models", 1, 0, "DeviceSelectedModel");
    qmlRegisterType<Shortcut>("Project", 0, 1, "Shortcut");
    registerUncreatable<MainWindow>("Models", 1, 0, "MainView");
    registerUncreatable<Util>("Models", 1, 0, "Util");
    registerUncreatable<DriveInfo>("Models", 1, 0, "DriveInfo");

    // Found files and recovery: the task manager owns the found files' views.
    rootContext()->setContextProperty(QStringLiteral("zelManager"), m_manager.get());
    rootContext()->setContextProperty(QStringLiteral("scanModel"), new ScanModel(this));
    rootContext()->setContextProperty(QStringLiteral("scanListController"),
                                      m_manager->scanListController());
    registerUncreatable<ZelManager>("Models", 1, 0, "ZelManager");
    rootContext()->setContextProperty(QStringLiteral("recoverModel"), new RecoverModel(this));
    registerUncreatable<TaskModel2>("Models", 1, 0, "TaskModel2");
    registerUncreatable<ScanModel>("Models", 1, 0, "ScanModel");
    registerUncreatable<RecoverModel>("Models", 1, 0, "RecoverModel");
    registerUncreatable<FolderListModel>("Models", 1, 0, "FolderListModel");
    registerUncreatable<FileListModel>("Models", 1, 0, "FileListModel");
    registerUncreatable<FileListLine>("Models", 1, 0, "FileListLine");
    registerUncreatable<RecoverSummaryLine>("Models", 1, 0, "RecoverSummaryLine");
    registerUncreatable<ScanListController>("Controllers", 1, 0, "ScanListController");
    registerUncreatable<PreviewModel>("Models", 1, 0, "PreviewModel");
    engine()->addImageProvider(QStringLiteral("PixmapProvider"), new PixmapProvider);
    engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
    auto *eraseModel = new EraseModel(this);
    // The custom erase method the user saved last time.
    eraseModel->discardCustomPattern();
    rootContext()->setContextProperty(QStringLiteral("eraseModel"), eraseModel);
    qmlRegisterType<EraseReportModel>("Models", 1, 0, "EraseReportModel");
    registerUncreatable<EraseModel>("Models", 1, 0, "EraseModel");
    registerUncreatable<EraseCustomPass>("Models", 1, 0, "EraseCustomPass");
    registerUncreatable<EraseReportLine>("Models", 1, 0, "EraseReportLine");
    rootContext()->setContextProperty(QStringLiteral("fileTreeModel"), new FileTreeModel(this));
    registerUncreatable<FileTreeModel>("Models", 1, 0, "FileTreeModel");
    registerUncreatable<TreeItemModel>("Models", 1, 0, "TreeItemModel");
    registerUncreatable<TestModel>("Models", 1, 0, "TestModel");
    registerUncreatable<TestReportListModel>("Models", 1, 0, "TestReportListModel");
    registerUncreatable<TestInfo>("Models", 1, 0, "TestInfo");
}

void MainWindow::placeOnScreen() {
    const QRect available = screen()->availableGeometry();
    // Centres the default size on the screen's free area: for 1920 by 1080 at the origin the
    // centre is (959, 539), so the window goes to (449, 177).
    const QPoint centre = available.center();
    setGeometry(centre.x() - DefaultSize.width() / 2, centre.y() - DefaultSize.height() / 2,
                DefaultSize.width(), DefaultSize.height());
}

void MainWindow::setLanguage(Language language) {
    // The same language returns early, without reloading or storing.
    if (language == m_language)
        return;
    m_language = language;
    const QString locale = localeOf(language);
    // A missing translation leaves the translator empty: the texts stay English.
    (void)m_translator->load(QStringLiteral(":/translations/zel_%1.qm").arg(locale));
    QLocale::setDefault(QLocale(locale));
    // Removed first so that the translator is never installed twice; installing sends the
    // language-change event that retranslates the QML.
    QCoreApplication::removeTranslator(m_translator.get());
    QCoreApplication::installTranslator(m_translator.get());
    // Stored as the enum's number, which the constructor reads back at the next start.
    m_settings->setValue(Settings::Language, int(language));
    emit languageChanged();
}

MainWindow::Language MainWindow::languageForLocale(const QLocale &locale) {
    // Only the language decides: every Portuguese locale gives Brazilian Portuguese, and English
    // or any language not listed gives US English.
    switch (locale.language()) {
    case QLocale::Portuguese:
        return PortugueseBR;
    case QLocale::German:
        return GermanDE;
    case QLocale::Chinese:
        return ChineseCN;
    case QLocale::Spanish:
        return SpanishES;
    case QLocale::French:
        return FrenchFR;
    default:
        return EnglishUS;
    }
}

QString MainWindow::languageName(Language language) const {
    const LanguageRow *row = findLanguage(language);
    return row ? QString::fromUtf8(row->name) : QString();
}

QString MainWindow::languageCountry(Language language) const {
    const LanguageRow *row = findLanguage(language);
    return row ? QString::fromUtf8(row->country) : QString();
}

QString MainWindow::languageLocale() const {
    return localeOf(m_language);
}

// Window states, not geometry: the window manager (the compositor on Wayland)
// places a maximised window and gives the former geometry back.
void MainWindow::toggleSize() {
    if (isMaximized())
        showNormal();
    else
        maximize();
}

void MainWindow::maximize() {
    showMaximized();
}

void MainWindow::minimize() {
    setWindowState(Qt::WindowMinimized);
}

// Keeps the point `origin` where the drag started under the pointer. The
// window manager moves the window where it can (Wayland allows no other way).
void MainWindow::setPosition(QPoint origin, int x, int y) {
    // When the window manager takes the move, it places the window itself; otherwise the window
    // moves by hand.
    if (startSystemMove())
        return;
    // Window position = pointer in global coordinates minus the grab point: grabbed at (10, 5)
    // with the pointer at global (112, 208), the window goes to (102, 203).
    QQuickView::setPosition(mapToGlobal(QPoint(x, y)) - origin);
}

void MainWindow::exitApp() {
    QCoreApplication::exit(0);
}

void MainWindow::exitAppAndReboot() {
    // The flag is set before the loop ends, so it is in place when exec returns.
    m_rebootRequested = true;
    QCoreApplication::exit(0);
}

void MainWindow::openUrl(const QString &url) {
    (void)QtConcurrent::run([url] { QDesktopServices::openUrl(QUrl::fromUserInput(url)); });
}

QString MainWindow::helpText() const {
    QFile page(QStringLiteral(":/qml/help/index.html"));
    // An unreadable page gives an empty text.
    if (!page.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(page.readAll());
}

void MainWindow::deleteTempFolders() {
    AppDirectory::deleteTempFolders();
}

Qt::Edges MainWindow::resizeEdges(const QSize &windowSize, const QPoint &position) {
    const int px = position.x();
    const int py = position.y();
    const int right = windowSize.width();
    const int bottom = windowSize.height();
    // A point outside the window gives no edge.
    if (px < 0 || py < 0 || px >= right || py >= bottom)
        return {};
    Qt::Edges edges;
    // Left is tested before right and bottom before top, so in a window narrower or lower than two
    // borders the left and the bottom edge win. If ResizeBorder is 8, (3, 720) in a 1020 by 724
    // window gives the bottom-left corner.
    if (px < ResizeBorder)
        edges |= Qt::LeftEdge;
    else if (px >= right - ResizeBorder)
        edges |= Qt::RightEdge;
    if (py >= bottom - ResizeBorder)
        edges |= Qt::BottomEdge;
    else if (py < ResizeBorder)
        edges |= Qt::TopEdge;
    return edges;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    // Ignoring the event keeps the window open, and closeRequested lets the QML decide what to do.
    // Since the filter sits on the application, a close started by QWindow::close comes here too.
    if (watched == this && event->type() == QEvent::Close) {
        event->ignore();
        emit closeRequested();
        return true;
    }
    return QQuickView::eventFilter(watched, event);
}

// The 8-pixel border resizes the frameless window, unless it is maximised.
bool MainWindow::event(QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A press that starts a system resize is consumed, so QML never sees it; other presses go
        // on to QQuickView.
        if (mouse->button() == Qt::LeftButton && startResize(mouse->position().toPoint()))
            return true;
    } else if (event->type() == QEvent::MouseMove) {
        updateResizeCursor(static_cast<QMouseEvent *>(event)->position().toPoint());
    }
    return QQuickView::event(event);
}

bool MainWindow::startResize(const QPoint &position) {
    if (isMaximized())
        return false;
    const Qt::Edges edges = resizeEdges(size(), position);
    // A press away from every edge, or one the window manager declines, does not start a resize.
    return edges && startSystemResize(edges);
}

void MainWindow::updateResizeCursor(const QPoint &position) {
    const Qt::Edges edges = isMaximized() ? Qt::Edges() : resizeEdges(size(), position);
    // unsetCursor runs only if this code set a cursor, so a cursor set otherwise is left alone.
    if (!edges) {
        if (m_resizeCursor)
            unsetCursor();
        m_resizeCursor = false;
        return;
    }
    // The two diagonals get their own cursors; a single edge gets the horizontal or the vertical
    // one.
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else
        setCursor(Qt::SizeVerCursor);
    m_resizeCursor = true;
}
