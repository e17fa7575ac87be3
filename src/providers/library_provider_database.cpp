// Moving songs between the library's lists and the track database.

#include "providers/library_provider.h"

#include "models/song_fields.h"

#include "providers/derived_lists.h"
#include "services/library_database.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

QCoro::Task<void> LibraryProvider::_loadLibraryFromDatabaseOrLegacy()
{
    const int count = co_await database->countTracks();
    if (count < 1) {
        if (co_await readLibraryFile())
            co_await _saveLibraryToDatabaseFromMemory();
    } else {
        co_await _loadLibraryFromDatabase(count);
    }
}

namespace {
// A count from the database is a hint for reserving room, not trusted beyond this.
constexpr int kMaxReservedSongs = 2'000'000;

// What the load makes of the rows: the songs in table order, their metadata cache
// entries and the derived lists. Fed chunk by chunk, in table order, on one worker
// thread while the database thread reads on, so the two halves of the work overlap.
struct LoadAssembly {
    explicit LoadAssembly(qsizetype expected = 0)
    {
        // Room for every row at once: no list is regrown (and copied) on the way.
        songs.reserve(expected);
        cache.reserve(expected);
    }

    SongList songs;
    MetadataCache cache;
    derived_lists::Builder lists;
    bool failed = false;

    void add(const QList<DbTrack> &chunk)
    {
        if (failed)
            return;
        try {
            for (const DbTrack &track : chunk) {
                const Song &song = *track.song;
                songs.append(track.song);
                CachedMetadata entry;
                song_fields::copyToCache(song, entry);
                entry.mtimeMs = track.mtimeMs;
                cache.insert(song.path, std::move(entry));
                lists.add(song);
                // The title sort after the load needs every title key and head: worked out
                // here, before the song reaches the UI thread.
                song.titleKey();
            }
        } catch (const std::exception &) {
            failed = true; // out of memory: the load ends as if the table could not be read
        }
    }
};
} // namespace

QCoro::Task<void> LibraryProvider::_loadLibraryFromDatabase(int expectedCount)
{
    auto assembly = std::make_unique<LoadAssembly>(std::clamp(expectedCount, 0, kMaxReservedSongs));
    // One thread takes the chunks in the order they were read (a pool of one runs
    // its jobs first in, first out).
    QThreadPool worker;
    worker.setMaxThreadCount(1);
    LoadAssembly *target = assembly.get();
    QThreadPool *workerPool = &worker;
    // The database calls this on its thread until the read ends, which is before
    // `reading` completes: the two pointers outlive every call.
    auto reading = database->loadAllTracksInChunks([target, workerPool](QList<DbTrack> chunk) {
        workerPool->start([target, chunk = std::move(chunk)] { target->add(chunk); });
    });
    const bool complete = co_await reading;
    auto finishing = QtConcurrent::run(&worker, [target] {
        if (!target->failed)
            target->lists.finish();
    });
    co_await finishing;
    if (!complete || assembly->failed) {
        if (assembly->failed)
            consoleDiagnostic(QStringLiteral("LibraryDatabase: reading tracks failed: out of memory"));
        assembly = std::make_unique<LoadAssembly>(); // as for a table that cannot be read: nothing
    }

    allSongList = std::move(assembly->songs);
    metadataCache = std::move(assembly->cache);
    _songsChanged();
    _takeDerivedLists(std::move(assembly->lists));
    if (filteredSongList()->constData() == allSongList.constData())
        filteredAlbums = albums; // every song is listed, so is every album derived from them
    else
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
