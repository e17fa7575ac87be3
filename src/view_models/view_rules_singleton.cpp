/*
 * Gives QML one object per engine whose calls pass straight to the free functions in view_rules,
 * so C++ and QML get the same answers; it keeps no state, and the engine given to create becomes
 * its parent.
 */
#include "view_models/view_rules_singleton.h"

#include "view_models/view_rules.h"

#include <QQmlEngine>

ViewRulesSingleton *ViewRulesSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return new ViewRulesSingleton(engine);
}

QUrl ViewRulesSingleton::artworkSource(const QString &artwork) const
{
    return view_rules::chooseArtwork(artwork).url;
}

bool ViewRulesSingleton::isAtListEnd(double maxScrollOffset, double scrollOffset) const
{
    return view_rules::isAtListEnd(maxScrollOffset, scrollOffset);
}

QString ViewRulesSingleton::asWritten(const QString &text) const
{
    return view_rules::asWritten(text);
}

QString ViewRulesSingleton::footerText(bool listEmpty, bool atEnd) const
{
    return view_rules::footerText(listEmpty, atEnd);
}
