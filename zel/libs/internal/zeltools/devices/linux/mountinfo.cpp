/*
 * Reads the mount table in mountinfo format into MountEntry records and picks out the mounts of
 * one block device. readMountInfo splits the file into lines and lets parseLine turn each into an
 * entry, dropping lines that do not parse; unescape decodes the octal escapes of the path fields.
 * mountsOf then filters such a list by device number or by source node.
 */
#include "mountinfo.h"

#include <QFile>
#include <QFileInfo>

#include <sys/sysmacros.h>

namespace {

// Mount points and sources escape blanks, tabs, newlines and backslashes as
// three octal digits ("\040").
QString unescape(const QByteArray &field) {
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // The escape needs three characters after the backslash; a shorter tail, or digits that
        // are not octal, is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
bool parseLine(const QByteArray &line, MountEntry &entry) {
    const QList<QByteArray> fields = line.split(' ');
    const int separator = fields.indexOf("-");
    // Six fixed fields come before the optional ones, so "-" sits at index 6 or later, and the
    // type and source must follow it; a blank line splits into one empty field and is refused
    // here.
    if (fields.size() < 6 || separator < 6 || separator + 2 >= fields.size())
        return false;
    const QList<QByteArray> numbers = fields[2].split(':');
    if (numbers.size() != 2)
        return false;
    entry.device = makedev(numbers[0].toUInt(), numbers[1].toUInt());
    entry.root = unescape(fields[3]);
    entry.mountPoint = unescape(fields[4]);
    entry.fsType = unescape(fields[separator + 1]);
    entry.source = unescape(fields[separator + 2]);
    return true;
}

} // namespace

QList<MountEntry> readMountInfo(const QString &path) {
    QList<MountEntry> mounts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return mounts;
    // A proc file reports a size of 0: readAll reads on to its real end.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        MountEntry entry;
        if (parseLine(line.trimmed(), entry))
            mounts.append(entry);
    }
    return mounts;
}

QList<MountEntry> mountsOf(const QList<MountEntry> &mounts, dev_t device, const QString &node) {
    QList<MountEntry> found;
    // canonicalFilePath is empty for a node that does not exist, and that turns the source match
    // off instead of matching empty paths.
    const QString canonicalNode = QFileInfo(node).canonicalFilePath();
    for (const MountEntry &mount : mounts) {
        const bool sameSource = !canonicalNode.isEmpty() &&
                                mount.source.startsWith(QLatin1Char('/')) &&
                                QFileInfo(mount.source).canonicalFilePath() == canonicalNode;
        if (mount.device == device || sameSource)
            found.append(mount);
    }
    return found;
}
