#pragma once

#include "windowmessagereceiver.h"

#include <QByteArray>
#include <QLocale>
#include <QPoint>
#include <QQuickView>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QTranslator>

#include <memory>

class ZelManager;

// The program's only window: a frameless QQuickView hosting the whole QML
// interface. It publishes the native objects to QML, keeps the user-interface
// language, moves and resizes itself (there is no system frame), turns close
// requests into `closeRequested` for the QML pages to decide, and receives the
// message-layer records sent to its title.
class MainWindow : public QQuickView {
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)
    Q_PROPERTY(Language language READ language WRITE setLanguage NOTIFY languageChanged)
    // Always empty. QML appends it to every translated text, so that those
    // bindings are evaluated again when the language changes.
    Q_PROPERTY(QString translate READ translate NOTIFY languageChanged)
public:
    enum DialogResult : int {
        DialogResultOk = 0,
        DialogResultAccept = 1,
        DialogResultCancel = 2,
        DialogResultDiscard = 3,
        DialogResultSaveForLater = 4,
        DialogResultResumeScan = 5,
        DialogResultStartAdvancedScan = 6,
        DialogResultSelectDevice = 7,
        DialogResultInLabRecovery = 8,
        DialogResultSelectFolder = 9,
        DialogResultSyncDevice = 10,
    };
    Q_ENUM(DialogResult)

    enum System : int { Windows = 0, Mac = 1 };
    Q_ENUM(System)

    // A fixed underlying type: values outside the table (and the initial
    // "none") are legal values of the enum.
    enum Language : int {
        EnglishUS = 0,
        EnglishUK = 1,
        SpanishES = 2,
        PortugueseBR = 3,
        GermanDE = 4,
        ChineseCN = 5,
        FrenchFR = 6,
    };
    Q_ENUM(Language)

    enum TriStateStatus : int { NotSelected = 0, PartiallySelected = 1, Selected = 2 };
    Q_ENUM(TriStateStatus)

    static constexpr int ResizeBorder = 8;
    static const QSize DefaultSize;

    explicit MainWindow(QWindow *parent = nullptr);
    ~MainWindow() override;

    Language language() const { return m_language; }
    void setLanguage(Language language);
    QString translate() const { return {}; }

    // The language for a first start: from the system locale's language.
    static Language languageForLocale(const QLocale &locale);
    // The window edges a press at `position` (window coordinates) resizes.
    static Qt::Edges resizeEdges(const QSize &windowSize, const QPoint &position);

    Q_INVOKABLE void upgradeRegistryKeys() {}
    Q_INVOKABLE void toggleSize();
    Q_INVOKABLE void setPosition(QPoint origin, int x, int y);
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void maximize();
    Q_INVOKABLE bool isMaximized() const { return windowStates() & Qt::WindowMaximized; }
    Q_INVOKABLE void exitApp();
    Q_INVOKABLE void exitAppAndReboot();
    Q_INVOKABLE System os() const { return Windows; }
    Q_INVOKABLE QString languageName(Language language) const;
    Q_INVOKABLE QString languageCountry(Language language) const;
    Q_INVOKABLE QString languageLocale() const;
    Q_INVOKABLE void openUrl(const QString &url);
    // The help page shipped with the program, as HTML.
    Q_INVOKABLE QString helpText() const;
    Q_INVOKABLE void satSmartDriverStatus() {}

signals:
    void languageChanged();
    void closeRequested();
    void finishedLoadingSatDriver(int status);
    // A message-layer record sent to this window (the engine's progress):
    // its type, the payload bytes in use and those bytes.
    void windowMessageReceived(int type, int size, const QByteArray &payload);

public slots:
    void deleteTempFolders();
    void onVisibleChanged(bool) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void bindWindowMessages(const QString &title);
    void setUpSurface();
    void loadFonts();
    void forceStartSettings();
    void startDeviceDiscovery();
    void createManager();
    void publishToQml();
    void placeOnScreen();
    bool startResize(const QPoint &position);
    void updateResizeCursor(const QPoint &position);

    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<ZelManager> m_manager;
    WindowMessageReceiver m_messages;
    Language m_language = static_cast<Language>(-1);
    bool m_rebootRequested = false;
    bool m_resizeCursor = false;
};
