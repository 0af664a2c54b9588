/*
 * Starts the program: sets the names the settings are stored under, opens the application, refuses
 * a display below 24-bit colour, leaves when another instance is running, then installs the crash
 * dump handler and shows the main window until the event loop ends.
 */
#include "appdirectory.h"
#include "crashdumphandler.h"
#include "mainwindow.h"
#include "singleinstance.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

namespace {

// X11 and Wayland report true colour as 24 bits; 32 is the same on Windows.
bool colourDepthSupported() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen the check passes and the program goes on.
    return !screen || screen->depth() >= 24;
}

} // namespace

int main(int argc, char *argv[]) {
    // Set before anything reads the settings, because QSettings built without arguments, as
    // MainWindow does, locates its store from these names.
    QCoreApplication::setApplicationName(QStringLiteral("Tollan Disk Studio"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tollan"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tollan.local"));

    QApplication app(argc, argv);
    SingleInstance instance;
    QCoreApplication::setApplicationVersion(QStringLiteral("3.6.0.0"));

    // Checked before the single-instance test, so the message shows even when another instance is
    // running.
    if (!colourDepthSupported()) {
        QMessageBox::information(nullptr, QCoreApplication::applicationName(),
                                 QStringLiteral("Display color depth setting is Invalid!\n"
                                                "Please change color depth to 32-bits and "
                                                "try again"),
                                 QMessageBox::Ok);
        return 0;
    }
    if (instance.isRunning())
        return 0;

    // Installed only after the single-instance check, so an instance that leaves at once installs
    // nothing.
    CrashDumpHandler::init(AppDirectory::dataPath());

    MainWindow window;
    window.setTitle(QStringLiteral("TDS"));
    window.show();
    return app.exec();
}
