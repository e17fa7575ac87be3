#pragma once

// The items of the program's window a benchmark looks for, by objectName, walking the
// item tree (delegates of a Repeater or a view have no QObject parent to find them
// by). Called inside a frame probe's check too, while the UI thread waits for the sync.

#include <QList>
#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace bench {

// The items of that name below `item`; with `visibleOnly`, only shown ones, below
// shown ones.
void collectItems(QQuickItem *item, const QString &name, QList<QQuickItem *> &into, bool visibleOnly = true);
QList<QQuickItem *> liveItems(QQuickWindow *window, const QString &name);
// The visible item of that name (a view being replaced is no longer visible).
QQuickItem *liveItem(QQuickWindow *window, const QString &name);
// The item with this name, shown or not.
QQuickItem *anyItem(QQuickWindow *window, const QString &name);

// A ListView's or GridView's indexAt and itemAtIndex.
int indexAt(QQuickItem *view, qreal x, qreal y);
QQuickItem *itemAtIndex(QQuickItem *view, int index);

// The middle of `item` in window coordinates, where a click on it lands.
QPoint centreOf(QQuickItem *item);

} // namespace bench
