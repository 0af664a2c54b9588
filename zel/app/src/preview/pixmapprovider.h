// The image provider "PixmapProvider": "image://PixmapProvider/<file URL>"
// draws the beginning of a text file as a page, black on white.
#pragma once

#include <QQuickImageProvider>

class PixmapProvider : public QQuickImageProvider {
public:
    static constexpr int MaxCharacters = 51200;
    static constexpr int DefaultWidth = 1080;
    static constexpr int DefaultHeight = 1920;

    PixmapProvider();

    // A null pixmap for anything but a readable regular file: a pipe or a
    // device named by the URL must not stall the interface.
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;
};
