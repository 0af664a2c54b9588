// Runs the Qt Quick tests of the interface (qml/tst_*.qml) against the real
// main window object and the helpers it publishes, under the same names.
#include "devices/driveinfo.h"
#include "mainwindow.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QVariantMap>
#include <QtQuickTest>

#include <memory>

// Makes the drive entries the drive pages show, as "driveFactory": the real
// DriveInfo with the fields a test gives, so that its rules (mounted,
// encrypted, volume) are the program's own.
class DriveFactory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE DriveInfo *drive(const QVariantMap &fields) {
        DriveInfo::Data data;
        data.group = fields.value(QStringLiteral("group"), 0).toInt();
        data.disk = fields.value(QStringLiteral("disk")).toString();
        data.label = fields.value(QStringLiteral("label")).toString();
        data.fs = fields.value(QStringLiteral("fs")).toString();
        data.size = fields.value(QStringLiteral("size"), 1000).toLongLong();
        data.path = fields.value(QStringLiteral("path"), data.disk).toString();
        data.type =
            DriveInfo::DriveType(fields.value(QStringLiteral("type"), DriveInfo::HardDisk).toInt());
        data.oSDisk = fields.value(QStringLiteral("oSDisk")).toBool();
        data.smartAvailable = fields.value(QStringLiteral("smartAvailable")).toBool();
        data.readOnly = fields.value(QStringLiteral("readOnly")).toBool();
        data.crashed = fields.value(QStringLiteral("crashed")).toBool();
        data.encrypted = fields.value(QStringLiteral("encrypted")).toBool();
        data.adminRightsNeeded = fields.value(QStringLiteral("adminRightsNeeded")).toBool();
        return new DriveInfo(data, this);
    }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { QStandardPaths::setTestModeEnabled(true); }

    void qmlEngineAvailable(QQmlEngine *engine) {
        if (!m_window) {
            m_window = std::make_unique<MainWindow>();
            // The tests build their own frames; the window's own would end
            // the program on the close requests they send.
            m_window->setSource(QUrl());
        }
        // The objects the window publishes to its own interface.
        for (const char *name : {"mainView", "util", "appPalette", "testModel"})
            engine->rootContext()->setContextProperty(
                QLatin1String(name), m_window->rootContext()->contextProperty(QLatin1String(name)));
        engine->rootContext()->setContextProperty(QStringLiteral("driveFactory"),
                                                  new DriveFactory(engine));
    }

    void cleanupTestCase() { m_window.reset(); }

private:
    std::unique_ptr<MainWindow> m_window;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qml, Setup)

#include "tst_qml.moc"
