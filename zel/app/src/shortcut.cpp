/*
 * Watches key presses addressed to any object of the application and emits activated once each
 * time the set key sequence is pressed and held. It does this by installing itself as an event
 * filter on the application object. Events always pass on unchanged.
 */
#include "shortcut.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

// A press of a modifier key alone never activates, even while a combination such as Ctrl+S is
// being built up.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta ||
           key == Qt::Key_Alt;
}

} // namespace

Shortcut::Shortcut(QObject *parent)
    : QObject(parent) {
    // A QCoreApplication must already exist when a Shortcut is constructed.
    QCoreApplication::instance()->installEventFilter(this);
}

QVariant Shortcut::key() const {
    return m_key;
}

void Shortcut::setKey(const QVariant &key) {
    // A value that cannot convert gives an empty sequence, and an empty sequence never matches.
    const auto sequence = key.value<QKeySequence>();
    if (sequence == m_key)
        return;
    m_key = sequence;
    emit keyChanged();
}

bool Shortcut::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const auto *press = static_cast<QKeyEvent *>(event);
        // m_held blocks repeated matching presses, such as auto-repeat, until a release that is
        // not auto-repeat arrives.
        if (!m_key.isEmpty() && !isModifierKey(press->key()) && !m_held &&
            QKeySequence(press->keyCombination()) == m_key) {
            m_held = true;
            emit activated();
        }
    } else if (event->type() == QEvent::KeyRelease) {
        // X11 reports auto-repeat as release and press pairs; only the real
        // release ends the hold.
        if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
            m_held = false;
    }
    // The base filter's answer is returned, so the event still reaches its target.
    return QObject::eventFilter(watched, event);
}
