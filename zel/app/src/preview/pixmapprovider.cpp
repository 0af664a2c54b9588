/*
 * Renders the start of a text file onto a white page for QML. The URL id becomes a local path, up
 * to MaxCharacters are read as text, and a QTextDocument wraps them to the page width and paints
 * them from the top-left. Text beyond the page bottom is cut off.
 */
#include "preview/pixmapprovider.h"

#include "fileurl.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTextDocument>
#include <QTextStream>

namespace {

QString beginningOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream text(&file);
    // The limit counts decoded characters, not bytes.
    return text.read(PixmapProvider::MaxCharacters);
}

} // namespace

PixmapProvider::PixmapProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QPixmap PixmapProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) {
    // Each side defaults on its own: a request of 300×0 gives 300×1920.
    const QSize page(requestedSize.width() < 1 ? DefaultWidth : requestedSize.width(),
                     requestedSize.height() < 1 ? DefaultHeight : requestedSize.height());
    if (size)
        *size = page;
    const QString path = FileUrl::toLocalPath(id);
    // isFile is also false for a path that does not exist, so no open is attempted then.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QTextDocument document;
    document.setPlainText(beginningOf(path));
    document.setTextWidth(page.width());
    QPixmap pixmap(page);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    document.drawContents(&painter, QRectF(QPointF(0, 0), page));
    return pixmap;
}
