#pragma once

// What the settings drawer shows of the program itself: the version line, and the
// product web site's pages opened with the desktop's default handler.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class AppInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "v0.1.0 (abc1234)", or "v0.1.0" without a build number.
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString appName READ appName CONSTANT)

public:
    using QObject::QObject;
    static AppInfo *create(QQmlEngine *engine, QJSEngine *);

    static QString version();
    // The commit the program was built from; empty when it is not known.
    static QString buildNumber();
    static QString versionLine();
    static QString appName();

    // Opens a page of the product web site ("/support", "/terms", "/privacy-policy");
    // false when it could not be opened (nothing else happens then).
    Q_INVOKABLE static bool openSitePage(const QString &path);
};
