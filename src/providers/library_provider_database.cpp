// Moving songs between the library's lists and the track database.

#include "providers/library_provider.h"

#include "services/library_database.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

QCoro::Task<void> LibraryProvider::_loadLibraryFromDatabaseOrLegacy()
{
    const int count = co_await database->countTracks();
    if (count < 1) {
        if (co_await readLibraryFile())
            co_await _saveLibraryToDatabaseFromMemory();
    } else {
        co_await _loadLibraryFromDatabase();
    }
}

QCoro::Task<void> LibraryProvider::_loadLibraryFromDatabase()
{
    const QList<DbTrack> tracks = co_await database->loadAllTracks();
    SongList &filtered = *filteredSongList();
    allSongList.clear();
    filtered.clear();
    metadataCache.clear();
    metadataCache.reserve(tracks.size());
    allSongList.reserve(tracks.size());
    filtered.reserve(tracks.size());
    for (const DbTrack &track : tracks) {
        const Song &song = *track.song;
        allSongList.append(track.song);
        filtered.append(track.song);
        CachedMetadata entry;
        entry.path = song.path;
        entry.mtimeMs = track.mtimeMs;
        entry.trackName = song.trackName;
        entry.artistNames = song.artistNames;
        entry.albumName = song.albumName;
        entry.trackDuration = song.trackDuration;
        entry.genre = song.genre;
        metadataCache.insert(song.path, std::move(entry));
    }
    _songsChanged();
    _rebuildDerivedLists();
    filterAlbumsByGenre();
}

QCoro::Task<void> LibraryProvider::_saveLibraryToDatabaseFromMemory()
{
    if (allSongList.isEmpty())
        co_return;
    // One file status per song, taken off the UI thread; a file that cannot be
    // queried gets 0 and 0.
    auto statusing = QtConcurrent::run([songs = allSongList] {
        QList<DbTrack> result;
        result.reserve(songs.size());
        for (const SongPtr &song : songs) {
            const QFileInfo info(song->path);
            DbTrack track;
            track.song = song;
            if (info.exists()) {
                track.mtimeMs = info.lastModified().toMSecsSinceEpoch();
                track.size = info.size();
            }
            result.append(std::move(track));
        }
        return result;
    });
    QList<DbTrack> tracks = co_await statusing;
    auto writing = database->upsertTracks(std::move(tracks));
    co_await writing;
}

void LibraryProvider::_scheduleDbUpsert(const QString &path, qint64 mtimeMs, qint64 size)
{
    SongPtr song = _songForPath(path);
    if (!song)
        return;
    pendingTrackWrites.append(DbTrack{std::move(song), mtimeMs, size});
    trackWriteTimer->start(); // restarts when already running
}

QCoro::Task<void> LibraryProvider::_flushDbUpserts()
{
    if (pendingTrackWrites.isEmpty())
        co_return;
    QList<DbTrack> batch = std::exchange(pendingTrackWrites, {});
    auto writing = database->upsertTracks(std::move(batch));
    co_await writing;
}
