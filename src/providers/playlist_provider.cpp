/*
 * Keeps the playlists in memory as shared pointers and writes the whole list to disk after an
 * edit. Creating the single instance starts an asynchronous load, which also makes sure a
 * favourites playlist exists. The editing methods change the list at once and then start a save in
 * the background, without waiting for it. While the load runs, a save only leaves a note behind,
 * and the end of the load starts it. A file that failed to load is moved aside before it is
 * replaced.
 */
#include "providers/playlist_provider.h"

#include "providers/library_json_file.h"
#include "providers/library_provider.h"
#include "services/library_database.h"
#include "utilities/async.h"
#include "utilities/save_failure.h"
#include "utilities/atomic_write.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {
// Returns a reference to the pointer itself, so that i() and _resetForTests() can both assign to
// it.
PlaylistProvider *&instance()
{
    static PlaylistProvider *store = nullptr;
    return store;
}

qsizetype indexOfPath(const SongList &songs, const QString &path)
{
    for (qsizetype i = 0; i < songs.size(); ++i) {
        if (songs[i]->path == path)
            return i;
    }
    return -1;
}
} // namespace

PlaylistProvider *PlaylistProvider::i()
{
    if (!instance())
        instance() = new PlaylistProvider();
    return instance();
}

void PlaylistProvider::_resetForTests()
{
    delete instance();
    instance() = nullptr;
}

PlaylistProvider::PlaylistProvider()
{
    // The load is not awaited, so callers can reach the store before the file's playlists are in
    // it.
    halvera::spawn(loadPlaylists());
}

QCoro::Task<QString> PlaylistProvider::getPlaylistsPath()
{
    co_return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + kFileName;
}

QCoro::Task<void> PlaylistProvider::loadPlaylists()
{
    isLoading = true;
    try {
        if (!playlistsPath)
            playlistsPath = co_await getPlaylistsPath();
        const QString path = *playlistsPath;
        if (QFileInfo::exists(path)) {
            try {
                const auto document = co_await readJsonFileInBackground(path);
                if (!document->IsArray())
                    throw JsonReadError(
                        QStringLiteral("the file must hold an array, found %1").arg(json::typeName(document.get())));
                // Elements are gathered in a separate list first: if one of them throws, none of
                // the file's playlists enter the store.
                QList<PlaylistPtr> loaded;
                for (const json::Value &element : document->GetArray())
                    loaded.append(Playlist::fromJson(element));
                // Appending instead of assigning keeps playlists that were added while the file
                // was being read.
                playlists.append(loaded);
            } catch (...) {
                // Set only when an existing file fails to load. A missing file has nothing to
                // preserve.
                m_keepAsideBeforeSave = true;
                throw;
            }
        } else {
            consoleDiagnostic(QStringLiteral("No playlists file found at ") + path);
        }
    } catch (...) {
        consoleDiagnostic(QStringLiteral("Failed to load playlists: ") +
                          halvera::describeException(std::current_exception()));
    }

    // This also runs after a failed load, so favourites work even when the file could not be read.
    const auto favorites = std::find_if(playlists.begin(), playlists.end(),
                                        [](const PlaylistPtr &p) { return p->name == kFavoritesName; });
    if (favorites == playlists.end()) {
        favoritesPlaylist = Playlist::create(kFavoritesName, PlaylistType::playlist);
        playlists.append(favoritesPlaylist);
        isLoading = false;
    } else {
        favoritesPlaylist = *favorites;
        // The erase comes first because prepending may invalidate the iterator. The playlist stays
        // alive through favoritesPlaylist.
        playlists.erase(favorites);
        playlists.prepend(favoritesPlaylist);
        isLoading = false;
        emit changed();
    }
    // isLoading must be false by now, or savePlaylists() would only postpone itself again. Several
    // requests made during the load end up as one save.
    if (std::exchange(m_saveAfterLoad, false))
        _startSave();
}

QByteArray PlaylistProvider::_encodePlaylists() const
{
    rapidjson::Document document(rapidjson::kArrayType);
    auto &a = document.GetAllocator();
    for (const PlaylistPtr &playlist : playlists)
        document.PushBack(playlist->toJson(a), a);
    return json::serialize(document);
}

// The returned value keeps its memory in the given allocator, which must therefore outlive it.
json::Value PlaylistProvider::toJson(json::Allocator &a) const
{
    json::Value array(rapidjson::kArrayType);
    for (const PlaylistPtr &playlist : playlists)
        array.PushBack(playlist->toJson(a), a);
    json::Value o(rapidjson::kObjectType);
    o.AddMember("playlists", array, a);
    return o;
}

QCoro::Task<void> PlaylistProvider::savePlaylists()
{
    // A postponed save returns before the counter is raised, so _isSaving() does not report it.
    if (isLoading) {
        m_saveAfterLoad = true;
        co_return;
    }
    // A counter, not a flag: a second save can start while an earlier one is suspended at a
    // co_await.
    ++m_savesRunning;
    try {
        // Encoding happens before the first co_await, so edits made during the save cannot slip
        // into this text. They are written by the saves they start themselves.
        const QByteArray text = _encodePlaylists(); // the state at the start of the save
        if (!playlistsPath)
            playlistsPath = co_await getPlaylistsPath();
        const QString path = *playlistsPath;
        if (m_keepAsideBeforeSave) {
            // exists() follows links and is false for a link whose target is gone, so links are
            // tested separately.
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
                const QString aside = halvera::keepAside(path);
                if (aside.isEmpty())
                    throw std::runtime_error(
                        QStringLiteral("the unreadable %1 could not be moved aside, so it was not replaced")
                            .arg(path)
                            .toStdString());
                consoleDiagnostic(QStringLiteral("The unreadable playlists file was kept as ") + aside);
            }
            // Reached only when nothing is left in the way. If moving the file aside fails, the
            // exception skips this line and the next save tries again.
            m_keepAsideBeforeSave = false;
        }
        // Writes run one after another on one writer thread, in the order started,
        // so the file always holds one whole save and the last one wins.
        co_await LibraryProvider::_atomicWrite(path, text);
        halvera::SaveFailures::succeeded(kFileName);
    } catch (...) {
        if (halvera::SaveFailures::shouldReport(kFileName))
            consoleDiagnostic(QStringLiteral("Failed to save playlists: ") +
                              halvera::describeException(std::current_exception()));
    }
    // The catch above swallows failures, so the count goes down after a failed save as well.
    --m_savesRunning;
}

void PlaylistProvider::_startSave()
{
    halvera::spawn(savePlaylists());
}

// Compares and stores the trimmed name, so " Road " is refused when "Road" exists. The comparison
// is case-sensitive.
bool PlaylistProvider::newPlaylist(const QString &name)
{
    const QString trimmed = name.trimmed();
    for (const PlaylistPtr &playlist : playlists) {
        if (playlist->name == trimmed)
            return false;
    }
    playlists.append(Playlist::create(trimmed, PlaylistType::playlist));
    emit changed();
    _startSave();
    return true;
}

// A playlist that is not in the list changes nothing there, yet a save and a notification still
// follow.
void PlaylistProvider::removePlaylist(const PlaylistPtr &playlist)
{
    playlists.removeOne(playlist);
    if (playlist && playlist == favoritesPlaylist) {
        // Likes go on working: a new, empty favourites playlist takes the removed one's
        // role, at the end of the list as a start without one would put it, so a like
        // is saved instead of landing in a playlist the file no longer holds.
        favoritesPlaylist = Playlist::create(kFavoritesName, PlaylistType::playlist);
        playlists.append(favoritesPlaylist);
    }
    _startSave();
    emit changed();
}

// Uses the first playlist whose name matches exactly, without trimming. A song whose path is
// already in it is not added twice, and no save starts. The song must not be null.
void PlaylistProvider::addSongtoPlaylist(const QString &playlistName, const SongPtr &song)
{
    const auto it = std::find_if(playlists.begin(), playlists.end(),
                                 [&](const PlaylistPtr &p) { return p->name == playlistName; });
    if (it == playlists.end())
        return; // no playlist of that name: nothing to add to
    SongList &songs = *(*it)->songList;
    if (indexOfPath(songs, song->path) >= 0)
        return;
    songs.append(song);
    _startSave();
}

// Matches by path, so a different song object with the same path also works. Both pointers must be
// set.
void PlaylistProvider::removeSongFromPlaylist(const SongPtr &song, const PlaylistPtr &playlist)
{
    SongList &songs = *playlist->songList;
    const qsizetype at = indexOfPath(songs, song->path);
    if (at >= 0)
        songs.removeAt(at);
    _startSave();
    emit changed();
}

void PlaylistProvider::moveSong(int oldIndex, int newIndex)
{
    if (!selectedPlaylist)
        return;
    SongList &songs = *selectedPlaylist->songList;
    // A drag reports positions before the removal; anything outside them is ignored.
    if (oldIndex < 0 || oldIndex >= songs.size() || newIndex < 0 || newIndex > songs.size())
        return;
    SongPtr song = songs.takeAt(oldIndex);
    // Taking the song out shifts later positions down by one. With A B C D, moving 0 to 3 inserts
    // at 2 and gives B C A D, while moving 3 to 1 inserts at 1 and gives A D B C. A newIndex equal
    // to the old size puts the song last.
    songs.insert(oldIndex < newIndex ? newIndex - 1 : newIndex, std::move(song));
    _startSave();
    emit changed();
}

// Adds the song at the end of favourites, or removes it if its path is there. Nothing happens
// before the favourites playlist is set.
void PlaylistProvider::toggleLike(const SongPtr &song)
{
    if (!favoritesPlaylist)
        return;
    SongList &songs = *favoritesPlaylist->songList;
    const qsizetype at = indexOfPath(songs, song->path);
    if (at >= 0)
        songs.removeAt(at);
    else
        songs.append(song);
    _startSave();
    emit changed();
}

// Answers false during a load, whatever the list holds at that moment.
bool PlaylistProvider::favoritesInclude(const SongPtr &song) const
{
    return !isLoading && favoritesPlaylist && indexOfPath(*favoritesPlaylist->songList, song->path) >= 0;
}

void PlaylistProvider::showPlaylist(const PlaylistPtr &playlist)
{
    selectedPlaylist = playlist;
    isShowingPlaylist = true;
    emit changed();
}

// selectedPlaylist is left set, so moveSong() still acts on it after hiding.
void PlaylistProvider::hidePlaylist()
{
    isShowingPlaylist = false;
    emit changed();
}
