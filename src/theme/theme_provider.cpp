/*
 * Reads the dark setting once at construction and keeps it, but asks the preferences for the list
 * setting each time.
 */
#include "theme/theme_provider.h"

#include "preferences/preferences.h"

#include <QPointer>

namespace {
// Becomes null by itself when the provider is destroyed, so current() never returns a dangling
// pointer.
QPointer<ThemeProvider> g_current;
}

ThemeProvider::ThemeProvider(QObject *parent) : QObject(parent), m_isDark(Preferences::isDarkMode())
{
    g_current = this;
}

ThemeProvider *ThemeProvider::current()
{
    return g_current.data();
}

bool ThemeProvider::isListView() const
{
    return Preferences::isListView();
}

void ThemeProvider::setDarkMode(bool isDark)
{
    Preferences::setIsDarkMode(isDark);
    m_isDark = isDark;
    emit changed();
}

void ThemeProvider::setListView(bool isList)
{
    Preferences::setIsListView(isList);
    emit changed();
}
