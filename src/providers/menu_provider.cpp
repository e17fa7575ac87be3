/*
 * Stores the selected section's name and signals every call that sets it, even with the same name.
 */
#include "providers/menu_provider.h"

#include <QPointer>

namespace {
// Becomes null when that provider is destroyed, so current() never returns a dangling pointer.
QPointer<MenuProvider> g_current;
}

MenuProvider::MenuProvider(QObject *parent) : QObject(parent)
{
    g_current = this;
}

MenuProvider *MenuProvider::current()
{
    return g_current.data();
}

QStringList MenuProvider::sections()
{
    return {kPlayingQueue, kArtists, kAlbums, kSongs, kPlaylists};
}

void MenuProvider::setSelectedItem(const QString &name)
{
    m_selectedItem = name;
    emit changed();
}

void MenuProvider::resetState()
{
    setSelectedItem(kPlayingQueue);
}
