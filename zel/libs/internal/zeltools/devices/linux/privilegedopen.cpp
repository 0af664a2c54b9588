/*
 * Runs the device helper as a child whose standard output is one end of a Unix socket pair, and
 * turns its reply into an open descriptor or a DeviceError. command picks pkexec and the helper,
 * or the command given at construction. open spawns it with the mode and path, reads the reply on
 * the other end, then reaps the child before reporting.
 */
#include "privilegedopen.h"

#include "appdirectory.h"
#include "devicehelperreply.h"
#include "linuxdeviceplatform.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <vector>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Runs `arguments` with its standard output on `output`; the child's id or -1.
pid_t spawnWithOutput(const QStringList &arguments, int output) {
    std::vector<QByteArray> encoded;
    for (const QString &argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    // argv points into the buffers of encoded, so it is built only once encoded is complete, and
    // both must live until posix_spawn returns.
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path with no PATH search, and returns its error number rather
    // than setting errno.
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        errno = result;
        return -1;
    }
    return pid;
}

void reap(pid_t pid) {
    // Blocks until the child has ended, waiting again when a signal interrupts, so no zombie is
    // left.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

PrivilegedOpen::PrivilegedOpen(QStringList command)
    : m_command(std::move(command)) {}

// The helper's canonical path: pkexec matches it against the policy's.
QStringList PrivilegedOpen::command() const {
    if (!m_command.isEmpty())
        return m_command;
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    const QFileInfo helper(AppDirectory::libexecPath() + QLatin1Char('/') +
                           QLatin1String(HelperName));
    if (pkexec.isEmpty() || !helper.isExecutable())
        return {};
    return {pkexec, helper.canonicalFilePath()};
}

int PrivilegedOpen::open(const QString &path, DevicePlatform::OpenMode mode,
                         DeviceError &error) const {
    const auto fail = [&](int number, const QString &why) {
        error = {deviceResultFromErrno(number), number,
                 QStringLiteral("open %1: %2").arg(path, why)};
        return -1;
    };
    const QStringList command = this->command();
    if (command.isEmpty())
        return fail(EACCES, QStringLiteral("administrator rights needed"));
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
        return fail(errno,
                    QStringLiteral("socketpair: ") + QString::fromLocal8Bit(std::strerror(errno)));
    const QString modeName =
        mode == DevicePlatform::ReadOnly ? QStringLiteral("read") : QStringLiteral("write");
    const pid_t pid = spawnWithOutput(command + QStringList{modeName, path}, sockets[1]);
    // Saved at once, before the closes below can change errno; it is only used when the spawn
    // failed.
    const int spawnError = errno;
    ::close(sockets[1]);
    DeviceHelperReply reply;
    int fd = -1;
    const bool answered = pid > 0 && receiveDeviceHelperReply(sockets[0], reply, fd);
    ::close(sockets[0]);
    if (pid > 0)
        reap(pid);
    if (pid < 0)
        return fail(EACCES, command.first() + QStringLiteral(": ") +
                                QString::fromLocal8Bit(std::strerror(spawnError)));
    // pkexec ends without starting the helper when the password is not given.
    if (!answered)
        return fail(EACCES, QStringLiteral("administrator rights were not granted"));
    // The helper answered without a descriptor: its own error number and message are reported.
    if (fd < 0)
        return fail(reply.error, QString::fromLocal8Bit(reply.message));
    return fd;
}
