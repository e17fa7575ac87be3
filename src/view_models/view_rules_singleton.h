#pragma once

// The view rules for QML: a view asks these instead of deciding for itself.

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class ViewRulesSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Rules)
    QML_SINGLETON

public:
    using QObject::QObject;
    static ViewRulesSingleton *create(QQmlEngine *engine, QJSEngine *);

    // What a picture reference shows: a file:// or web address, or an empty address
    // for the placeholder (the file test is made at each call).
    Q_INVOKABLE QUrl artworkSource(const QString &artwork) const;
    Q_INVOKABLE bool isAtListEnd(double maxScrollOffset, double scrollOffset) const;
    Q_INVOKABLE QString footerText(bool listEmpty, bool atEnd) const;
    // The label for a button, menu item or row delegate that shows a text from the
    // user or the library as written ("&" is not taken as a shortcut marker).
    Q_INVOKABLE QString asWritten(const QString &text) const;
};
