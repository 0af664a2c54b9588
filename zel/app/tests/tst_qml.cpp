// Runs the Qt Quick tests of the interface (qml/tst_*.qml) against the real
// main window object and the helpers it publishes, under the same names.
#include "mainwindow.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

#include <memory>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { QStandardPaths::setTestModeEnabled(true); }

    void qmlEngineAvailable(QQmlEngine *engine) {
        if (!m_window)
            m_window = std::make_unique<MainWindow>();
        // The objects the window publishes to its own interface.
        for (const char *name : {"mainView", "util", "appPalette"})
            engine->rootContext()->setContextProperty(
                QLatin1String(name), m_window->rootContext()->contextProperty(QLatin1String(name)));
    }

    void cleanupTestCase() { m_window.reset(); }

private:
    std::unique_ptr<MainWindow> m_window;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qml, Setup)

#include "tst_qml.moc"
