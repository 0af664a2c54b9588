// Running the system's tools from a test, and loop devices over image files
// (attaching one needs root).
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zeltest {

// Runs `program` to its end; true when it exited with 0. Its standard output
// goes to `output`; its standard error is logged when it fails.
inline bool run(const QString &program, const QStringList &arguments,
                QByteArray *output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(' ')),
                 process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// An attached loop device, detached again however the test ends; its node is
// empty when none could be attached.
class Loop {
public:
    explicit Loop(const QString &image, const QStringList &options = {}) {
        QByteArray output;
        if (run(QStringLiteral("losetup"), options + QStringList{"-f", "--show", image}, &output))
            m_node = QString::fromUtf8(output).trimmed();
    }
    ~Loop() { detach(); }
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    QString node() const { return m_node; }
    QString name() const { return m_node.mid(5); }
    QString partition(int number) const { return m_node + QStringLiteral("p%1").arg(number); }
    bool hasPartition(int number) const {
        return QFile::exists(QStringLiteral("/sys/block/%1/%1p%2").arg(name()).arg(number));
    }
    void detach() {
        if (!m_node.isEmpty())
            run(QStringLiteral("losetup"), {"-d", m_node});
        m_node.clear();
    }

private:
    QString m_node;
};

} // namespace zeltest
