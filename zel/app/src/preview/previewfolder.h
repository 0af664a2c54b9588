// The private folder of this run's previews: below the data directory, named
// "tmpPreview-" and six random characters, mode 0700, made on first use. It
// holds the copies of found files being previewed and the pictures glimpser
// draws of them; nothing of a preview is ever written elsewhere, and nothing
// elsewhere is ever removed by a preview. The folder goes when the program
// ends; one a crashed run left goes with the data directory's "tmp*" folders
// at the next start.
#pragma once

#include <QString>

namespace PreviewFolder {

// Empty when the folder cannot be made.
QString path();

// A new empty file in the folder, created exclusively (mode 0600), whose
// name ends in "." and `suffix` (a suffix of letters and digits only; none
// otherwise). Its path, or empty on failure.
QString createFile(const QString &suffix);

// Whether `file` is a clean absolute path (no "." or ".." parts) naming a
// regular file, not a link, directly inside the folder.
bool holds(const QString &file);

// Removes `file` when the folder holds it; a link there is removed as a link.
void remove(const QString &file);

} // namespace PreviewFolder
