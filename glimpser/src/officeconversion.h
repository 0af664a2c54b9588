// Office documents to PDF through LibreOffice in headless mode.
#pragma once

#include <QByteArray>
#include <QString>

namespace OfficeConversion {

// The PDF of `document`, an Office file whose name ends in `suffix`; empty
// when soffice is missing or the conversion fails. `folder` is private to
// this conversion: it receives the document, LibreOffice's profile (so that
// conversions never share a running office) and the result. LibreOffice runs
// in the caller's process group, which the caller ends as a whole; it also
// dies with the caller. Blocks until LibreOffice has ended.
QByteArray toPdf(const QByteArray &document, const QString &suffix, const QString &folder);

} // namespace OfficeConversion
