// Leaving root before a document taken from a disk is parsed: a crafted file
// that takes over the parser must not take over the machine.
#pragma once

#include <QProcessEnvironment>

#include <sys/types.h>

namespace Privileges {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The account a program started as root works as: the user who invoked it
// through sudo (SUDO_UID) or pkexec (PKEXEC_UID), unless that is root itself,
// else "nobody".
Account unprivilegedAccount(const QProcessEnvironment &environment);

// When the process runs as root, drops to unprivilegedAccount for good: no
// supplementary groups, real, effective and saved ids changed, and root
// cannot be regained. True when the process no longer has root's rights (or
// never had them); false when the drop failed, and then nothing may be parsed.
bool dropRoot(const QProcessEnvironment &environment);

} // namespace Privileges
