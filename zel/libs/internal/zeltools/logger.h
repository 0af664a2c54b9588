#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QTextStream>

// The process-wide log file "Logs/zel.log" of the data directory. Each line
// holds the local time, the level tag, the source file and line, the qualified
// function name and the message. Lines are written only while the level mask
// has the file bit set; the file is rotated when it grows past the size limit.
// Safe to call from any thread: whole lines are written under one mutex.
class Logger {
public:
    enum Level { Debug, Info, Warn, Error };

    // Level mask values: lines go to the file while LevelFile is set.
    static constexpr int LevelOff = 0;
    static constexpr int LevelFile = 2;
    static constexpr qint64 RotationSize = 1048576;

    explicit Logger(QString path);
    ~Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    // The process's logger, on "<data directory>/Logs/zel.log"; created on
    // first use, it writes "Log shut down!" when the process exits.
    static Logger &instance();

    void setLevel(int mask);
    int level() const;

    void debug(const char *file, int line, const char *function, const QString &message);
    void info(const char *file, int line, const char *function, const QString &message);
    void warn(const char *file, int line, const char *function, const QString &message);
    void error(const char *file, int line, const char *function, const QString &message);

    // "void StorageDevices::notify(int)" -> "StorageDevices::notify".
    static QString qualifiedFunctionName(const char *prettyFunction);

private:
    void write(Level level, const char *file, int line, const char *function,
               const QString &message);
    bool openIfClosed();
    void rotateIfFull();

    QString m_path;
    QFile m_file;
    QTextStream m_stream;
    int m_level = LevelFile;
    mutable QMutex m_mutex;
};

#define ZEL_LOG_DEBUG(message) Logger::instance().debug(__FILE__, __LINE__, Q_FUNC_INFO, message)
#define ZEL_LOG_INFO(message) Logger::instance().info(__FILE__, __LINE__, Q_FUNC_INFO, message)
#define ZEL_LOG_WARN(message) Logger::instance().warn(__FILE__, __LINE__, Q_FUNC_INFO, message)
#define ZEL_LOG_ERROR(message) Logger::instance().error(__FILE__, __LINE__, Q_FUNC_INFO, message)
