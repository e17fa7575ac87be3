/*
 * Feeds raw fuzzer bytes to the library's JSON readers, preferences loader, tag reader, audio
 * decoder and database loader. Each target turns the bytes into the form its reader takes, runs
 * it, discards the results and returns 0, so only a crash, a sanitizer report, a hang or an
 * escaping exception counts as a finding. setUp has to run first: it creates the application
 * object and the temporary home that file-based input is written to. Apart from the decoder, the
 * targets run inside guarded, which treats a standard exception as a normal rejection.
 */
#include "fuzz_targets.h"

#include "models/album.h"
#include "models/artist.h"
#include "models/cached_metadata.h"
#include "models/json.h"
#include "models/playlist.h"
#include "models/song.h"
#include "platform/audio/audio_decoder.h"
#include "platform/tags/tag_reader.h"
#include "preferences/preferences.h"
#include "services/artwork_map.h"
#include "services/library_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <vector>

namespace fuzz_targets {
namespace {

// Created once by setUp and never deleted here, so the directory stays usable for the whole
// process. Null means setUp has not run.
QTemporaryDir *g_home = nullptr;

// The order matters: audioInput indexes this by the first input byte, so adding, removing or
// moving an entry changes what saved corpus inputs mean.
const char *const kExtensions[] = {"mp3", "m4a", "aac", "flac", "ogg", "oga", "ogx", "opus", "wav", "aiff", "wma"};

QString writeInput(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = g_home->filePath(name);
    QFile file(path);
    // Truncating keeps the tail of a longer earlier input out of a shorter one, since the same
    // name is reused. The path is returned even if the open fails.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

// An audio file held in memory: the first byte picks the extension, the rest is the file.
struct AudioInput {
    QByteArray bytes;
    QString extension;
};

AudioInput audioInput(const uint8_t *data, size_t size)
{
    // An empty input has no selector byte to read, so it becomes an empty mp3.
    if (size == 0)
        return {QByteArray(), QStringLiteral("mp3")};
    // With 11 extensions, a first byte of 14 gives 14 % 11 = 3, which is flac. A one-byte input
    // gives an empty file with the chosen extension.
    return {QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)),
            QLatin1String(kExtensions[data[0] % std::size(kExtensions)])};
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Runs a reader; the diagnostics it throws are answers, not findings.
template <typename Read>
int guarded(Read read)
{
    try {
        read();
    } catch (const std::exception &) {
    }
    return 0;
}

} // namespace

void setUp()
{
    if (g_home)
        return;
    // QCoreApplication keeps references to argc and argv, so they have to outlive this call.
    static int argc = 1;
    static char name[] = "halvera-fuzz";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    g_home = new QTemporaryDir();
    // Points the standard locations into the temporary directory, so code that looks them up does
    // not touch the real user's data or settings.
    qputenv("XDG_DATA_HOME", QFile::encodeName(g_home->filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_home->filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(g_home->path()));
    QDir().mkpath(g_home->filePath(QStringLiteral("data")));
}

int snapshot(const uint8_t *data, size_t size)
{
    // The legacy snapshot's reading as the library does it: an object with the song,
    // artist, genre and album arrays, each element read by its record's reader.
    return guarded([&] {
        const rapidjson::Document document = json::parse(bytes(data, size));
        json::requireObject(document, "snapshot");
        for (const char *key : {"allSongList", "artistList", "genres", "albums"}) {
            const json::Value *array = json::member(document, key);
            // One missing array rejects the whole input, but arrays earlier in the key list have
            // already been read by then.
            if (!array || !array->IsArray())
                throw JsonReadError(QStringLiteral("no array"));
            for (const json::Value &element : array->GetArray()) {
                // The keys are told apart by their first letters: "all" is allSongList, "ar" is
                // artistList, "g" is genres, and what remains is albums. A new key needs its own
                // test here, or it falls through to the album reader.
                if (key[0] == 'a' && key[1] == 'l' && key[2] == 'l')
                    (void)Song::fromJson(element);
                else if (key[0] == 'a' && key[1] == 'r')
                    (void)Artist::fromJson(element);
                else if (key[0] == 'g')
                    (void)json::text(element);
                else
                    (void)Album::fromJson(element);
            }
        }
    });
}

int playlists(const uint8_t *data, size_t size)
{
    return guarded([&] {
        const rapidjson::Document document = json::parse(bytes(data, size));
        if (!document.IsArray())
            return;
        for (const json::Value &element : document.GetArray()) {
            const PlaylistPtr playlist = Playlist::fromJson(element);
            // Owns the allocator behind the value toJson builds, so it must live until serialize
            // has finished.
            rapidjson::Document out;
            (void)json::serialize(playlist->toJson(out.GetAllocator()));
        }
    });
}

int metadataCache(const uint8_t *data, size_t size)
{
    return guarded([&] {
        const rapidjson::Document document = json::parse(bytes(data, size));
        if (!document.IsObject())
            return;
        MetadataCache cache;
        // RapidJSON keeps repeated member names, so a duplicate key reaches insert once per
        // occurrence.
        for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it)
            cache.insert(json::text(it->name), CachedMetadata::fromJson(it->value));
    });
}

int artworkMap(const uint8_t *data, size_t size)
{
    return guarded([&] {
        ArtworkMap map = ArtworkMap::fromJson(bytes(data, size));
        // Trimming comes before toJson, so the writer also sees a map that has been through
        // removal.
        map.removeOldest(2000);
        (void)map.toJson();
    });
}

int preferences(const uint8_t *data, size_t size)
{
    return guarded([&] {
        // Loading comes first so that the getters below have this input's values to parse or
        // convert.
        Preferences::loadFromFile(writeInput(QStringLiteral("preferences.conf"), data, size));
        (void)Preferences::appOpenCount();
        (void)Preferences::frequencyIndex();
        (void)Preferences::lastAppFrequency();
        (void)Preferences::playMode();
        (void)Preferences::lastSongPath();
        (void)Preferences::lastSongTime();
        (void)Preferences::isDarkMode();
        (void)Preferences::isListView();
        (void)Preferences::folderPaths();
        (void)Preferences::bookmarks();
        (void)Preferences::lastScanFolderHash();
        (void)Preferences::lastScanFolderCount();
        (void)Preferences::lastScanFileCount();
        (void)Preferences::scanMsPerFile();
        (void)Preferences::onboardingCompleted();
        (void)Preferences::lastOnboardingError();
    });
}

int tags(const uint8_t *data, size_t size)
{
    return guarded([&] {
        const AudioInput input = audioInput(data, size);
        (void)tag_reader::readTagsFromMemory(input.bytes, input.extension);
    });
}

int decoder(const uint8_t *data, size_t size)
{
    // Runs outside guarded: a rejected file is reported by openMemory returning false, and an
    // exception thrown here would reach libFuzzer as a finding.
    const AudioInput input = audioInput(data, size);
    AudioDecoder decoder;
    QString error;
    AudioFormat format;
    format.sampleRate = 44100;
    format.channels = 2;
    if (!decoder.openMemory(input.bytes, QStringLiteral("input.") + input.extension, format, &error))
        return 0;
    // To the end, as the host plays it. A cap of a minute keeps one input from running
    // for long: the loop past it is the same, and an input of 1 MB can state hours.
    std::vector<float> buffer(4096 * 2);
    int64_t frames = 0;
    // The limit is 2,646,000 frames, reached after 646 full reads. It is checked before a read, so
    // the last one may run past it.
    while (frames < 44100 * 60) {
        const int got = decoder.read(buffer.data(), 4096);
        if (got <= 0)
            break;
        frames += got;
    }
    return 0;
}

int database(const uint8_t *data, size_t size)
{
    // The bytes as the database file, opened from memory: the reading, the shape checks
    // and the migration of an older file run as on a file, without touching the disk.
    return guarded([&] {
        const std::unique_ptr<LibraryDatabase> db = LibraryDatabase::fromImage(bytes(data, size));
        (void)QCoro::waitFor(db->countTracks());
        (void)QCoro::waitFor(db->loadAllTracks());
    });
}

} // namespace fuzz_targets
