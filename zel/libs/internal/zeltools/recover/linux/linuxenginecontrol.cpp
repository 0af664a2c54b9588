#include "linuxenginecontrol.h"

#include <zelwire/windowmessage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char EngineFileName[] = "QZR.dll";
constexpr int KillWaitSteps = 100; // of 20 ms

} // namespace

LinuxEngineControl::LinuxEngineControl() = default;

LinuxEngineControl::~LinuxEngineControl() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

QList<qint64> LinuxEngineControl::enginePids() {
    QList<qint64> pids;
    const uid_t me = getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray procPath = "/proc/" + entry.toLatin1();
        struct stat info;
        // Only ours: another user's engine is not ours to end.
        if (stat(procPath.constData(), &info) != 0 || info.st_uid != me)
            continue;
        const QString exe = QFileInfo(QString::fromLatin1(procPath + "/exe")).symLinkTarget();
        if (QFileInfo(exe).fileName() == QLatin1String(EngineFileName))
            pids.append(pid);
    }
    return pids;
}

bool LinuxEngineControl::isEngineRunning() {
    return !enginePids().isEmpty();
}

void LinuxEngineControl::killEngines() {
    for (qint64 pid : enginePids())
        kill(pid_t(pid), SIGKILL);
    for (int step = 0; step < KillWaitSteps && isEngineRunning(); ++step) {
        // Our own child must be reaped before it leaves the process list.
        if (m_process)
            m_process->waitForFinished(20);
        else
            QThread::msleep(20);
    }
}

bool LinuxEngineControl::start(const QString &program, const QStringList &arguments,
                               const QString &workDir) {
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(workDir);
    // Progress lines on stdout are for people; the task takes progress from
    // the messages.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // The engine ends with the thread that runs it: a crashed program leaves
    // no engine behind writing results nobody reads.
    m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start();
    return m_process->waitForStarted(5000);
}

bool LinuxEngineControl::waitForExit(int ms) {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return true;
    return m_process->waitForFinished(ms);
}

bool LinuxEngineControl::exitedCleanly() const {
    return m_process && m_process->state() == QProcess::NotRunning &&
           m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

void LinuxEngineControl::sendMessage(int type) {
    zelwire::sendWindowMessage(zelwire::EngineWindowTitle, zelwire::makeMessage(type));
}

qint64 LinuxEngineControl::availableMemory() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return -1;
    while (!meminfo.atEnd()) {
        const QByteArray line = meminfo.readLine();
        if (line.startsWith("MemAvailable:")) {
            bool ok = false;
            const qint64 kib = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kib * 1024 : -1;
        }
    }
    return -1;
}
