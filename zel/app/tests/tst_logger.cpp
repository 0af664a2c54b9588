/*
 * Checks Logger against a zel.log file in a fresh temporary directory: the line layout for each
 * level, silence when logging is off, the closing line, rotation by size, whole lines from several
 * writer threads, and how function signatures shrink to qualified names. Each test builds its
 * Logger in its own scope and reads the file only after that logger is destroyed. Destruction
 * writes a closing line unless the level is off, so tests that want only their own lines set
 * LevelOff before the scope ends.
 */
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

class tst_Logger : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a new temporary directory; the previous one goes away with the replaced
    // pointer.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void lineFormat_data();
    void lineFormat();
    void noLineWhenOff();
    void shutDownLine_data();
    void shutDownLine();
    void rotation_data();
    void rotation();
    void wholeLinesFromThreads();
    void qualifiedFunctionName_data();
    void qualifiedFunctionName();

private:
    QString logPath() const { return m_dir->filePath(QStringLiteral("zel.log")); }
    QStringList lines() const;
    QStringList rotatedFiles() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

QStringList tst_Logger::lines() const {
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline; a missing file gives an empty
    // list.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QStringList tst_Logger::rotatedFiles() const {
    // Rotated files are the zel_*.log names next to zel.log.
    return QDir(m_dir->path()).entryList({QStringLiteral("zel_*.log")}, QDir::Files);
}

void tst_Logger::lineFormat_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("tag");
    // Level tags are padded so the text after them lines up: INFO and WARN get two blanks.
    QTest::newRow("debug") << int(Logger::Debug) << " [DEBUG] [";
    QTest::newRow("info, two blanks") << int(Logger::Info) << " [INFO]  [";
    QTest::newRow("warn, two blanks") << int(Logger::Warn) << " [WARN]  [";
    QTest::newRow("error") << int(Logger::Error) << " [ERROR] [";
}

void tst_Logger::lineFormat() {
    QFETCH(int, level);
    QFETCH(QString, tag);
    {
        Logger logger(logPath());
        // A full path and signature: the line must show only the base name without .cpp, and the
        // function without return type or arguments.
        const char *file = "/src/zel/app/src/storagedevices.cpp";
        const char *function = "void StorageDevices::notifyDriveListChanged(int)";
        // The ü checks that non-ASCII text reaches the file as UTF-8.
        const QString message = QStringLiteral("drives: 3 ü");
        switch (level) {
        case Logger::Debug:
            logger.debug(file, 42, function, message);
            break;
        case Logger::Info:
            logger.info(file, 42, function, message);
            break;
        case Logger::Warn:
            logger.warn(file, 42, function, message);
            break;
        default:
            logger.error(file, 42, function, message);
        }
        logger.setLevel(Logger::LevelOff); // no shut-down line
    }
    const QStringList written = lines();
    QCOMPARE(written.size(), 1);
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    QVERIFY2(stamp.match(written.first()).hasMatch(), qPrintable(written.first()));
    // mid(19) skips the stamp matched above: 10 date characters, a blank and 8 time characters.
    QCOMPARE(written.first().mid(19),
             tag + "storagedevices:42] [StorageDevices::notifyDriveListChanged] drives: 3 ü");
}

void tst_Logger::noLineWhenOff() {
    {
        Logger logger(logPath());
        logger.setLevel(Logger::LevelOff);
        // Neither level gets through when the level is off.
        logger.info(__FILE__, __LINE__, Q_FUNC_INFO, QStringLiteral("not written"));
        logger.error(__FILE__, __LINE__, Q_FUNC_INFO, QStringLiteral("not written"));
    }
    QVERIFY(lines().isEmpty());
}

void tst_Logger::shutDownLine_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");
    QTest::newRow("logging on") << Logger::LevelFile << true;
    QTest::newRow("logging off") << Logger::LevelOff << false;
}

void tst_Logger::shutDownLine() {
    QFETCH(int, level);
    QFETCH(bool, written);
    {
        Logger logger(logPath());
        logger.setLevel(level);
    }
    const QStringList all = lines();
    QCOMPARE(all.size(), written ? 1 : 0);
    if (written)
        QVERIFY2(all.first().endsWith(QStringLiteral("] Log shut down!")), qPrintable(all.first()));
}

void tst_Logger::rotation_data() {
    QTest::addColumn<qint64>("existingSize");
    QTest::addColumn<bool>("rotated");
    // Only a file larger than RotationSize is rotated; one exactly at the limit stays and is
    // appended to.
    QTest::newRow("empty") << qint64(0) << false;
    QTest::newRow("exactly the limit") << Logger::RotationSize << false;
    QTest::newRow("one byte over") << Logger::RotationSize + 1 << true;
}

void tst_Logger::rotation() {
    QFETCH(qint64, existingSize);
    QFETCH(bool, rotated);
    {
        QFile existing(logPath());
        QVERIFY(existing.open(QIODevice::WriteOnly));
        QVERIFY(existing.write(QByteArray(existingSize, 'x')) == existingSize);
    }
    {
        Logger logger(logPath());
        logger.info(__FILE__, __LINE__, Q_FUNC_INFO, QStringLiteral("next"));
        logger.setLevel(Logger::LevelOff);
    }
    const QStringList old = rotatedFiles();
    QCOMPARE(old.size(), rotated ? 1 : 0);
    if (rotated) {
        // Pattern: zel_, eight digits, an underscore, six digits, .log.
        QVERIFY2(QRegularExpression(QStringLiteral("^zel_\\d{8}_\\d{6}\\.log$"))
                     .match(old.first())
                     .hasMatch(),
                 qPrintable(old.first()));
        // The old content moves unchanged into the rotated file.
        QCOMPARE(QFileInfo(m_dir->filePath(old.first())).size(), existingSize);
        QCOMPARE(lines().size(), 1); // the new file holds only the new line
    } else {
        // Without rotation, the new line is appended after the existing bytes.
        QVERIFY(QFileInfo(logPath()).size() > existingSize);
    }
}

void tst_Logger::wholeLinesFromThreads() {
    // 4 threads × 200 lines = 800 lines expected.
    constexpr int Threads = 4;
    constexpr int LinesPerThread = 200;
    {
        Logger logger(logPath());
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < Threads; ++t) {
            // The lambda holds the logger by reference, so every thread is waited for before the
            // scope destroys it.
            threads.emplace_back(QThread::create([&logger, t] {
                for (int i = 0; i < LinesPerThread; ++i)
                    logger.debug(__FILE__, __LINE__, Q_FUNC_INFO,
                                 QStringLiteral("thread %1 line %2 %3")
                                     .arg(t)
                                     .arg(i)
                                     .arg(QString(100, QChar('a' + t))));
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            thread->wait();
        logger.setLevel(Logger::LevelOff);
    }
    const QStringList all = lines();
    QCOMPARE(all.size(), Threads * LinesPerThread);
    const QRegularExpression whole(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\[DEBUG\\] \\[tst_logger:\\d+\\] \\[.*\\] "
        "thread (\\d) line \\d+ ([a-d])\\2{99}$"));
    for (const QString &line : all)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
}

void tst_Logger::qualifiedFunctionName_data() {
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("expected");
    // Each row gives a signature as a compiler would write it and the name expected back: return
    // type, static, pointer or reference marks, arguments, const and a lambda suffix are dropped,
    // while class template arguments are kept.
    QTest::newRow("method") << "void StorageDevices::notifyDriveListChanged()"
                            << "StorageDevices::notifyDriveListChanged";
    QTest::newRow("reference return, static") << "static Logger& Logger::instance()"
                                              << "Logger::instance";
    QTest::newRow("pointer return") << "QObject* Factory::make(int, char**)"
                                    << "Factory::make";
    QTest::newRow("template return type") << "std::map<int, int> ns::Table::rows(const Key&) const"
                                          << "ns::Table::rows";
    QTest::newRow("template class") << "void Model<Row, int>::reset(int)"
                                    << "Model<Row, int>::reset";
    QTest::newRow("constructor") << "MainWindow::MainWindow(QWindow*)"
                                 << "MainWindow::MainWindow";
    QTest::newRow("lambda") << "MainWindow::openUrl(const QString&)::<lambda()>"
                            << "MainWindow::openUrl";
    QTest::newRow("free function") << "int main(int, char**)"
                                   << "main";
}

void tst_Logger::qualifiedFunctionName() {
    QFETCH(QString, pretty);
    QFETCH(QString, expected);
    // The function takes a C string, as Q_FUNC_INFO supplies.
    QCOMPARE(Logger::qualifiedFunctionName(pretty.toUtf8().constData()), expected);
}

// No application object is created; every test uses Logger without one.
QTEST_APPLESS_MAIN(tst_Logger)
#include "tst_logger.moc"
