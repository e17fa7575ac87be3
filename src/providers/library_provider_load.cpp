// Start-up load, legacy snapshot import and file replacement.

#include "providers/library_provider.h"

#include "interfaces/player_provider.h"
#include "providers/library_json_file.h"
#include "services/library_database.h"
#include "utilities/async.h"
#include "utilities/atomic_write.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace {
QString describe(std::exception_ptr error)
{
    return halvera::describeException(std::move(error));
}

} // namespace

// Runs the start-up in a fixed order: open the database, load, sort, then publish the count. An
// exception at any step skips the rest, yet the songs already loaded stay in memory.
QCoro::Task<void> LibraryProvider::loadLibrarySnapshot()
{
    try {
        co_await database->countTracks(); // opens the database
        co_await _loadLibraryFromDatabaseOrLegacy();
        if (!allSongList.isEmpty()) {
            co_await sortTrackNameAscending();
            sortArtists(ArtistsSorted::ascending);
        }
        filteredArtistList = artistList;
        halvera::spawn(getGenres());
        if (PlayerProvider *player = PlayerProvider::i())
            player->loadLastPlayedSong();
        // Set last, so a load that fails earlier leaves the previous count.
        songCountValue = int(allSongList.size());
    } catch (...) {
        // The library still opens with whatever was loaded; the line says why it is short.
        consoleDiagnostic(QStringLiteral("Library load failed: ") + describe(std::current_exception()));
    }
    // Reached after a failure as well; otherwise the library would never count as loaded.
    loaded = true;
    _notify();
}

// Returns true only when a snapshot was read completely, which is what makes the caller write the
// songs to the database. A missing or unreadable file gives false. A failed copy throws instead,
// since it lies outside the try block, and ends up in loadLibrarySnapshot.
QCoro::Task<bool> LibraryProvider::readLibraryFile()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString snapshotPath = dataDir + QLatin1Char('/') + kSnapshotFileName;
    // A snapshot already in the data folder wins; the one in the documents folder is copied only
    // when there is none.
    if (!QFileInfo::exists(snapshotPath)) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                                  QLatin1Char('/') + kSnapshotFileName;
        if (QFileInfo::exists(documents)) {
            // QFile::copy does not create folders, so the target folder has to exist first.
            QDir().mkpath(dataDir);
            if (!QFile::copy(documents, snapshotPath))
                throw std::runtime_error(
                    QStringLiteral("cannot copy %1 to %2").arg(documents, snapshotPath).toStdString());
        }
    }
    // Asked again because the copy above may just have created the file.
    if (!QFileInfo::exists(snapshotPath))
        co_return false;

    try {
        const auto document = co_await readJsonFileInBackground(snapshotPath);
        if (!document->IsObject())
            throw JsonReadError(
                QStringLiteral("the top level must be an object, found %1").arg(json::typeName(document.get())));
        fromJson(*document);
        // Has to follow fromJson, which brings in the songs it completes.
        _normalizeSongPlatforms();
        co_return true;
    } catch (...) {
        consoleDiagnostic(QStringLiteral("ERROR (readLibraryFile): ") + describe(std::current_exception()));
        co_return false;
    }
}

namespace {
// Rejects a missing key and a wrong type alike, so callers can use GetArray() directly, which
// RapidJSON allows only on arrays. The result refers into `map` and must not outlive it.
const json::Value &requireArray(const json::Value &map, const char *key)
{
    const json::Value *v = json::member(map, key);
    if (!v || !v->IsArray())
        throw JsonReadError(QStringLiteral("snapshot \"%1\" must be an array, found %2")
                                .arg(QLatin1String(key), json::typeName(v)));
    return *v;
}
} // namespace

// Takes the sections in order: songs, artists, genres, albums. A bad entry throws, and the
// sections before it stay in memory. Artists replace the current list, while songs, genres and
// albums are added to theirs.
void LibraryProvider::fromJson(const json::Value &map)
{
    json::requireObject(map, "snapshot");

    SongList songs;
    const json::Value &songArray = requireArray(map, "allSongList");
    songs.reserve(songArray.Size());
    // Songs are collected apart first, so one malformed entry leaves allSongList untouched.
    for (const json::Value &element : songArray.GetArray())
        songs.append(std::make_shared<Song>(Song::fromJson(element)));
    allSongList.append(songs);
    _songsChanged();

    QList<Artist> artists;
    for (const json::Value &element : requireArray(map, "artistList").GetArray())
        artists.append(Artist::fromJson(element));
    artistList = std::move(artists);

    for (const json::Value &element : requireArray(map, "genres").GetArray()) {
        if (!element.IsString())
            throw JsonReadError(QStringLiteral("snapshot genre must be a text, found %1").arg(json::typeName(&element)));
        genres.append(json::text(element));
    }

    for (const json::Value &element : requireArray(map, "albums").GetArray())
        albums.append(Album::fromJson(element));
}

// Writes the four arrays that fromJson requires, under the same names; a key changed here must
// change there too. The value's memory belongs to the allocator, so it is valid only as long as
// that is.
json::Value LibraryProvider::toJson(json::Allocator &a) const
{
    json::Value o(rapidjson::kObjectType);
    json::Value songs(rapidjson::kArrayType);
    for (const SongPtr &song : allSongList)
        songs.PushBack(song->toJson(a), a);
    // AddMember moves the array into the object and leaves `songs` null, so it cannot be filled
    // afterwards.
    o.AddMember("allSongList", songs, a);
    json::Value artists(rapidjson::kArrayType);
    for (const Artist &artist : artistList)
        artists.PushBack(artist.toJson(a), a);
    o.AddMember("artistList", artists, a);
    json::Value genreArray(rapidjson::kArrayType);
    for (const QString &genre : genres)
        genreArray.PushBack(json::textValue(genre, a), a);
    o.AddMember("genres", genreArray, a);
    json::Value albumArray(rapidjson::kArrayType);
    for (const Album &album : albums)
        albumArray.PushBack(album.toJson(a), a);
    o.AddMember("albums", albumArray, a);
    return o;
}

// Fills in the platform only where it is missing. The lists hold pointers, so a song found in both
// is completed on the first visit and skipped on the second.
void LibraryProvider::_normalizeSongPlatforms()
{
    for (SongList *list : {&allSongList, filteredSongList().get()}) {
        for (const SongPtr &song : *list) {
            if (!song->platform)
                song->platform = kThisPlatform;
        }
    }
}

QCoro::Task<void> LibraryProvider::_atomicWrite(QString file, QByteArray text)
{
    // The write and its flush to disk run off the UI thread, on one thread shared by
    // every file replacement: two writes of the same file run one after the other
    // and never share the temporary file.
    static QThreadPool *writer = [] {
        // Created on the first call and kept until the process ends.
        auto *pool = new QThreadPool();
        pool->setMaxThreadCount(1);
        return pool;
    }();
    // The job owns its copies of the path and the text. It reports failure as a message, and an
    // empty result means success.
    auto writing = QtConcurrent::run(writer, [file, text]() -> std::optional<QString> {
        QString why;
        if (halvera::atomicWrite(file, text, &why))
            return std::nullopt;
        return why;
    });
    const std::optional<QString> error = co_await writing;
    // Turned into an exception only here, so it reaches whoever awaits the write.
    if (error)
        throw std::runtime_error(error->toStdString());
}
