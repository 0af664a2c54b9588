// The files through which the scan task configures the engine and reads its
// block analysis: Logs/qzr.cfg, Logs/SmartAnalysis.txt and Logs/rec.scr.
#pragma once

#include <QFile>
#include <QString>

enum class EngineConfigMode { SmartAnalyze = 0, SmartScan = 1, SmartScanEmpty = 2 };

// Writes qzr.cfg: the log switch, the mode and the fixed smart-scan values.
bool writeEngineConfig(const QString &path, EngineConfigMode mode, bool log);

// True when the analysis found more than 10 % of the blocks empty. A missing
// file, a missing count or a total of 0 blocks is no candidate.
bool isSmartCandidate(const QString &path);

// Builds a recovery list: per file the UTF-8 bytes of its target path (1 to
// 259), then its location, size and extent on the device.
class RecoveryListWriter {
public:
    explicit RecoveryListWriter(const QString &path)
        : m_file(path) {}
    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    // False when the path does not fit a record or the write failed.
    bool add(const QByteArray &targetPath, quint64 location, quint64 size, quint64 extent);
    bool close();

private:
    QFile m_file;
};

constexpr int MaxRecoveryPath = 259;
