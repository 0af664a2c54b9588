/*
 * Opens a folder either through the desktop services or, when the process runs as root on behalf
 * of another user, through a setpriv command that drops to that user before running xdg-open.
 * invokingUser picks the path from the effective uid and the environment. commandAs turns the
 * chosen uid into a program, arguments and environment, using the user's password entry. Both
 * helpers take their inputs as parameters, so open is the only function here that reads geteuid
 * and the system environment.
 */
#include "found/folderopener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

namespace FolderOpener {

// Gives a uid only for effective uid 0. PKEXEC_UID is checked before SUDO_UID. A value that is
// missing, not a number, or 0 is skipped. Example: PKEXEC_UID unset and SUDO_UID "1000" gives
// 1000.
std::optional<uint> invokingUser(uint effectiveUid, const QProcessEnvironment &environment) {
    if (effectiveUid != 0)
        return std::nullopt;
    for (const char *name : {"PKEXEC_UID", "SUDO_UID"}) {
        bool ok = false;
        const uint uid = environment.value(QLatin1String(name)).toUInt(&ok);
        if (ok && uid != 0)
            return uid;
    }
    return std::nullopt;
}

std::optional<Command> commandAs(uint uid, const QString &folder,
                                 const QProcessEnvironment &environment) {
    // Each field used from the passwd entry is converted to a QString or a number before
    // returning, because the C library may overwrite that entry on a later call.
    const passwd *user = getpwuid(uid);
    if (!user)
        return std::nullopt;
    // Derived from the uid alone: uid 1000 gives /run/user/1000 here, and
    // unix:path=/run/user/1000/bus below.
    const QString runtimeDir = QStringLiteral("/run/user/%1").arg(uid);
    Command command;
    command.program = QStringLiteral("setpriv");
    // setpriv sets the real and effective uid and gid to the user and loads the user's
    // supplementary groups, then runs xdg-open. The folder is passed as a percent-encoded file
    // URL, so a space becomes %20.
    command.arguments = {QStringLiteral("--reuid=%1").arg(uid),
                         QStringLiteral("--regid=%1").arg(user->pw_gid),
                         QStringLiteral("--init-groups"),
                         QStringLiteral("--"),
                         QStringLiteral("xdg-open"),
                         QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)};
    // The caller's environment is the base. HOME, USER, LOGNAME and the session variables are
    // overwritten with the target user's values, so the started program does not see root's.
    command.environment = environment;
    const QString name = QString::fromLocal8Bit(user->pw_name);
    command.environment.insert(QStringLiteral("HOME"), QString::fromLocal8Bit(user->pw_dir));
    command.environment.insert(QStringLiteral("USER"), name);
    command.environment.insert(QStringLiteral("LOGNAME"), name);
    command.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    command.environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=%1/bus").arg(runtimeDir));
    return command;
}

bool open(const QString &folder) {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const std::optional<uint> uid = invokingUser(geteuid(), environment);
    // Not root acting for another user: the desktop services open the folder as the current
    // process.
    if (!uid)
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    const std::optional<Command> command = commandAs(*uid, folder, environment);
    if (!command)
        return false;
    QProcess process;
    process.setProgram(command->program);
    process.setArguments(command->arguments);
    process.setProcessEnvironment(command->environment);
    // The file manager is not waited for; the result only tells whether the process could be
    // started.
    return process.startDetached();
}

} // namespace FolderOpener
