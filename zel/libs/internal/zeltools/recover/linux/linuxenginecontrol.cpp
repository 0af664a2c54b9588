#include "linuxenginecontrol.h"

#include <zelwire/windowmessage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char EngineFileName[] = "QZR.dll";
constexpr QByteArrayView ControlOption(zelwire::ControlOption.data(),
                                       qsizetype(zelwire::ControlOption.size()));
constexpr int KillWaitSteps = 100; // of 20 ms

// The parent's pid from /proc/<pid>/stat. The program name in it may hold
// spaces and parentheses, so the fields are read after its last ')'.
qint64 parentPidOf(const QByteArray &procPath) {
    QFile stat(QString::fromLatin1(procPath + "/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
    return fields.value(1).toLongLong(); // after the state
}

// The starter's pid from the run token in front of the engine's arguments;
// 0 for a run without one.
qint64 starterPidOf(const QByteArray &procPath) {
    QFile cmdline(QString::fromLatin1(procPath + "/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray first = cmdline.readAll().split('\0').value(1);
    if (!first.startsWith(ControlOption))
        return 0;
    return first.mid(ControlOption.size()).split('-').value(0).toLongLong();
}

QString newRunToken() {
    return QStringLiteral("%1-%2").arg(getpid()).arg(QRandomGenerator::system()->generate64(), 16,
                                                     16, QLatin1Char('0'));
}

} // namespace

LinuxEngineControl::LinuxEngineControl() = default;

LinuxEngineControl::~LinuxEngineControl() {
    if (ownEngineRunning()) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

QList<LinuxEngineControl::EngineProcess> LinuxEngineControl::engineProcesses() {
    QList<EngineProcess> engines;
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
            engines.append({pid, parentPidOf(procPath), starterPidOf(procPath)});
    }
    return engines;
}

QList<qint64> LinuxEngineControl::leftoverPids() {
    QList<qint64> pids;
    for (const EngineProcess &engine : engineProcesses()) {
        if (engine.isLeftover())
            pids.append(engine.pid);
    }
    return pids;
}

bool LinuxEngineControl::ownEngineRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool LinuxEngineControl::isEngineRunning() {
    return ownEngineRunning() || !leftoverPids().isEmpty();
}

void LinuxEngineControl::killEngines() {
    for (int step = 0; step < KillWaitSteps; ++step) {
        const QList<qint64> leftovers = leftoverPids();
        const bool own = ownEngineRunning();
        if (!own && leftovers.isEmpty())
            return;
        for (qint64 pid : leftovers)
            kill(pid_t(pid), SIGKILL);
        if (own) {
            m_process->kill();
            // Our own child must be reaped before it counts as gone.
            m_process->waitForFinished(20);
        } else {
            QThread::msleep(20);
        }
    }
}

QString LinuxEngineControl::runToken() const {
    const QMutexLocker locker(&m_tokenLock);
    return m_token;
}

bool LinuxEngineControl::start(const QString &program, const QStringList &arguments,
                               const QString &workDir) {
    const QString token = newRunToken();
    {
        const QMutexLocker locker(&m_tokenLock);
        m_token = token;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    m_process->setArguments(QStringList{QString::fromLatin1(ControlOption) + token} + arguments);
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
    const QString token = runToken();
    // Before a start there is no engine of ours: the bare name is someone else's.
    if (!token.isEmpty())
        zelwire::sendWindowMessage(zelwire::engineWindowTitle(token.toStdString()),
                                   zelwire::makeMessage(type));
}

// The number after "<key>:" in a /proc file of "key: value [unit]" lines; -1
// when the file or the key is missing.
static qint64 procValue(const QString &path, const QByteArray &key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = key + ':';
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.startsWith(prefix)) {
            bool ok = false;
            const qint64 value =
                line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

qint64 LinuxEngineControl::availableMemory() {
    const qint64 kib = procValue(QStringLiteral("/proc/meminfo"), "MemAvailable");
    return kib < 0 ? -1 : kib * 1024;
}

// Characters read and written, cached or not: an image in the page cache
// moves them as much as a disk does.
qint64 LinuxEngineControl::ioBytes() {
    const qint64 pid = m_process ? m_process->processId() : 0;
    if (pid <= 0)
        return -1;
    const QString io = QStringLiteral("/proc/%1/io").arg(pid);
    const qint64 read = procValue(io, "rchar");
    const qint64 written = procValue(io, "wchar");
    return read < 0 || written < 0 ? -1 : read + written;
}
