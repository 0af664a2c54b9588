/*
 * Writes timestamped, tagged lines to one log file, with a single mutex guarding the level, the
 * file and the stream. Each write checks the file bit of the level mask, moves the file aside once
 * it grows past RotationSize, opens it if needed, then appends one line and flushes it. The shared
 * instance logs under the application's data directory. Function names in each line come from
 * qualifiedFunctionName, which trims a pretty-function signature down to its qualified name.
 */
#include "logger.h"

#include "appdirectory.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

const char *tag(Logger::Level level) {
    switch (level) {
    case Logger::Debug:
        return " [DEBUG] [";
    case Logger::Info:
        return " [INFO]  [";
    case Logger::Warn:
        return " [WARN]  [";
    case Logger::Error:
        return " [ERROR] [";
    }
    // Reached only for a value outside the four levels; it falls back to the error tag.
    return " [ERROR] [";
}

} // namespace

Logger::Logger(QString path)
    : m_path(std::move(path)) {}

Logger::~Logger() {
    // This runs before the lock below is taken, because both level() and info (through write) lock
    // the mutex themselves.
    if (level() != LevelOff)
        info(__FILE__, __LINE__, Q_FUNC_INFO, QStringLiteral("Log shut down!"));
    QMutexLocker lock(&m_mutex);
    m_stream.setDevice(nullptr);
    m_file.close();
}

Logger &Logger::instance() {
    // A function-local static, so it is built on the first call and the language makes that
    // start-up thread-safe.
    static Logger logger(
        QStringLiteral("%1/%2").arg(AppDirectory::dataPath(), QStringLiteral("Logs/zel.log")));
    return logger;
}

void Logger::setLevel(int mask) {
    QMutexLocker lock(&m_mutex);
    m_level = mask;
}

int Logger::level() const {
    QMutexLocker lock(&m_mutex);
    return m_level;
}

void Logger::debug(const char *file, int line, const char *function, const QString &message) {
    write(Debug, file, line, function, message);
}

void Logger::info(const char *file, int line, const char *function, const QString &message) {
    write(Info, file, line, function, message);
}

void Logger::warn(const char *file, int line, const char *function, const QString &message) {
    write(Warn, file, line, function, message);
}

void Logger::error(const char *file, int line, const char *function, const QString &message) {
    write(Error, file, line, function, message);
}

void Logger::write(Level level, const char *file, int line, const char *function,
                   const QString &message) {
    QMutexLocker lock(&m_mutex);
    // Only the LevelFile bit decides whether anything is written; the message's own level only
    // picks its tag.
    if (!(m_level & LevelFile))
        return;
    // Rotation runs before opening, so after a rename the line goes into a fresh file at the
    // original path.
    rotateIfFull();
    if (!openIfClosed())
        return;
    m_stream << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
             << tag(level) << QFileInfo(QString::fromUtf8(file)).baseName() << ':' << line << "] ["
             << qualifiedFunctionName(function) << "] " << message << '\n';
    // Flushed on every line so each line reaches the file before the lock is released.
    m_stream.flush();
}

// The file is opened on the first line, so that a run with logging off leaves
// no empty log behind.
bool Logger::openIfClosed() {
    if (m_file.isOpen())
        return true;
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    m_stream.setDevice(&m_file);
    return true;
}

void Logger::rotateIfFull() {
    const QFileInfo info(m_path);
    // A file of exactly RotationSize bytes is kept; rotation starts only once it is larger.
    if (!info.exists() || info.size() <= RotationSize)
        return;
    m_stream.setDevice(nullptr);
    m_file.close();
    const QString rotated =
        QStringLiteral("%1/%2_%3.%4")
            .arg(info.absolutePath(), info.completeBaseName(),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")),
                 info.suffix());
    // If the rename fails, openIfClosed reopens the same file and goes on appending to it.
    QFile::rename(m_path, rotated);
}

QString Logger::qualifiedFunctionName(const char *prettyFunction) {
    const QString pretty = QString::fromUtf8(prettyFunction);
    // The name ends at the parameter list: the first '(' outside template
    // arguments. It starts after the last blank before it, again outside
    // template arguments (the return type may be "std::map<int, int>").
    int depth = 0;
    int end = pretty.size();
    for (int i = 0; i < pretty.size(); ++i) {
        const QChar c = pretty.at(i);
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (c == '(' && depth == 0 && i > 0) {
            end = i;
            break;
        }
    }
    depth = 0;
    int begin = 0;
    // For "std::map<int, int> A::f(int)", end is the index of '(' and the walk back stops at the
    // blank before "A", giving "A::f"; the blank inside "<int, int>" lies at depth 1 and is
    // skipped.
    for (int i = end - 1; i >= 0; --i) {
        const QChar c = pretty.at(i);
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0) {
            begin = i + 1;
            break;
        }
    }
    QString name = pretty.mid(begin, end - begin);
    // Strips pointer or reference marks left by a return type written as "int *A::f()".
    while (name.startsWith('*') || name.startsWith('&'))
        name.remove(0, 1);
    return name;
}
