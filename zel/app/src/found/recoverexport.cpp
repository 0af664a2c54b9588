/*
 * Exports the list of recovered files. The rows are read from the controller's found files on the
 * caller's thread. The chosen formats are then written on a QtConcurrent pool thread, and the
 * watcher's finished signal is turned into exportRecoverResultFinished. The folder and the format
 * mask come from the last saveExportRecoverResultOptions call. With no format chosen, the export
 * writes nothing and reports success.
 */
#include "found/recoverexport.h"

#include "found/scanlistcontroller.h"
#include "logger.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFuture>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentRun>

#include <xlsxwriter.h>

namespace {

// XML 1.0 cannot carry most control characters, not even escaped.
QString xmlText(const QString &text) {
    // Drops every control character except tab, line feed and carriage return, and replaces U+FFFE
    // and U+FFFF with U+FFFD. Example: "a", U+0001, "b" becomes "ab". Characters from U+0020 up,
    // surrogates included, are kept.
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 || u == 0x09 || u == 0x0A || u == 0x0D)
            clean += (u == 0xFFFE || u == 0xFFFF) ? QChar(QChar::ReplacementCharacter) : c;
    }
    return clean;
}

} // namespace

RecoverExport::RecoverExport(const ScanListController *found, QObject *parent)
    : QObject(parent)
    , m_found(found) {
    // The watcher is only given a future by exportRecoverResult, whose task always returns a bool,
    // so result() has a value when finished fires.
    connect(&m_exportWatcher, &QFutureWatcherBase::finished, this,
            [this] { emit exportRecoverResultFinished(m_exportWatcher.result()); });
}

RecoverExport::~RecoverExport() {
    // Blocks until a running export has finished writing its files.
    m_exportWatcher.waitForFinished();
}

void RecoverExport::saveExportRecoverResultOptions(const QString &expPath, bool expCSV, bool expXML,
                                                   bool expXLS) {
    m_folder = expPath;
    // A bit mask of Format values: CSV and XLSX chosen gives 1 | 4 = 5.
    m_formats = (expCSV ? Csv : 0) | (expXML ? Xml : 0) | (expXLS ? Xls : 0);
}

void RecoverExport::exportRecoverResult() {
    // The rows are taken here, on the thread that owns the records.
    QList<Row> rows;
    // Only files whose recovered flag is set are exported. The integrity word is the translated
    // name of integrityOf applied to the file's quality.
    for (const FileDetail *file : m_found->foundFileList()) {
        if (!file->isRecovered())
            continue;
        const QString path = QString::fromUtf8(file->path);
        rows.append(
            {ScanListController::fileNamePart(path),
             ScanListController::integrityName(ScanListController::integrityOf(file->integrity())),
             path});
    }
    // Copied by value, so a later options call does not change an export that is already running.
    const QString folder = m_folder;
    const int formats = m_formats;
    m_exportWatcher.setFuture(QtConcurrent::run([folder, formats, rows] {
        // The timestamp for the file names is taken on the pool thread when the task starts.
        return exportRecoverResultThread(folder, formats, rows, QDateTime::currentDateTime());
    }));
}

QString RecoverExport::baseName(const QDateTime &now) {
    // Gives a name like ZEL_Export_dd-MM-yyyy_at_hh.mm.ss, with every part zero-padded. The time
    // is written with dots, so the name contains no colons.
    return QStringLiteral("ZEL_Export_%1_at_%2")
        .arg(now.toString(QStringLiteral("dd-MM-yyyy")), now.toString(QStringLiteral("hh.mm.ss")));
}

bool RecoverExport::exportRecoverResultThread(const QString &folder, int formats,
                                              const QList<Row> &rows, const QDateTime &now) {
    ZEL_LOG_DEBUG(QStringLiteral("Exporting Recovery Results"));
    // All chosen formats share one base name and differ only in extension.
    const QString base = folder + u'/' + baseName(now);
    // Formats are written in the order CSV, XML, XLSX. A failure returns at once and leaves the
    // earlier files on disk.
    if ((formats & Csv) && !writeCsv(base + QStringLiteral(".csv"), rows))
        return false;
    if ((formats & Xml) && !writeXml(base + QStringLiteral(".xml"), rows))
        return false;
    if ((formats & Xls) &&
        !writeXlsx(QDir::toNativeSeparators(base + QStringLiteral(".xlsx")), rows))
        return false;
    return true;
}

QString RecoverExport::csvField(const QString &text) {
    // Text with no comma, quote or line break is returned as it is.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled and the field is wrapped in quotes: He said "hi" becomes "He said
    // ""hi""".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

bool RecoverExport::writeCsv(const QString &path, const QList<Row> &rows) {
    ZEL_LOG_DEBUG(QStringLiteral("Exporting CSV"));
    QFile file(path);
    // Truncate replaces a file of the same name. Text mode converts '\n' to the platform's line
    // ending.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        ZEL_LOG_ERROR(QStringLiteral("Error while creating CSV file. Path: ") + path);
        return false;
    }
    QTextStream out(&file);
    // One line per row: name, integrity, path. Unlike the XLSX file, there is no header line.
    for (const Row &row : rows)
        out << csvField(row.name) << u',' << csvField(row.integrity) << u',' << csvField(row.path)
            << u'\n';
    // The buffered text must be flushed before error() can report a failed write.
    out.flush();
    if (file.error() != QFileDevice::NoError) {
        ZEL_LOG_ERROR(QStringLiteral("Error while creating CSV file. Path: ") + path);
        return false;
    }
    file.close();
    ZEL_LOG_DEBUG(QStringLiteral("Exporting CSV is successful"));
    return true;
}

bool RecoverExport::writeXml(const QString &path, const QList<Row> &rows) {
    ZEL_LOG_DEBUG(QStringLiteral("Exporting XML"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        ZEL_LOG_ERROR(QStringLiteral("Error while creating XML file. Path: ") + path);
        return false;
    }
    QDomDocument document;
    // A single Files root element holds one File element per row, with the three values as
    // attributes. No rows gives an empty root.
    QDomElement files = document.createElement(QStringLiteral("Files"));
    document.appendChild(files);
    for (const Row &row : rows) {
        QDomElement element = document.createElement(QStringLiteral("File"));
        element.setAttribute(QStringLiteral("Name"), xmlText(row.name));
        element.setAttribute(QStringLiteral("Integrity"), xmlText(row.integrity));
        element.setAttribute(QStringLiteral("Path"), xmlText(row.path));
        files.appendChild(element);
    }
    // Serialized with an indent of one space. A short write counts as a failure.
    const QByteArray text = document.toByteArray(1);
    if (file.write(text) != text.size()) {
        ZEL_LOG_ERROR(QStringLiteral("Error while creating XML file. Path: ") + path);
        return false;
    }
    file.close();
    ZEL_LOG_DEBUG(QStringLiteral("Exporting XML is successful"));
    return true;
}

bool RecoverExport::writeXlsx(const QString &path, const QList<Row> &rows) {
    ZEL_LOG_DEBUG(QStringLiteral("Exporting XLS"));
    // QFile::encodeName gives the path in the local 8-bit encoding that libxlsxwriter's C API
    // expects.
    const QByteArray fileName = QFile::encodeName(path);
    lxw_workbook *workbook = workbook_new(fileName.constData());
    // If workbook_new fails there is no sheet, and the export is already marked as failed.
    lxw_worksheet *sheet = workbook ? workbook_add_worksheet(workbook, nullptr) : nullptr;
    bool written = sheet != nullptr;
    // Once written is false, the && short-circuits and no later cell is written; a null sheet is
    // therefore never passed to the library.
    auto cell = [&](int row, int column, const QString &text) {
        written =
            written && worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column),
                                              text.toUtf8().constData(), nullptr) == LXW_NO_ERROR;
    };
    // Row 0 holds the headers, and data row i goes to sheet row i + 1. Two files fill sheet rows 0
    // to 2.
    cell(0, 0, QStringLiteral("File Name"));
    cell(0, 1, QStringLiteral("Integrity"));
    cell(0, 2, QStringLiteral("File Path"));
    for (int i = 0; i < rows.size(); ++i) {
        cell(i + 1, 0, rows[i].name);
        cell(i + 1, 1, rows[i].integrity);
        cell(i + 1, 2, rows[i].path);
    }
    // Closing writes the file and frees the workbook, whatever happened before.
    const bool saved = workbook && workbook_close(workbook) == LXW_NO_ERROR;
    // Fails if any cell write failed or if closing (which writes the file) failed.
    if (!written || !saved) {
        ZEL_LOG_ERROR(QStringLiteral("Error while creating XLS file. Path: ") + path);
        return false;
    }
    ZEL_LOG_DEBUG(QStringLiteral("Exporting XLS is successful"));
    return true;
}
