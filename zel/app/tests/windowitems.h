// The items of a window's pages found by objectName and clicked as a user
// would, for the tests and benchmarks that drive the real window.
#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

namespace WindowItems {

// The visible item named `name` below `item`, depth first.
inline QQuickItem *find(QQuickItem *item, const QString &name) {
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// A click `at` a point of `item` (its centre by default); false when there
// is no such item or it is disabled.
inline bool click(QQuickWindow &window, QQuickItem *item, QPointF at = QPointF(-1, -1)) {
    if (!item || !item->isEnabled())
        return false;
    if (at.x() < 0)
        at = QPointF(item->width() / 2, item->height() / 2);
    QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(at).toPoint());
    return true;
}

// The source of the page the frame shows.
inline QString bodyPage(QQuickWindow &window) {
    QQuickItem *body = find(window.contentItem(), QStringLiteral("body"));
    return body ? body->property("source").toString() : QString();
}

} // namespace WindowItems
