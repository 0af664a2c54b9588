// Opens a folder in the desktop's file manager. When zel runs as root through
// sudo or pkexec, the file manager is started as the user who asked for it:
// as root it would run outside that user's session, with root's rights.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace FolderOpener {

struct Command {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

// The user who started the program through sudo (SUDO_UID) or pkexec
// (PKEXEC_UID) while it runs as root (`effectiveUid` 0); none otherwise.
std::optional<uint> invokingUser(uint effectiveUid, const QProcessEnvironment &environment);

// The command that opens `folder` as `uid`, with that user's home and session
// bus; none when the system knows no such user.
std::optional<Command> commandAs(uint uid, const QString &folder,
                                 const QProcessEnvironment &environment);

// Opens `folder`; false when it could not be handed to a file manager.
bool open(const QString &folder);

} // namespace FolderOpener
