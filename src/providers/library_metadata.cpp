// How one audio file becomes a song: its tags (read here or, for large files, by the
// background worker), its duration from the host when the tags give none, the album
// name from its folder, its embedded picture, and the metadata cache that lets a scan
// skip the tags of files that did not change.

#include "providers/library_provider.h"

#include "models/json.h"
#include "models/song_fields.h"
#include "platform/channel/native_channel.h"
#include "platform/folders/tree_walker.h"
#include "platform/tags/tag_reader.h"
#include "providers/scan_rules.h"
#include "services/artwork_service.h"
#include "services/library_database.h"
#include "utilities/async.h"
#include "utilities/atomic_write.h"
#include "utilities/save_failure.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <cmath>

namespace {
constexpr std::chrono::milliseconds kCacheSaveDelay{2000};

// The artist under which a song's album is listed when the song comes from tags.
QString albumArtistFromTags(const Song &song, const TagRecord &tags)
{
    if (!tags.artists || tags.artists->isEmpty())
        return song.artistNames.value_or(kUnknown);
    const QString &first = tags.artists->first();
    return first.left(first.indexOf(QLatin1Char(',')) < 0 ? first.size() : first.indexOf(QLatin1Char(',')));
}

QString textBeforeComma(const QString &text)
{
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    return comma < 0 ? text : text.left(comma);
}
} // namespace

QString LibraryProvider::metadataCacheFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/metadata_cache.json");
}

// ---- Tags ----

QCoro::Task<TagRecord> LibraryProvider::_retrieveMetadata(QString path)
{
    const qint64 size = TreeWalker::fileSize(path);
    if (size > tag_reader::kWorkerThreshold)
    {
        auto reading = _metadataFromPath(path);
        co_return co_await std::move(reading);
    }
    co_return tag_reader::readTags(path);
}

QCoro::Task<TagRecord> LibraryProvider::_metadataFromPath(QString path)
{
    return tag_reader::readTagsInWorker(std::move(path));
}

QCoro::Task<qint64> LibraryProvider::_probeDurationMs(QString path)
{
    try {
        // Arguments are made before the wait, never as temporaries inside it.
        QVariantMap arguments;
        arguments.insert(QStringLiteral("path"), path);
        auto call = NativeChannel::i()->invokeMethod(HostMethod::audioDuration, arguments);
        const QVariant answer = co_await std::move(call);
        bool isNumber = false;
        const double seconds = answer.toDouble(&isNumber);
        const int type = answer.typeId();
        const bool numeric = type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
                             type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong;
        if (numeric && isNumber && std::isfinite(seconds) && seconds > 0)
            co_return qint64(std::llround(seconds * 1000.0));
    } catch (...) {
    }
    co_return 0;
}

std::optional<QString> LibraryProvider::_deriveAlbumNameFromPath(const QString &path,
                                                                 const std::optional<QString> &albumName)
{
    return scan_rules::deriveAlbumNameFromPath(path, albumName);
}

QCoro::Task<void> LibraryProvider::_registerEmbeddedAlbumArt(std::optional<QString> albumName, TagRecord tags)
{
    if (!tags.picture || tags.picture->isEmpty())
        co_return;
    const std::optional<QString> album = albumName ? albumName : tags.album;
    if (!album || album->isEmpty())
        co_return;
    const QString trackArtist =
        (tags.artists && !tags.artists->isEmpty()) ? textBeforeComma(tags.artists->first()).trimmed() : kUnknown;
    QString artist = tags.albumArtist ? tags.albumArtist->trimmed() : QString();
    if (artist.isEmpty())
        artist = trackArtist;
    if (artist.isEmpty())
        co_return;
    ArtworkService *artwork = ArtworkService::i();
    auto registering = artwork->registerEmbeddedAlbumArt(album->trimmed(), artist, *tags.picture);
    const std::optional<QString> path = co_await std::move(registering);
    // The album is listed, and its songs look their picture up, under the first track
    // artist: a file whose album artist differs (a compilation's "Various Artists")
    // must show its picture there too, or the views never find it.
    if (path && trackArtist != artist)
        artwork->shareEmbeddedAlbumArt(album->trimmed(), trackArtist, *path);
}

// ---- Songs ----

namespace {
Song songFromTags(const QString &path, const std::optional<QString> &albumName, qint64 durationMs,
                  const std::optional<QString> &genre, const TagRecord &tags)
{
    // The same mapping from tags as the metadata cache entry's, so the two agree.
    Song song;
    song_fields::copyFromCache(CachedMetadata::fromMetadata(path, 0, tags, albumName, genre), song);
    song.trackDuration = (tags.duration && *tags.duration >= 1) ? *tags.duration : durationMs;
    song.platform = kThisPlatform;
    return song;
}
} // namespace

void LibraryProvider::_appendScannedSong(const SongPtr &song, const QString &albumArtist)
{
    allSongList.append(song);
    filteredSongList()->append(song);
    if (song->albumName && !song->albumName->isEmpty())
        addToAlbumList(*song->albumName, albumArtist);
    if (song->artistNames) {
        // Every non-empty piece, untrimmed: later artists keep the space after the comma.
        for (const QString &piece : song->artistNames->split(QLatin1Char(','))) {
            if (!piece.isEmpty())
                addToArtistList(Artist{piece, std::nullopt, std::nullopt});
        }
    }
}

SongPtr LibraryProvider::_addSongFromMetadata(const std::optional<QString> &albumName, qint64 durationMs,
                                              const QString &path, const std::optional<QString> &genre,
                                              const TagRecord &tags)
{
    auto song = std::make_shared<Song>(songFromTags(path, albumName, durationMs, genre, tags));
    _appendScannedSong(song, albumArtistFromTags(*song, tags));
    return song;
}

SongPtr LibraryProvider::_updateSongFromMetadata(const SongPtr &old, const std::optional<QString> &albumName,
                                                 qint64 durationMs, const std::optional<QString> &genre,
                                                 const TagRecord &tags)
{
    Song song = songFromTags(old->path, albumName, durationMs, genre, tags);
    song.albumId = old->albumId;
    song.imageUrl = old->imageUrl;
    song.smallImageUrl = old->smallImageUrl;
    return std::make_shared<Song>(std::move(song));
}

SongPtr LibraryProvider::_addSongFromCached(const CachedMetadata &entry)
{
    auto song = std::make_shared<Song>();
    song_fields::copyFromCache(entry, *song);
    song->albumName = _deriveAlbumNameFromPath(entry.path, entry.albumName);
    song->platform = kThisPlatform;
    const QString albumArtist = (song->artistNames && !song->artistNames->isEmpty())
                                    ? textBeforeComma(*song->artistNames)
                                    : kUnknown;
    _appendScannedSong(song, albumArtist);
    return song;
}

// ---- The metadata cache file ----

QCoro::Task<void> LibraryProvider::_loadMetadataCache()
{
    consoleDiagnostic(QStringLiteral("metadata cache load start"));
    const QString path = metadataCacheFilePath();
    if (!QFileInfo::exists(path))
        co_return;
    // Reading, decoding and turning members into entries run on a worker; the entries
    // made before a faulty member are kept, as a load member by member would keep them.
    struct Decoded {
        bool isObject = false;
        QList<QString> keys;
        QList<CachedMetadata> values;
        QString error;
    };
    QFuture<Decoded> decoding = QtConcurrent::run([path] {
        Decoded decoded;
        try {
            const rapidjson::Document document = json::readFile(path);
            if (!document.IsObject())
                throw JsonReadError(QStringLiteral("the top level is ") + json::typeName(&document) +
                                    QStringLiteral(", not an object"));
            decoded.isObject = true;
            for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
                CachedMetadata entry = CachedMetadata::fromJson(it->value);
                decoded.keys.append(json::text(it->name));
                decoded.values.append(std::move(entry));
            }
        } catch (...) {
            decoded.error = halvera::describeException(std::current_exception());
        }
        return decoded;
    });
    co_await qCoro(decoding).waitForFinished();
    const Decoded decoded = decoding.result();
    if (decoded.isObject) {
        metadataCache.clear();
        for (qsizetype i = 0; i < decoded.keys.size(); ++i)
            metadataCache.insert(decoded.keys[i], decoded.values[i]);
    }
    if (!decoded.error.isNull()) {
        consoleDiagnostic(QStringLiteral("Failed to load metadata cache: ") + decoded.error);
        // What the file held is kept under a new name before a save replaces it.
        const QString aside = halvera::keepAside(path);
        if (aside.isEmpty()) {
            m_cacheSaveBlocked = true;
            consoleDiagnostic(QStringLiteral("The unreadable metadata cache could not be moved aside, so it is not "
                                             "replaced in this run"));
        } else {
            consoleDiagnostic(QStringLiteral("The unreadable metadata cache was kept as ") + aside);
        }
        co_return;
    }
    consoleDiagnostic(QStringLiteral("metadata cache load done entries=") + QString::number(metadataCache.size()));
}

QCoro::Task<void> LibraryProvider::_saveMetadataCache()
{
    if (m_cacheSaveBlocked)
        co_return;
    ++cacheSavesRunning;
    try {
        // The entries are copied (the lists share their data) and encoded on a worker
        // thread, one save after another, so a large cache does not hold up the views.
        static QThreadPool *encoder = [] {
            auto *pool = new QThreadPool();
            pool->setMaxThreadCount(1);
            return pool;
        }();
        QFuture<QByteArray> encoding =
            QtConcurrent::run(encoder, [keys = metadataCache.keys(), values = metadataCache.values()] {
                rapidjson::Document document(rapidjson::kObjectType);
                auto &allocator = document.GetAllocator();
                for (qsizetype i = 0; i < keys.size(); ++i)
                    document.AddMember(json::textValue(keys[i], allocator), values[i].toJson(allocator), allocator);
                return json::serialize(document);
            });
        co_await qCoro(encoding).waitForFinished();
        const QByteArray text = encoding.result();
        const QString path = metadataCacheFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        auto writing = _atomicWrite(path, text);
        co_await std::move(writing);
        halvera::SaveFailures::succeeded(path);
    } catch (...) {
        if (halvera::SaveFailures::shouldReport(metadataCacheFilePath()))
            consoleDiagnostic(QStringLiteral("Failed to save metadata cache: ") +
                              halvera::describeException(std::current_exception()));
    }
    --cacheSavesRunning;
}

void LibraryProvider::_scheduleCacheSave()
{
    if (!cacheSaveTimer) {
        cacheSaveTimer = new QTimer(this);
        cacheSaveTimer->setSingleShot(true);
        cacheSaveTimer->setInterval(kCacheSaveDelay);
        connect(cacheSaveTimer, &QTimer::timeout, this, [this] { halvera::spawn(_saveMetadataCache()); });
    }
    cacheSaveTimer->start();
}

void LibraryProvider::_pruneCache(const QSet<QString> &found)
{
    if (found.isEmpty())
        return;
    metadataCache.retainOnly(found);
}
