/*
 * Renders page one with Poppler at the resolution that fits the page into the requested size, then
 * centres the result on a white canvas of exactly that size.
 */
#include "pdfpicture.h"

#include <poppler-qt6.h>

#include <QPainter>

#include <algorithm>
#include <memory>

namespace PdfPicture {

QImage firstPage(const QByteArray &pdf, const QSize &size) {
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->isLocked() || document->numPages() < 1)
        return {};
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    if (points.width() <= 0 || points.height() <= 0)
        return {};
    // Page sizes are in points of 1/72 inch, so 72 × scale dpi draws the page at scale times its
    // point size; e.g. a 612 × 792 page in 600 × 800 gives min(0.98, 1.01) = 0.98, about 600 × 776
    // pixels.
    const double scale = std::min(size.width() / points.width(), size.height() / points.height());
    const QImage drawn = page->renderToImage(72.0 * scale, 72.0 * scale);
    if (drawn.isNull())
        return {};
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // Halving the spare space centres the drawing: the 24 spare pixels above leave 12 above and 12
    // below.
    painter.drawImage((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2,
                      drawn);
    return picture;
}

} // namespace PdfPicture
