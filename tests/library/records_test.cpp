// The records' JSON forms: what reads, what fails, and the key order written.

#include "models/album.h"
#include "models/artist.h"
#include "models/cached_metadata.h"
#include "models/playlist.h"
#include "models/song.h"

#include <gtest/gtest.h>

namespace {

// Written without spaces and with the keys in the order toJson uses, so a round trip can be
// checked by comparing text.
const char *const kFullSong =
    R"({"trackName":"T","artistNames":"A, B","albumName":"Al","albumId":7,"trackNumber":3,"trackDuration":1500,)"
    R"("path":"/m/t.mp3","genre":"Rock","imageUrl":"img","smallImageUrl":"small","platform":"macos"})";

Song readSong(const std::string &text)
{
    const auto doc = json::parse(QByteArray::fromStdString(text));
    return Song::fromJson(doc);
}

// Replaces one member of the full song's JSON text.
std::string songWith(const std::string &key, const std::string &value)
{
    rapidjson::Document doc = json::parse(kFullSong);
    // The value is parsed as JSON, so "\"12\"" becomes a text and 12.0 stays a floating-point
    // number. It is parsed into memory of its own and must be copied into the song's document. The
    // marker <absent> is not JSON, but then the member is removed and the parsed result is not
    // used.
    rapidjson::Document replacement;
    replacement.Parse(value.c_str());
    if (value == "<absent>")
        doc.RemoveMember(key.c_str());
    else
        doc[key.c_str()].CopyFrom(replacement, doc.GetAllocator());
    return json::serialize(doc).toStdString();
}

TEST(SongJson, RoundTripKeepsEveryFieldAndWritesKeysInFieldOrder)
{
    const Song song = readSong(kFullSong);
    rapidjson::Document doc;
    EXPECT_EQ(json::serialize(song.toJson(doc.GetAllocator())).toStdString(), kFullSong);

    // Fields that were not set are written as null and not left out, so a song's JSON has the same
    // eleven keys whatever is known about it.
    Song bare;
    bare.trackName = QStringLiteral("x");
    bare.path = QStringLiteral("/p");
    EXPECT_EQ(json::serialize(bare.toJson(doc.GetAllocator())).toStdString(),
              R"({"trackName":"x","artistNames":null,"albumName":null,"albumId":null,"trackNumber":null,)"
              R"("trackDuration":null,"path":"/p","genre":null,"imageUrl":null,"smallImageUrl":null,"platform":null})");
}

TEST(SongJson, FieldRules)
{
    struct Case {
        const char *key;
        const char *value;
        std::function<void(const Song &)> check;
    };
    // albumId is the lenient number: a fraction is cut off toward zero, so 12.0 gives 12 and -3.7
    // gives -3. An empty image text counts as no image, and a missing optional key reads the same
    // as null.
    const std::vector<Case> accepted = {
        {"albumId", "12.0", [](const Song &s) { EXPECT_EQ(s.albumId, 12); }},
        {"albumId", "-3.7", [](const Song &s) { EXPECT_EQ(s.albumId, -3); }},
        {"albumId", "null", [](const Song &s) { EXPECT_FALSE(s.albumId); }},
        {"imageUrl", "\"\"", [](const Song &s) { EXPECT_FALSE(s.imageUrl); }},
        {"smallImageUrl", "\"\"", [](const Song &s) { EXPECT_FALSE(s.smallImageUrl); }},
        {"artistNames", "<absent>", [](const Song &s) { EXPECT_FALSE(s.artistNames); }},
        {"platform", "<absent>", [](const Song &s) { EXPECT_FALSE(s.platform); }},
        {"trackDuration", "null", [](const Song &s) { EXPECT_FALSE(s.trackDuration); }},
    };
    for (const Case &c : accepted) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        c.check(readSong(songWith(c.key, c.value)));
    }

    // Title and path must be texts and present. trackNumber and trackDuration take whole numbers
    // only, so even 2.0 fails where albumId would take it. 1e300 and 18446744073709551615, which
    // is 2^64 - 1, do not fit a signed 64-bit integer and must fail instead of wrapping round.
    const std::vector<std::pair<const char *, const char *>> rejected = {
        {"trackName", "<absent>"}, {"trackName", "null"},     {"trackName", "5"},      {"path", "null"},
        {"albumId", "\"12\""},     {"albumId", "1e300"},      {"trackNumber", "1.5"},  {"trackDuration", "2.0"},
        {"genre", "17"},           {"imageUrl", "false"},     {"artistNames", "[]"},   {"trackNumber", "18446744073709551615"},
    };
    for (const auto &[key, value] : rejected) {
        SCOPED_TRACE(std::string(key) + "=" + value);
        EXPECT_THROW(readSong(songWith(key, value)), JsonReadError);
    }
    EXPECT_THROW(readSong("[1]"), JsonReadError);
}

TEST(AlbumArtistJson, ReadRulesAndKeyOrder)
{
    rapidjson::Document doc;
    auto &a = doc.GetAllocator();

    // The keys come in a different order from the one expected back, so the written order is shown
    // to be fixed and not carried over from the input.
    const Album album = Album::fromJson(json::parse(R"({"albumArt":"","artistNames":"B","albumName":"A","albumId":4})"));
    EXPECT_EQ(album.albumArt, QString()); // an empty album art stays an empty text
    EXPECT_EQ(json::serialize(album.toJson(a)), R"({"albumName":"A","artistNames":"B","albumArt":"","albumId":4})");
    // An album's albumId must be a whole number: 4.0 fails here, although a song's albumId accepts
    // that form.
    EXPECT_THROW(Album::fromJson(json::parse(R"({"albumName":"A","artistNames":"B","albumId":4.0})")), JsonReadError);
    EXPECT_THROW(Album::fromJson(json::parse(R"({"albumName":"A"})")), JsonReadError);

    const Artist artist = Artist::fromJson(json::parse(R"({"totalSongs":3,"imageUrl":"","name":"N"})"));
    // An artist's empty image becomes unset and is written as null, unlike the empty album art
    // above, which is kept.
    EXPECT_FALSE(artist.imageUrl);
    EXPECT_EQ(json::serialize(artist.toJson(a)), R"({"name":"N","imageUrl":null,"totalSongs":3})");
    EXPECT_THROW(Artist::fromJson(json::parse(R"({"name":null})")), JsonReadError);
    EXPECT_THROW(Artist::fromJson(json::parse(R"({"name":"N","totalSongs":"3"})")), JsonReadError);
}

TEST(CachedMetadataJson, ReadRulesAndKeyOrder)
{
    const char *text = R"({"path":"/a.mp3","mtimeMs":5,"trackName":"T","artistNames":null,"albumName":"Al",)"
                       R"("trackDuration":9,"genre":null})";
    const CachedMetadata entry = CachedMetadata::fromJson(json::parse(text));
    rapidjson::Document doc;
    EXPECT_EQ(json::serialize(entry.toJson(doc.GetAllocator())), QByteArray(text));
    // The time must be there and be a whole number. A cache entry without a usable time could not
    // be compared with its file, so the read fails instead of assuming a value.
    EXPECT_THROW(CachedMetadata::fromJson(json::parse(R"({"path":"/a","mtimeMs":5.5,"trackName":"T"})")),
                 JsonReadError);
    EXPECT_THROW(CachedMetadata::fromJson(json::parse(R"({"path":"/a","trackName":"T"})")), JsonReadError);

    // The track number is an optional last key: absent in older files, written when known.
    EXPECT_FALSE(entry.trackNumber);
    // An unset track number is left out when written, while an unset genre is written as null.
    // That is why the first text comes back unchanged without gaining a key.
    const char *numbered = R"({"path":"/a.mp3","mtimeMs":5,"trackName":"T","artistNames":null,"albumName":"Al",)"
                           R"("trackDuration":9,"genre":null,"trackNumber":3})";
    const CachedMetadata withNumber = CachedMetadata::fromJson(json::parse(numbered));
    EXPECT_EQ(withNumber.trackNumber, 3);
    EXPECT_EQ(json::serialize(withNumber.toJson(doc.GetAllocator())), QByteArray(numbered));
}

// The measured pitch is an optional last key like the track number: an older entry
// reads as not measured; each kind is written back as read; a value of a shape no
// build writes reads as not measured rather than failing the entry.
TEST(CachedMetadataJson, MeasuredPitchIsOptional)
{
    // Left without its closing brace on purpose: each tail adds its members, if it has any, and
    // closes the object. The tail "}" alone gives an entry from before the pitch was stored.
    const QByteArray head = R"({"path":"/a.mp3","mtimeMs":5,"trackName":"T","artistNames":null,"albumName":null,)"
                            R"("trackDuration":null,"genre":null)";
    const auto read = [&](const char *tail) { return CachedMetadata::fromJson(json::parse(head + tail)); };
    using R = MeasuredPitch::Result;
    EXPECT_FALSE(read("}").measuredPitch);

    // Only a pitched result carries cents and confidence; the other two are written with the
    // result alone. The last case has a track number as well, which fixes the order of the two
    // optional keys, and takes both -50.0 cents and a confidence of 1.0.
    const struct {
        const char *tail;
        std::optional<MeasuredPitch> expected;
    } cases[] = {
        {R"(,"measuredPitch":{"result":"pitched","cents":12.5,"confidence":0.75}})", MeasuredPitch{R::pitched, 12.5, 0.75}},
        {R"(,"measuredPitch":{"result":"noClearPitch"}})", MeasuredPitch{R::noClearPitch}},
        {R"(,"measuredPitch":{"result":"undecodable"}})", MeasuredPitch{R::undecodable}},
        {R"(,"trackNumber":2,"measuredPitch":{"result":"pitched","cents":-50.0,"confidence":1.0}})",
         MeasuredPitch{R::pitched, -50.0, 1.0}},
    };
    rapidjson::Document doc;
    for (const auto &c : cases) {
        const CachedMetadata entry = read(c.tail);
        EXPECT_EQ(entry.measuredPitch, c.expected) << c.tail;
        EXPECT_EQ(json::serialize(entry.toJson(doc.GetAllocator())), head + c.tail);
    }

    // In order: null, a text in place of the object, an unknown result, cents as text, cents of 50
    // and a confidence of 2. The title is checked as well, because the rest of the entry has to
    // survive the odd pitch.
    for (const char *odd : {R"(,"measuredPitch":null})", R"(,"measuredPitch":"pitched"})",
                            R"(,"measuredPitch":{"result":"loud"}})",
                            R"(,"measuredPitch":{"result":"pitched","cents":"3","confidence":0.5}})",
                            R"(,"measuredPitch":{"result":"pitched","cents":50,"confidence":0.5}})",
                            R"(,"measuredPitch":{"result":"pitched","cents":1,"confidence":2}})"}) {
        EXPECT_FALSE(read(odd).measuredPitch) << odd;
        EXPECT_EQ(read(odd).trackName, "T");
    }
}

TEST(CachedMetadata, FromMetadataAndCopyWith)
{
    TagRecord tags;
    // A title that is present but empty counts as none, and the file name takes its place. Only
    // the last suffix is removed, so "Song.name.mp3" gives "Song.name".
    tags.title = QString();
    tags.artists = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    tags.album = QStringLiteral("Tag album");
    tags.genre = QStringLiteral("raw genre");
    tags.duration = 0;

    // The last two arguments are an album and a genre chosen by the caller. Without an album the
    // tag's is used; the genre comes from the argument alone, so "raw genre" never reaches the
    // entry. A duration of 0 stays 0 and does not become unset.
    CachedMetadata e = CachedMetadata::fromMetadata(QStringLiteral("/m/Song.name.mp3"), 77, tags, std::nullopt,
                                                    QStringLiteral("Rock"));
    EXPECT_EQ(e.trackName, QStringLiteral("Song.name"));
    EXPECT_EQ(e.artistNames, QStringLiteral("A, B"));
    EXPECT_EQ(e.albumName, QStringLiteral("Tag album"));
    EXPECT_EQ(e.genre, QStringLiteral("Rock"));
    EXPECT_EQ(e.trackDuration, 0);
    EXPECT_EQ(e.mtimeMs, 77);

    tags.title = QStringLiteral("Title");
    tags.artists = QStringList{};
    // With an album given, "Folder" wins over the tag's album. With no genre given the entry has
    // none, although the tag still holds one.
    e = CachedMetadata::fromMetadata(QStringLiteral("/m/noext"), 1, tags, QStringLiteral("Folder"), std::nullopt);
    EXPECT_EQ(e.trackName, QStringLiteral("Title"));
    EXPECT_EQ(e.artistNames, QString()); // an empty list gives the empty text
    EXPECT_EQ(e.albumName, QStringLiteral("Folder"));
    EXPECT_FALSE(e.genre);

    // No artist list at all leaves the field unset, which differs from the empty list above. The
    // same path without a suffix now supplies its whole name as the title.
    tags.artists.reset();
    tags.title.reset();
    e = CachedMetadata::fromMetadata(QStringLiteral("/m/noext"), 1, tags, std::nullopt, std::nullopt);
    EXPECT_FALSE(e.artistNames);
    EXPECT_EQ(e.trackName, QStringLiteral("noext"));

    // An argument of nullopt means keep the old value, so the album stays "Tag album" while the
    // duration becomes 300.
    const CachedMetadata copy = e.copyWith(std::nullopt, 300);
    EXPECT_EQ(copy.albumName, e.albumName);
    EXPECT_EQ(copy.trackDuration, 300);
}

CachedMetadata entryFor(const char *path, qint64 mtimeMs)
{
    CachedMetadata entry;
    entry.path = QString::fromLatin1(path);
    entry.mtimeMs = mtimeMs;
    entry.trackName = QStringLiteral("t");
    return entry;
}

TEST(MetadataCache, KeepsInsertionOrderAndReplacesInPlace)
{
    MetadataCache cache;
    // Inserted in an order that is not alphabetical, so a container that sorts its keys would fail
    // the checks on keys().
    for (const char *p : {"/c", "/a", "/b"})
        cache.insert(QString::fromLatin1(p), entryFor(p, 1));
    cache.insert(QStringLiteral("/a"), entryFor("/a", 2));
    EXPECT_EQ(cache.keys(), (QStringList{"/c", "/a", "/b"}));
    EXPECT_EQ(cache.find(QStringLiteral("/a"))->mtimeMs, 2);
    // The set names /b before /c, but the order that counts is the cache's own, so /c stays first.
    cache.retainOnly({QStringLiteral("/b"), QStringLiteral("/c")});
    EXPECT_EQ(cache.keys(), (QStringList{"/c", "/b"}));
    // With /a gone, /b moves from the third place to the second; a lookup still using its old
    // position would miss it or run past the end.
    EXPECT_EQ(cache.find(QStringLiteral("/b"))->path, QStringLiteral("/b"));
    EXPECT_EQ(cache.find(QStringLiteral("/a")), nullptr);
}

TEST(PlaylistJson, TypeFallsBackToPlaylistAndKeysAreOrdered)
{
    // The type is missing, an unknown text, or not a text at all; in none of these cases may the
    // playlist fail to load.
    for (const char *type : {"", R"(,"type":"mixtape")", R"(,"type":3)"}) {
        const auto p = Playlist::fromJson(json::parse(QByteArray(R"({"name":"P","songList":[])") + type + "}"));
        EXPECT_EQ(p->type, PlaylistType::playlist) << type;
    }
    // "type" comes first and "name" last in the input, while the output must have name, songList,
    // type. The text is checked from both ends because the song's null fields lie between.
    const auto album = Playlist::fromJson(
        json::parse(QByteArray(R"({"type":"album","songList":[{"trackName":"T","path":"/p"}],"name":"X"})")));
    EXPECT_EQ(album->type, PlaylistType::album);
    ASSERT_EQ(album->songList->size(), 1);
    rapidjson::Document doc;
    const QByteArray written = json::serialize(album->toJson(doc.GetAllocator()));
    EXPECT_TRUE(written.startsWith(R"({"name":"X","songList":[{"trackName":"T",)")) << written.constData();
    EXPECT_TRUE(written.endsWith(R"("platform":null}],"type":"album"})")) << written.constData();
    // The leniency stops at the type: a playlist needs its "songList", and one song without a
    // title fails the whole playlist.
    EXPECT_THROW(Playlist::fromJson(json::parse(R"({"name":"P"})")), JsonReadError);
    EXPECT_THROW(Playlist::fromJson(json::parse(R"({"name":"P","songList":[{"path":"/p"}]})")), JsonReadError);
}

TEST(JsonParse, DeepNestingAndTruncationFailCleanly)
{
    // A parser that calls itself for each level would run out of stack on 200000 open brackets, so
    // the depth has to end in an error that can be caught. An empty input is an error too, and not
    // an empty document.
    EXPECT_THROW(json::parse(QByteArray(200000, '[')), JsonReadError);
    EXPECT_THROW(json::parse(QByteArray(R"({"allSongList":[{"trackName":"T")")), JsonReadError);
    EXPECT_THROW(json::parse(QByteArray()), JsonReadError);
}

} // namespace
