// The fixed text colours of the interface (context property "appPalette").
#pragma once

#include <QColor>
#include <QObject>

// CONSTANT properties carry no change signal: QML bindings read each colour once and never update
// it.
class AppPalette : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(AppPalette)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor textGray READ textGray CONSTANT)
    Q_PROPERTY(QColor textOrange READ textOrange CONSTANT)
    Q_PROPERTY(QColor textDisabled READ textDisabled CONSTANT)
    Q_PROPERTY(QColor textAction READ textAction CONSTANT)
    Q_PROPERTY(QColor lightGray READ lightGray CONSTANT)

public:
    // A parent, when given, takes ownership and deletes the palette with itself.
    explicit AppPalette(QObject *parent = nullptr);

    QColor text() const;
    QColor textGray() const;
    QColor textOrange() const;
    QColor textDisabled() const;
    QColor textAction() const;
    QColor lightGray() const;
};
