/*
 * Hands the build's version strings, the program name and the site pages to QML; settings_rules
 * forms the version line and the page addresses.
 */
#include "view_models/app_info.h"

#include "build_number.h"
#include "utilities/constants.h"
#include "view_models/settings_rules.h"

#include <QDesktopServices>
#include <QQmlEngine>
#include <QUrl>

AppInfo *AppInfo::create(QQmlEngine *engine, QJSEngine *)
{
    // With the engine as parent, the object does not outlive it.
    return new AppInfo(engine);
}

QString AppInfo::version()
{
    return QStringLiteral(HALVERA_VERSION);
}

QString AppInfo::buildNumber()
{
    return QStringLiteral(HALVERA_BUILD_NUMBER);
}

QString AppInfo::versionLine()
{
    return settings_rules::versionLine(version(), buildNumber());
}

QString AppInfo::appName()
{
    return Constants::appName;
}

bool AppInfo::openSitePage(const QString &path)
{
    return QDesktopServices::openUrl(QUrl(settings_rules::sitePage(path)));
}
