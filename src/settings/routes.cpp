/*
 * Decides which screen a requested path leads to and signals only when the location really
 * changes.
 */
#include "settings/routes.h"

#include "preferences/preferences.h"

namespace {
Router *g_router = nullptr;
}

QString Router::resolve(const QString &path)
{
    if (path == Routes::root) {
        // Read on each request, so going to "/" again once onboarding is completed reaches the
        // library with the same router.
        if (!Preferences::onboardingCompleted())
            return Routes::onboarding;
        return Routes::root;
    }
    if (path == Routes::onboarding)
        return Routes::onboarding;
    return QString();
}

bool Router::go(const QString &path)
{
    const QString target = resolve(path);
    if (target.isEmpty())
        return false;
    if (target != m_location) {
        m_location = target;
        emit locationChanged(m_location);
    }
    return true;
}

void Routes::init()
{
    if (g_router)
        return;
    g_router = new Router();
    g_router->go(root);
}

Router *Routes::router()
{
    return g_router;
}
