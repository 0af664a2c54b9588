// One line of the recovery summary: a found file and how its recovery ended.
#pragma once

#include "recover/filedetail.h"

#include <QObject>
#include <QString>

class RecoverSummaryLine : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(RecoverSummaryLine)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(int result READ result CONSTANT)

public:
    RecoverSummaryLine(FileDetail *file, int result, QObject *parent = nullptr);

    QString filePath() const { return m_filePath; }
    QString fileName() const { return m_fileName; }
    int result() const { return m_result; }
    FileDetail *file() const { return m_file; }

    // Directory first, then name, both ignoring case.
    static bool lessThan(const RecoverSummaryLine *a, const RecoverSummaryLine *b);

private:
    FileDetail *m_file;
    QString m_filePath;
    QString m_fileName;
    QString m_lowerPath;
    QString m_lowerName;
    int m_result;
};
