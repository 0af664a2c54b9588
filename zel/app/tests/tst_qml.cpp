// Runs the Qt Quick tests of the interface (qml/tst_*.qml) against the real
// main window object and the helpers it publishes, under the same names.
#include "devices/driveinfo.h"
#include "mainwindow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>
#include <QtQuickTest>

#include <memory>

#include <unistd.h>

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

// Makes target folders for the recovery pages, as "folders": file URLs made
// the way the folder dialog makes them.
class Folders : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    ~Folders() override {
        if (!m_mount.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {m_mount});
    }

    // A new folder of that name.
    Q_INVOKABLE QUrl make(const QString &name) {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return QUrl::fromLocalFile(path);
    }

    // A folder no file can be created in: a read-only mount for root, a
    // folder without write permission for anyone else; empty when neither
    // can be made.
    Q_INVOKABLE QUrl readOnly() {
        const QString path = m_dir.filePath(QStringLiteral("read-only"));
        QDir().mkpath(path);
        if (geteuid() != 0) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
            return QUrl::fromLocalFile(path);
        }
        if (m_mount.isEmpty() &&
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("ro,size=1m"), QStringLiteral("tmpfs"), path}) == 0)
            m_mount = path;
        return m_mount.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    }

private:
    QTemporaryDir m_dir;
    QString m_mount;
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
        for (const char *name :
             {"mainView", "util", "appPalette", "testModel", "scanModel", "recoverModel"})
            engine->rootContext()->setContextProperty(
                QLatin1String(name), m_window->rootContext()->contextProperty(QLatin1String(name)));
        // The window's own manager, for the checks that stand-ins pass on.
        engine->rootContext()->setContextProperty(
            QStringLiteral("systemZelManager"),
            m_window->rootContext()->contextProperty(QStringLiteral("zelManager")));
        engine->rootContext()->setContextProperty(QStringLiteral("driveFactory"),
                                                  new DriveFactory(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("folders"), new Folders(engine));
    }

    void cleanupTestCase() { m_window.reset(); }

private:
    std::unique_ptr<MainWindow> m_window;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qml, Setup)

#include "tst_qml.moc"
