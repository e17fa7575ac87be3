/*
 * Keeps a snapshot of the library's state for QML and passes the menus' choices on to the library.
 * Each notification re-reads all the mirrored values and signals just those that differ. Filtering
 * and sorting are spawned as coroutines and write no member here; the snapshot changes only in
 * _sync().
 */
#include "view_models/library_view.h"

#include "providers/library_provider.h"
#include "utilities/async.h"

#include <QQmlEngine>

namespace {
// The text is shown, while the value is what comes back through sortSongs(). It must match a
// string tested in applySort(), because an unmatched one is silently ignored.
struct SortItem {
    const char *text;
    const char *value;
};
constexpr SortItem kSortItems[] = {
    {"Song title - ascending", "title-ascending"},
    {"Song title - descending", "title-descending"},
    {"Duration - ascending", "duration-ascending"},
    {"Duration - descending", "duration-descending"},
};
} // namespace

LibraryView::LibraryView(QObject *parent) : QObject(parent), m_library(LibraryProvider::i())
{
    connect(m_library, &LibraryProvider::changed, this, &LibraryView::_sync);
    _sync();
}

LibraryView *LibraryView::create(QQmlEngine *engine, QJSEngine *)
{
    return new LibraryView(engine);
}

void LibraryView::_sync()
{
    auto update = [this](auto &field, const auto &value, void (LibraryView::*signal)()) {
        if (field != value) {
            field = value;
            emit(this->*signal)();
        }
    };
    update(m_isLoaded, m_library->loaded, &LibraryView::isLoadedChanged);
    update(m_isBuilding, m_library->building, &LibraryView::isBuildingChanged);
    update(m_hasSongs, !m_library->allSongList.isEmpty(), &LibraryView::hasSongsChanged);
    update(m_genreFilterActive, LibraryProvider::genreFilterActive, &LibraryView::genreFilterActiveChanged);
    update(m_folderCount, int(m_library->folderPaths.size()), &LibraryView::folderCountChanged);
    // Compares without building a list. The first item is the fixed entry for all genres, so two
    // genres make three items, and each genre is matched with the item one place further on. The
    // size test has to come first: it keeps std::equal() inside the items, and it makes the first
    // run fill the empty list even when there are no genres.
    if (m_genreItems.size() != m_library->genres.size() + 1 ||
        !std::equal(m_library->genres.cbegin(), m_library->genres.cend(), m_genreItems.cbegin() + 1)) {
        m_genreItems = QStringList{LibraryProvider::kAllGenres} + m_library->genres;
        emit genreItemsChanged();
    }
}

QVariantList LibraryView::sortItems()
{
    QVariantList items;
    for (const SortItem &item : kSortItems)
        items.append(QVariantMap{{QStringLiteral("text"), QString::fromLatin1(item.text)},
                                 {QStringLiteral("value"), QString::fromLatin1(item.value)}});
    return items;
}

void LibraryView::filterByGenre(const QString &genre)
{
    halvera::spawn(m_library->filterByGenre(genre));
}

void LibraryView::sortSongs(const QString &value)
{
    halvera::spawn(applySort(m_library, value));
}

// The value is taken by copy, because the coroutine can be suspended after the caller's string is
// gone.
QCoro::Task<void> LibraryView::applySort(LibraryProvider *library, QString value)
{
    if (value == QLatin1String("title-ascending")) {
        // The artists follow the direction of the songs, and here they are sorted only after the
        // awaited song sort has finished.
        co_await library->sortTrackNameAscending();
        library->sortArtists(ArtistsSorted::ascending);
    } else if (value == QLatin1String("title-descending")) {
        library->sortTrackNameDescending();
        library->sortArtists(ArtistsSorted::descending);
    } else if (value == QLatin1String("duration-ascending")) {
        // Neither duration sort touches the order of the artists.
        library->sortDurationAscending();
    } else if (value == QLatin1String("duration-descending")) {
        library->sortDurationDescending();
    }
}
