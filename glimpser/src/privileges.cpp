#include "privileges.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr uid_t NobodyFallback = 65534;

// A user id given in the environment, 0 when missing or not a number.
uid_t idFrom(const QProcessEnvironment &environment, const QString &name) {
    bool ok = false;
    const qulonglong id = environment.value(name).toULongLong(&ok);
    return ok && id <= 0xFFFFFFF0u ? uid_t(id) : 0;
}

Privileges::Account nobody() {
    const passwd *entry = getpwnam("nobody");
    if (!entry)
        return {NobodyFallback, NobodyFallback};
    return {entry->pw_uid, entry->pw_gid};
}

} // namespace

namespace Privileges {

Account unprivilegedAccount(const QProcessEnvironment &environment) {
    uid_t uid = idFrom(environment, QStringLiteral("SUDO_UID"));
    if (uid == 0)
        uid = idFrom(environment, QStringLiteral("PKEXEC_UID"));
    if (uid == 0)
        return nobody();
    if (const passwd *entry = getpwuid(uid))
        return {uid, entry->pw_gid};
    // A user without an entry: sudo names the group too; otherwise the
    // group of nobody, never root's.
    const gid_t sudoGid = idFrom(environment, QStringLiteral("SUDO_GID"));
    return {uid, sudoGid != 0 ? sudoGid : nobody().gid};
}

bool dropRoot(const QProcessEnvironment &environment) {
    if (geteuid() != 0 && getuid() != 0)
        return true;
    const Account account = unprivilegedAccount(environment);
    if (setgroups(0, nullptr) != 0 || setresgid(account.gid, account.gid, account.gid) != 0 ||
        setresuid(account.uid, account.uid, account.uid) != 0)
        return false;
    // Any way back to root means the drop did not hold.
    return setuid(0) != 0 && seteuid(0) != 0 && getuid() == account.uid && geteuid() == account.uid;
}

} // namespace Privileges
