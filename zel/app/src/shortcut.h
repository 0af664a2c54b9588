#pragma once

#include <QKeySequence>
#include <QObject>
#include <QVariant>

// A key combination watched anywhere in the application. Holding the keys
// down emits `activated` once; key events are only watched, never consumed.
class Shortcut : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(Shortcut)
    Q_PROPERTY(QVariant key READ key WRITE setKey NOTIFY keyChanged)
public:
    explicit Shortcut(QObject *parent = nullptr);

    QVariant key() const;
    void setKey(const QVariant &key);

signals:
    void keyChanged();
    void activated();
    void pressedAndHold();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QKeySequence m_key;
    bool m_held = false;
};
