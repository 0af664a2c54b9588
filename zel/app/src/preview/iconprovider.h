// The image provider "icon": "image://icon/<path>" gives the desktop's icon
// for the type of the file named (by its name; the file need not exist), from
// the MIME database and the icon theme, or a built-in icon of the type's
// category when the theme has none.
#pragma once

#include <QIcon>
#include <QQuickImageProvider>

class IconProvider : public QQuickImageProvider {
public:
    static constexpr int DefaultSize = 14;

    IconProvider();

    // At the requested size when both sides are given, else 14 × 14.
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The theme's icon for the type of `path`; null when the theme has none.
    static QIcon themeIcon(const QString &path);
    // The built-in icon for a MIME type's category ("image", "audio", ...).
    static QPixmap builtInIcon(const QString &category, const QSize &size);
};
