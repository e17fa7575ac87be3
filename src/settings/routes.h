#pragma once

#include <QObject>
#include <QString>

// The route table: "/" shows the library screen, "/onboarding" the first-run flow.
// Until onboarding is completed, "/" redirects to "/onboarding".
class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
public:
    explicit Router(QObject *parent = nullptr) : QObject(parent) {}

    QString location() const { return m_location; }

    // Goes to `path`, applying the route's redirect; unknown paths are refused.
    Q_INVOKABLE bool go(const QString &path);

    // Where a request for `path` lands (the redirect rule alone).
    static QString resolve(const QString &path);

signals:
    void locationChanged(const QString &location);

private:
    QString m_location;
};

class Routes {
public:
    static inline const QString root = QStringLiteral("/");
    static inline const QString onboarding = QStringLiteral("/onboarding");

    // Builds the route table once and goes to the start location "/".
    static void init();
    static Router *router();
};
