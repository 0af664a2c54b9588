/*
 * Each colour is built afresh from a fixed hexadecimal string on every call; nothing is stored,
 * matching the CONSTANT properties the header declares for them.
 */
#include "apppalette.h"

AppPalette::AppPalette(QObject *parent)
    : QObject(parent) {}

QColor AppPalette::text() const {
    return QColor(QStringLiteral("#373837"));
}

QColor AppPalette::textGray() const {
    return QColor(QStringLiteral("#69737a"));
}

QColor AppPalette::textOrange() const {
    return QColor(QStringLiteral("#e86d1f"));
}

QColor AppPalette::textDisabled() const {
    return QColor(QStringLiteral("#ced3d5"));
}

QColor AppPalette::textAction() const {
    return QColor(QStringLiteral("#5b9b98"));
}

QColor AppPalette::lightGray() const {
    return QColor(QStringLiteral("#eff0f1"));
}
