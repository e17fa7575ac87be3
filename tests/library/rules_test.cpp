// Album keys, artist pieces, genre codes and sort orders.

#include "providers/library_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace library_rules;

namespace {

// Checks the library rules by feeding them small literal inputs and comparing whole results, so a
// change in trimming, case handling or ordering shows up as a failed comparison. The genre, album
// and artist tests build optional text through one helper, where a null pointer becomes an absent
// value while "" stays a present, empty string. The sorting tests reorder shared song lists in
// place and read them back, the last one against an independently computed order.
std::optional<QString> opt(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

TEST(GenreCodes, NormalizeTable)
{
    // Only a bare code in parentheses is translated: a leading zero, a surrounding space, a sign
    // or a code above 191 leaves the text as it was. Names are compared letter for letter, so
    // spellings such as Psychadelic and Bebob are pinned too.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"(17)", "Rock"},         {"(0)", "Blues"},         {"(191)", "Psybient"},     {"(41)", "Bass"},
        {"(43)", "Punk"},         {"(67)", "Psychadelic"},  {"(85)", "Bebob"},         {"(118)", "Rhytmic Soul"},
        {"(123)", "Acapella"},    {"(136)", "Christian Gangsta"}, {"(140)", "Contemporary C"},
        {"(185)", "Neue Deutsche Welle"},
        {"(42)", "(42)"},         {"(192)", "(192)"},       {"(017)", "(017)"},       {"(17) ", "(17) "},
        {" (17)", " (17)"},       {"17", "17"},             {"Rock", "Rock"},         {"()", "()"},
        {"(-1)", "(-1)"},         {"(1000)", "(1000)"},     {"", ""},
    };
    for (const auto &[raw, expected] : cases)
        EXPECT_EQ(normalizeGenre(opt(raw)), opt(expected)) << raw;
    EXPECT_FALSE(normalizeGenre(std::nullopt));

    int named = 0;
    // Codes 0 to 191 are 192 values, so 191 names allow exactly one gap, which fits (42) coming
    // back unchanged in the table.
    for (int code = 0; code <= 191; ++code)
        named += genreName(code) != nullptr;
    EXPECT_EQ(named, 191);
}

TEST(AlbumKeys, FirstArtistTrimmedAlbumAndNoAlbumCases)
{
    auto key = [](const char *album, const char *artists) {
        Song s;
        s.albumName = opt(album);
        s.artistNames = opt(artists);
        return albumKeyOf(s);
    };
    EXPECT_EQ(key("Blue", "A"), (AlbumKey{"Blue", "A"}));
    EXPECT_EQ(key("  Blue ", "A,B"), (AlbumKey{"Blue", "A"}));
    EXPECT_EQ(key("Blue", " A , B"), (AlbumKey{"Blue", "A"}));
    // Absent and empty artists both fall back to the placeholder, unlike a first piece that is
    // blank, which yields no key at all.
    EXPECT_EQ(key("Blue", nullptr), (AlbumKey{"Blue", "<unknown>"}));
    EXPECT_EQ(key("Blue", ""), (AlbumKey{"Blue", "<unknown>"}));
    EXPECT_FALSE(key("   ", "A"));
    EXPECT_FALSE(key(nullptr, "A"));
    EXPECT_FALSE(key("Blue", " ,B")); // the first artist is only a space
    // Trimming is the only folding applied; case still separates albums.
    EXPECT_NE(key("blue", "A"), key("Blue", "A"));
}

TEST(ArtistPieces, KeepSpacesDropEmptyPieces)
{
    EXPECT_EQ(artistPieces(opt("A, B")), (QStringList{"A", " B"}));
    EXPECT_EQ(artistPieces(opt("A,,B")), (QStringList{"A", "B"}));
    // A piece of nothing but spaces counts as empty, though " B" keeps its leading space.
    EXPECT_EQ(artistPieces(opt("A, ")), (QStringList{"A"}));
    EXPECT_EQ(artistPieces(opt("  ")), QStringList{});
    EXPECT_EQ(artistPieces(std::nullopt), QStringList{});
}

TEST(Sorts, TitleDurationArtistAndGenreOrders)
{
    SongList songs;
    auto add = [&](const char *title, std::optional<qint64> duration) {
        auto s = std::make_shared<Song>();
        s->trackName = QString::fromUtf8(title);
        s->trackDuration = duration;
        songs.append(s);
    };
    add("beta", 300);
    add("Alpha", std::nullopt);
    add("Éclair", 100);
    add("zulu", 200);
    auto names = [&] {
        QStringList out;
        for (const auto &s : songs)
            out.append(s->trackName);
        return out;
    };
    sortSongsByTitle(songs, true);
    EXPECT_EQ(names(), (QStringList{"Alpha", "beta", "zulu", "Éclair"})); // code units after lower-casing
    sortSongsByTitle(songs, false);
    EXPECT_EQ(names(), (QStringList{"Éclair", "zulu", "beta", "Alpha"}));
    sortSongsByDuration(songs, true);
    // A missing duration sorts below 100, so it comes first ascending and last descending.
    EXPECT_EQ(names(), (QStringList{"Alpha", "Éclair", "zulu", "beta"}));
    sortSongsByDuration(songs, false);
    EXPECT_EQ(names(), (QStringList{"beta", "zulu", "Éclair", "Alpha"}));

    QList<Artist> artists;
    for (const char *name : {"b", "A", "C"})
        artists.append(Artist{QString::fromLatin1(name), std::nullopt, std::nullopt});
    sortArtistsByName(artists, true);
    EXPECT_EQ(artists[0].name, "A");
    // Case is ignored here: by plain code units "b" would follow "C" and be last.
    EXPECT_EQ(artists[2].name, "C");
    sortArtistsByName(artists, false);
    EXPECT_EQ(artists[0].name, "C");

    QStringList genres{"rock", "Rock", "Jazz", "ambient"};
    sortGenres(genres);
    // Genres, by contrast, sort case-sensitively, with capitals ahead of small letters.
    EXPECT_EQ(genres, (QStringList{"Jazz", "Rock", "ambient", "rock"}));
}


TEST(Sorts, TitleOrderIsPlainLowerCaseCodeUnitOrder)
{
    // Titles that agree on their first 7, 8, 15, 16 or 17 units, titles that are
    // prefixes of others, an embedded U+0000, and units above 255 in one of the two
    // sets.
    const QStringList narrowTitles = {
        "",          "a",         "A",         "abcdefg",          "abcdefgh",          "abcdefgH",
        "abcdefghi", "abcdefgha", "abcdefgh",  "abcdefghijklmno", "abcdefghijklmnop",  "abcdefghijklmnopq",
        "ABCDEFGHIJKLMNOPa",      "abcdefghijklmnop ", "zz", "Éclair", "éclair", "\u00ff",
        QStringLiteral("abcdefghijklmnop") + QChar(0), QStringLiteral("abcdefgh") + QChar(0) + QStringLiteral("a"),
    };
    QStringList wideTitles = narrowTitles;
    // The emoji's first unit is 0xD83C, below 0xFF41, although its code point is higher, so
    // comparing by code point would fail here.
    wideTitles << QStringLiteral("\u03a9mega") << QStringLiteral("abcdefgh\u4e2d") << QStringLiteral("\U0001F3B5 note")
               << QStringLiteral("abc\u0100")
               << QStringLiteral("\uff41 full width"); // a unit above the emoji's surrogates
    // Many near-equal titles from a small alphabet, without and with a unit above 255.
    quint32 seed = 396;
    // The seed is captured by reference, so the second call continues the sequence yet every run
    // repeats the same titles.
    auto generate = [&seed](int letters) {
        QStringList titles;
        for (int n = 0; n < 2000; ++n) {
            QString title;
            seed = seed * 1664525u + 1013904223u;
            // Lengths run from 0 to 23; the first draw gives 25528 % 24 = 16.
            const int length = int((seed >> 16) % 24);
            for (int i = 0; i < length; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // Five letters stop at U+00E9, which fits in 255; the sixth adds U+0416.
                title += QChar(u"aAb \u00e9\u0416"[(seed >> 16) % letters]);
            }
            titles.append(title);
        }
        return titles;
    };

    for (const QStringList &titles : {narrowTitles, wideTitles, generate(5), generate(6)}) {
        for (const bool ascending : {true, false}) {
            SongList songs;
            for (const QString &title : titles) {
                auto song = std::make_shared<Song>();
                song->trackName = title;
                songs.append(song);
            }
            QStringList expected;
            for (const QString &title : titles)
                expected.append(title.toLower());
            std::sort(expected.begin(), expected.end());
            if (!ascending)
                std::reverse(expected.begin(), expected.end());
            sortSongsByTitle(songs, ascending);
            QStringList keys;
            // Lower-cased keys are compared, not titles, so "a" and "A" may land in either order.
            for (const SongPtr &song : songs)
                keys.append(song->trackName.toLower());
            EXPECT_EQ(keys, expected) << "ascending " << ascending << ", " << titles.size() << " titles";
        }
    }
}

} // namespace
