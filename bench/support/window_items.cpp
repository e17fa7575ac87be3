/*
 * Finds items by walking the visual tree depth first from the window's content item, a parent
 * before its children, and asks views for their delegates through the meta-object system. The
 * single-item lookups gather the matches and answer the first, or null when there are none.
 */
#include "window_items.h"

namespace bench {

void collectItems(QQuickItem *item, const QString &name, QList<QQuickItem *> &into, bool visibleOnly)
{
    // A hidden item ends the walk here, so its whole subtree is skipped.
    if (visibleOnly && !item->isVisible())
        return;
    if (item->objectName() == name)
        into.append(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collectItems(child, name, into, visibleOnly);
}

QList<QQuickItem *> liveItems(QQuickWindow *window, const QString &name)
{
    QList<QQuickItem *> items;
    collectItems(window->contentItem(), name, items);
    return items;
}

QQuickItem *liveItem(QQuickWindow *window, const QString &name)
{
    const QList<QQuickItem *> items = liveItems(window, name);
    return items.isEmpty() ? nullptr : items.first();
}

QQuickItem *anyItem(QQuickWindow *window, const QString &name)
{
    QList<QQuickItem *> items;
    collectItems(window->contentItem(), name, items, false);
    return items.isEmpty() ? nullptr : items.first();
}

int indexAt(QQuickItem *view, qreal x, qreal y)
{
    // Stays -1 if the view has no such method. The direct call runs on the calling thread, so the
    // answer is ready on return.
    int index = -1;
    QMetaObject::invokeMethod(view, "indexAt", Qt::DirectConnection, Q_RETURN_ARG(int, index), Q_ARG(qreal, x),
                              Q_ARG(qreal, y));
    return index;
}

QQuickItem *itemAtIndex(QQuickItem *view, int index)
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Qt::DirectConnection, Q_RETURN_ARG(QQuickItem *, item),
                              Q_ARG(int, index));
    return item;
}

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace bench
