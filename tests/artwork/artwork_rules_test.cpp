// The artwork service's pure rules: keys, local paths, embedded file names, the
// ordered map and its JSON form, and which picture a song shows.

#include "artwork_test_support.h"

#include <QSet>

TEST(ArtworkRules, AlbumKeyJoinsNameAndArtistWithAHyphenUnescaped)
{
    EXPECT_EQ(ArtworkService::_generateArtworkKey("X", "A"), "X-A");
    // The join cannot be undone: album "A-B" by "C" and album "A" by "B-C" both give the key
    // "A-B-C".
    EXPECT_EQ(ArtworkService::_generateArtworkKey("Greatest - Hits", "A-ha"), "Greatest - Hits-A-ha");
    EXPECT_EQ(ArtworkService::_generateArtworkKey(" X ", "A"), " X -A"); // callers trim, the key does not
}

TEST(ArtworkRules, LocalPaths)
{
    const struct {
        const char *reference;
        bool local;
    } cases[] = {
        {"/home/u/.local/share/halvera/artwork_cache/embedded/WC1B.art", true},
        {"file:///home/u/cover.jpg", true},
        {"FILE:///home/u/cover.jpg", true},
        {"https://is1.example/cover/480x480bb.jpg", false},
        {"http://example/a.jpg", false},
        {"covers/a.jpg", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArtworkService::_isLocalPath(QString::fromUtf8(c.reference)), c.local) << c.reference;
}

TEST(ArtworkRules, EmbeddedFileNameIsTheUrlSafeBase64OfTheKey)
{
    // "X-A" -> "WC1B"; the padding is kept.
    EXPECT_EQ(ArtworkService::_embeddedFileName("X-A"), "WC1B.art");
    // Base64 turns 3 bytes into 4 characters: "X-A" fits exactly, while the fourth byte of "XY-A"
    // starts a second group that is filled up with "==".
    EXPECT_EQ(ArtworkService::_embeddedFileName("XY-A"), "WFktQQ==.art");
    // Bytes that standard Base64 writes as "+" and "/" come out as "-" and "_".
    const QString key = QString::fromUtf8("\xef\xaf\xbf-?"); // U+FBFF, "-", "?"
    EXPECT_EQ(ArtworkService::_embeddedFileName(key), "76-_LT8=.art");
}

TEST(ArtworkRules, EmbeddedFileNamesStayInsideTheirDirectoryForHostileNames)
{
    // With its suffix each long key has 402 bytes, 536 characters in plain Base64, so it meets the
    // 255 limit below only if the name is shortened. The two differ in their last character alone,
    // so keeping just the front of the key would make them collide.
    const QString longName(400, QLatin1Char('n'));
    const QStringList keys = {
        "../../etc/passwd-root",
        "/-/",
        "..-..",
        ".-.",
        "a/b\\c-d:e",
        QString::fromUtf8("\xe2\x80\xae" "gpj.exe-\xf0\x9f\x8e\xb5"),
        QStringLiteral("nul\u0000byte-A"),
        longName + "-A",
        longName + "-B",
    };
    QSet<QString> names;
    for (const QString &key : keys) {
        const QString name = ArtworkService::_embeddedFileName(key);
        names.insert(name);
        EXPECT_TRUE(name.endsWith(".art"));
        EXPECT_LE(name.size(), 255) << "longer than a file name may be";
        const QString stem = name.chopped(4);
        // The allowed set has no dot or slash. isLetterOrNumber() also accepts letters outside
        // ASCII, hence the bound of 128.
        for (QChar c : stem)
            EXPECT_TRUE((c.isLetterOrNumber() && c.unicode() < 128) || c == '-' || c == '_' || c == '=')
                << "character " << int(c.unicode()) << " in " << name.toStdString();
        EXPECT_NE(stem, "..");
        EXPECT_NE(stem, ".");
    }
    // The set merges equal names, so the sizes match only if no two keys share one.
    EXPECT_EQ(names.size(), keys.size()) << "two keys share a file name";
}

TEST(ArtworkRules, KeysWhoseBase64AgreesInTheFirst80CharactersGetTheirOwnFiles)
{
    // 60 bytes of key give exactly 80 Base64 characters; these keys differ later.
    const QString prefix(60, QLatin1Char('B'));
    // The digit is the 67th byte, behind the 60 shared ones, so a name made only by cutting the
    // Base64 at 80 characters would give both discs one file.
    const QString disc1 = prefix + " Disc 1-Orchestra";
    const QString disc2 = prefix + " Disc 2-Orchestra";
    const QString a = ArtworkService::_embeddedFileName(disc1);
    const QString b = ArtworkService::_embeddedFileName(disc2);
    EXPECT_EQ(a.left(80), b.left(80));
    EXPECT_NE(a, b);
    // A key that fits in 80 characters keeps the plain name.
    EXPECT_EQ(ArtworkService::_embeddedFileName(prefix), QString::fromLatin1(prefix.toUtf8().toBase64(
                                                             QByteArray::Base64UrlEncoding)) + ".art");
}

TEST(ArtworkRules, MapKeepsInsertionOrderReplacesInPlaceAndPrunesOldestFirst)
{
    ArtworkMap map;
    map.insert("a", "1");
    map.insert("b", "2");
    map.insert("c", "3");
    // Replacing a value does not renew the entry's age: "a" stays the oldest and is pruned below,
    // although it was written last.
    map.insert("a", "changed");
    EXPECT_EQ(ArtworkTest::keysOf(map), QStringList({"a", "b", "c"}));
    EXPECT_EQ(map.value("a"), "changed");
    // The argument is the number of entries to keep, not to remove: three entries cut to 2 lose
    // only "a".
    map.removeOldest(2);
    EXPECT_EQ(ArtworkTest::keysOf(map), QStringList({"b", "c"}));
    EXPECT_FALSE(map.contains("a"));
    EXPECT_EQ(map.value("a"), std::nullopt);
}

TEST(ArtworkRules, MapJsonRoundTripKeepsOrderAndOddTexts)
{
    ArtworkMap map;
    // The first key sorts after the last one, so a container that orders its keys, such as
    // QJsonObject, would fail the order check.
    map.insert("z-last-name-first", "https://a/1.jpg");
    map.insert(QString::fromUtf8("Caf\xc3\xa9 \"quoted\"\\-\xe6\x97\xa5\xe6\x9c\xac"), "/x/y.art");
    map.insert(QStringLiteral("nul\u0000inside-A"), QStringLiteral("line\nbreak"));
    // An empty text is a real entry: value() must give back an empty string, not the std::nullopt
    // of an absent key.
    map.insert("a-first-name-last", "");
    const ArtworkMap back = ArtworkMap::fromJson(map.toJson());
    EXPECT_EQ(ArtworkTest::keysOf(back), ArtworkTest::keysOf(map));
    for (const QString &key : map.keys())
        EXPECT_EQ(back.value(key), map.value(key)) << key.toStdString();
}

TEST(ArtworkRules, MapJsonDuplicateKeyKeepsFirstPlaceAndLastValue)
{
    const ArtworkMap map = ArtworkMap::fromJson(R"({"a":"1","b":"2","a":"3"})");
    EXPECT_EQ(ArtworkTest::keysOf(map), QStringList({"a", "b"}));
    EXPECT_EQ(map.value("a"), "3");
}

TEST(ArtworkRules, MapJsonRejectsAnythingButAnObjectOfTexts)
{
    // Values are not converted, so a number or null is refused like a nested object. The last text
    // lacks its closing brace.
    for (const char *text : {"", "not json", "[]", "\"text\"", "null", R"({"a":1})", R"({"a":null})",
                             R"({"a":{"b":"c"}})", R"({"a":"1")"})
        EXPECT_THROW(ArtworkMap::fromJson(text), JsonReadError) << text;
    EXPECT_EQ(ArtworkMap::fromJson("{}").size(), 0);
}

class SongArtworkTest : public ArtworkTest {};

TEST_F(SongArtworkTest, AlbumArtworkFirstThenTheFirstArtistsImage)
{
    start();
    service->artworks.insert("X-A", "album-X-A");
    // This entry and the "  ,  " one must not be returned. They would show up if missing artists
    // were looked up as "<unknown>", or if the raw artist text served as the key.
    service->artworks.insert("X-<unknown>", "album-X-unknown");
    service->artistImages.insert("A", "artist-A");
    service->artistImages.insert("B", "artist-B");
    service->artistImages.insert("  ,  ", "artist-commas");

    struct Case {
        std::optional<QString> artists;
        std::optional<QString> album;
        std::optional<QString> expected;
    };
    // In the first row "A, B" gives "A", " X " trims to "X", and the key "X-A" finds the album
    // entry. For "B, A" the key "X-B" is absent, so B's image is the answer and "X-A" is not
    // tried.
    const Case cases[] = {
        {"A, B", " X ", "album-X-A"},          // album name trimmed, first artist
        {" , A", "X", "album-X-A"},            // empty pieces are passed over
        {"A, B", "Other", "artist-A"},         // no album entry: the artist's image
        {"A", std::nullopt, "artist-A"},       // no album name
        {"B, A", "X", "artist-B"},             // only the first artist counts
        {std::nullopt, "X", std::nullopt},     // no artists: nothing, even with an album entry
        {"C", "Y", std::nullopt},              // nothing known
        {"  ,  ", "X", std::nullopt},          // no piece: the whole text trimmed is ","
    };
    for (const Case &c : cases) {
        Song song;
        song.path = "/m/s.mp3";
        song.artistNames = c.artists;
        song.albumName = c.album;
        EXPECT_EQ(service->getSongArtwork(song), c.expected)
            << c.artists.value_or("<none>").toStdString() << " / " << c.album.value_or("<none>").toStdString();
    }
}
