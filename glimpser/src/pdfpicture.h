// The first page of a PDF document as a picture of a fixed size.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace PdfPicture {

// Draws page 1 of `pdf` scaled to fit `size`, centred on white. A null image
// when the document cannot be read, is locked by a password or has no page.
QImage firstPage(const QByteArray &pdf, const QSize &size);

} // namespace PdfPicture
