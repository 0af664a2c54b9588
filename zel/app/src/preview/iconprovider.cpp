/*
 * Serves QML a pixmap for a file name. The MIME type comes from the name's extension alone, and
 * the icon theme is asked for that type's specific icon, then its generic one. When neither
 * exists, a page drawn here stands in, with a band coloured by the type's category. The
 * constructor adjusts the process-wide fallback theme, which themeIcon's lookups then use.
 * requestPixmap reports the size it uses back to the caller before drawing.
 */
#include "preview/iconprovider.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The colour of the band of a built-in icon, by category.
QColor categoryColour(const QString &category) {
    struct Row {
        const char *category;
        QRgb colour;
    };
    // Matched exactly against the part before the slash; a category with no row, such as "model"
    // from "model/stl", gets the grey 0x8a8a8a.
    static constexpr Row Rows[] = {{"image", 0x3c9a4a},
                                   {"audio", 0xe08a1e},
                                   {"video", 0x8a4fc4},
                                   {"text", 0x4a78c2},
                                   {"application", 0xc2463c}};
    const auto row = std::find_if(std::begin(Rows), std::end(Rows), [&](const Row &r) {
        return category == QLatin1String(r.category);
    });
    return row == std::end(Rows) ? QColor(0x8a8a8a) : QColor(row->colour);
}

} // namespace

IconProvider::IconProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap) {
    // Without a desktop the platform names no theme; Debian's default one
    // then still gives the types their icons.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == u"hicolor")
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

QPixmap IconProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) {
    // A side that is zero or negative makes both sides fall back, so a request of 32×0 gives 14×14
    // rather than 32×14.
    const QSize wanted = requestedSize.width() > 0 && requestedSize.height() > 0
                             ? requestedSize
                             : QSize(DefaultSize, DefaultSize);
    if (size)
        *size = wanted;
    // A null QIcon from themeIcon gives a null pixmap here, which sends control on to the drawn
    // icon.
    const QPixmap themed = themeIcon(id).pixmap(wanted, QIcon::Normal, QIcon::Off);
    if (!themed.isNull())
        return themed;
    // Only the extension counts, so a name with an unknown or no suffix gets the default type
    // application/octet-stream and a band of the "application" colour.
    const QString type = QMimeDatabase().mimeTypeForFile(id, QMimeDatabase::MatchExtension).name();
    return builtInIcon(type.section(u'/', 0, 0), wanted);
}

QIcon IconProvider::themeIcon(const QString &path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The specific icon name is tried before the generic one, so a theme with both gives the more
    // exact picture.
    for (const QString &name : {type.iconName(), type.genericIconName()}) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return {};
}

// A page with a folded corner and a band in the category's colour.
QPixmap IconProvider::builtInIcon(const QString &category, const QSize &size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // For 14×14 the page spans x 2.1 to 11.9 and y 0.5 to 13.5, with a fold of about 3.4; the
    // half-pixel inset keeps the 1-pixel outline from being cut off at the top.
    const QRectF page(size.width() * 0.15, 0.5, size.width() * 0.7, size.height() - 1.0);
    const qreal fold = page.width() * 0.35;
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    painter.setPen(QPen(QColor(0x707070), 1.0));
    painter.setBrush(Qt::white);
    painter.drawPath(outline);
    // The band covers 55% to 85% of the page height, inset so it stays inside the outline's
    // stroke.
    painter.fillRect(QRectF(page.left() + 1, page.top() + page.height() * 0.55, page.width() - 1.5,
                            page.height() * 0.3),
                     categoryColour(category));
    return pixmap;
}
