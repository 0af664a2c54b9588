// The export of the recovered files' list as CSV, XML and XLSX files named
// "ZEL_Export_<date>_at_<time>" in a chosen folder.
#pragma once

#include <QDateTime>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>

class ScanListController;

class RecoverExport : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(RecoverExport)

public:
    enum Format { Csv = 1, Xml = 2, Xls = 4 };

    // One exported file: its name, its integrity word and its whole path.
    struct Row {
        QString name;
        QString integrity;
        QString path;
    };

    // Exports the recovered files among the controller's found files.
    explicit RecoverExport(const ScanListController *found, QObject *parent = nullptr);
    ~RecoverExport() override;

    Q_INVOKABLE void saveExportRecoverResultOptions(const QString &expPath, bool expCSV,
                                                    bool expXML, bool expXLS);
    // Starts the export on a pool thread; exportRecoverResultFinished, emitted
    // on this object's thread, tells how it ended.
    Q_INVOKABLE void exportRecoverResult();

    // The export itself, for one moment: writes each chosen format in turn
    // and stops at the first that fails. Any thread.
    static bool exportRecoverResultThread(const QString &folder, int formats,
                                          const QList<Row> &rows, const QDateTime &now);
    static QString baseName(const QDateTime &now);
    // A CSV field, quoted when it holds a comma, a quote or a line break.
    static QString csvField(const QString &text);

signals:
    void exportRecoverResultFinished(bool exportStatus);

private:
    static bool writeCsv(const QString &path, const QList<Row> &rows);
    static bool writeXml(const QString &path, const QList<Row> &rows);
    static bool writeXlsx(const QString &path, const QList<Row> &rows);

    const ScanListController *m_found;
    QString m_folder;
    int m_formats = 0;
    QFutureWatcher<bool> m_exportWatcher;
};
