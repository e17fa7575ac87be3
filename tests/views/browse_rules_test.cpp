// The rules of the album, artist, playlist and search views as tables: labels and
// count wording, the header's picture link, the artist's album strip, the drag index,
// search matching and the remembered search term.

#include "providers/search_provider.h"
#include "providers/search_rules.h"
#include "view_models/browse_rules.h"

#include <gtest/gtest.h>

using namespace browse_rules;

namespace {

SongPtr song(const QString &title, const QString &artist = QString())
{
    auto s = std::make_shared<Song>();
    s->trackName = title;
    if (!artist.isEmpty())
        s->artistNames = artist;
    s->path = QStringLiteral("/m/") + title;
    return s;
}

QStringList titles(const SongList &songs)
{
    QStringList out;
    for (const SongPtr &s : songs)
        out.append(s->trackName);
    return out;
}

QStringList names(const QList<Artist> &artists)
{
    QStringList out;
    for (const Artist &a : artists)
        out.append(a.name);
    return out;
}

TEST(BrowseRules, LabelsAndSongCounts)
{
    EXPECT_EQ(albumAccessibleLabel("Blue", "Ann, Bob"), QStringLiteral("Open album Blue by Ann, Bob"));
    EXPECT_EQ(artistAccessibleLabel(" Bob"), QStringLiteral("Open artist  Bob"));
    EXPECT_EQ(playlistAccessibleLabel("My Favorites"), QStringLiteral("Open playlist My Favorites"));
    const QList<std::pair<std::optional<qint64>, QString>> counts{
        {std::nullopt, ""}, {0, "0 song"}, {1, "1 song"}, {2, "2 songs"}, {120, "120 songs"}};
    for (const auto &[count, text] : counts)
        EXPECT_EQ(songCountText(count), text);
}

TEST(BrowseRules, HeaderAsksForTheLargerPicture)
{
    EXPECT_EQ(headerArtwork("https://is1.example/a/480x480bb.jpg"), QStringLiteral("https://is1.example/a/1080x1080bb.jpg"));
    EXPECT_EQ(headerArtwork("https://x/480x480/480x480.jpg"), QStringLiteral("https://x/1080x1080/1080x1080.jpg"));
    EXPECT_EQ(headerArtwork("/data/embedded/abc.art"), QStringLiteral("/data/embedded/abc.art"));
    EXPECT_EQ(headerArtwork(""), QString());
}

// Equal but for letter case joins the strip; spaces or another artist keep it out.
TEST(BrowseRules, ArtistStripMatchesTheWholeNameWhateverTheCase)
{
    const QList<Album> albums{{"One", "Ann", {}, {}},        {"Two", "ANN", {}, {}},  {"Three", "Ann ", {}, {}},
                              {"Four", "Ann, Bob", {}, {}},  {"Five", "Anna", {}, {}}, {"Six", "ann", {}, {}}};
    QStringList found;
    for (const Album &album : artistAlbums(albums, QStringLiteral("aNN")))
        found.append(album.albumName);
    EXPECT_EQ(found, (QStringList{"One", "Two", "Six"}));
    EXPECT_TRUE(artistAlbums(albums, QStringLiteral(" Ann")).isEmpty());
}

// The place a dragged row ends at, as the store's reorder counts it: positions before
// the song is taken out. Applied with the store's rule, the row lands where dropped.
TEST(BrowseRules, ReorderIndexLandsTheRowWhereItWasDropped)
{
    for (int size : {2, 4, 7}) {
        for (int from = 0; from < size; ++from) {
            for (int to = 0; to < size; ++to) {
                QList<int> rows;
                for (int i = 0; i < size; ++i)
                    rows.append(i);
                const int newIndex = reorderNewIndex(from, to);
                const int moved = rows.takeAt(from);
                rows.insert(from < newIndex ? newIndex - 1 : newIndex, moved);
                EXPECT_EQ(rows.indexOf(from), to) << size << ": " << from << " -> " << to;
            }
        }
    }
    EXPECT_EQ(reorderNewIndex(0, 2), 3); // first below third: the store's moveSong(0, 3)
}

// Matching: the trimmed, lower-cased query against the untrimmed, lower-cased title
// or name; songs only by title, artists only by name; an empty query matches all.
TEST(SearchRules, MatchingTable)
{
    const SongList songs{song("Slow Rock Song", "Ann"), song("  rocky road ", "Bob"), song("Calm", "Rocker"),
                         song("ROCKET"), song("Blues")};
    const QList<Artist> artists{{"Rocker", {}, {}}, {" Rocky", {}, {}}, {"Ann", {}, {}}, {"ROCK", {}, {}}};
    struct Case {
        QString query;
        QStringList songs;
        QStringList artists;
    };
    const QList<Case> cases{
        {"  ROCK ", {"Slow Rock Song", "  rocky road ", "ROCKET"}, {"Rocker", " Rocky", "ROCK"}},
        {"rocky", {"  rocky road "}, {" Rocky"}},
        {"y r", {"  rocky road "}, {}},          // inner spaces count
        {" ", {"Slow Rock Song", "  rocky road ", "Calm", "ROCKET", "Blues"}, {"Rocker", " Rocky", "Ann", "ROCK"}},
        {"", {"Slow Rock Song", "  rocky road ", "Calm", "ROCKET", "Blues"}, {"Rocker", " Rocky", "Ann", "ROCK"}},
        {"ann", {}, {"Ann"}},                    // a song is not found by its artist
        {"road ", {"  rocky road "}, {}},
        {"zzz", {}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(titles(search_rules::matchSongs(songs, c.query)), c.songs) << c.query.toStdString();
        EXPECT_EQ(names(search_rules::matchArtists(artists, c.query)), c.artists) << c.query.toStdString();
    }
    EXPECT_EQ(search_rules::normalizeQuery(QStringLiteral(" \u00C9T\u00C9 ")), QStringLiteral("ete"));
}

// Case and accents are folded on both sides, whichever side carries them and whether
// an accent is written precomposed or as a combining mark. Letters that have no
// decomposition, spacing vowel signs and whole Hangul syllables still count.
TEST(SearchRules, AccentsAndCaseFoldedOnBothSides)
{
    struct Case {
        const char16_t *query;
        const char16_t *text;
        bool found;
    };
    const Case cases[] = {
        {u"emoji", u"DJ \u00C9moji", true},
        {u"bjork", u"Bj\u00F6rk", true},
        {u"BJ\u00D6RK", u"bjork", true},
        {u"bj\u00F6rk", u"BJORK", true},
        {u" r\u00E9sum\u00E9 ", u"Resume Of A Life", true},
        {u"e\u0301moji", u"DJ \u00C9moji", true},   // a combining accent in the query
        {u"\u00E9moji", u"DJ E\u0301moji", true},    // and in the title
        {u"istanbul", u"\u0130stanbul", true},        // capital I with a dot above
        {u"\u0391\u0398\u0397\u039D\u0391", u"\u0391\u03B8\u03AE\u03BD\u03B1", true}, // ATHINA, Athina with tonos
        {u"\u03BF\u03B4\u03BF\u03C2", u"\u039F\u0394\u039F\u03A3", true},             // final sigma
        {u"\u0435\u043B\u043A\u0430", u"\u0401\u043B\u043A\u0430", true},             // yo folds to ye
        {u"lodz", u"\u0141\u00F3d\u017A", false},  // the stroke of L is part of the letter
        {u"\u0142odz", u"\u0141\u00F3d\u017A", true},
        {u"emojo", u"DJ \u00C9moji", false},
        {u"\u0915\u093F", u"\u0915\u093E\u0932\u093E", false}, // Devanagari vowel signs differ
        {u"\uD55C", u"\uD55C\uAD6D", true},        // a Hangul syllable
        {u"\uD558", u"\uD55C\uAD6D", false},       // is not found inside another one
    };
    for (const Case &c : cases) {
        const QString query = QString::fromUtf16(c.query);
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE((query + QStringLiteral(" / ") + text).toStdString());
        EXPECT_EQ(search_rules::matchSongs({song(text)}, query).size(), c.found ? 1 : 0);
        EXPECT_EQ(search_rules::matchArtists({Artist{text, {}, {}}}, query).size(), c.found ? 1 : 0);
    }

    // The folded keys are kept with the song and the artist; a changed title or name
    // is searched as it now reads.
    const SongList renamed{song(QStringLiteral("Bj\u00F6rk"))};
    QList<Artist> artists{Artist{QStringLiteral("Bj\u00F6rk"), {}, {}}};
    EXPECT_EQ(search_rules::matchSongs(renamed, QStringLiteral("bjork")).size(), 1);
    EXPECT_EQ(search_rules::matchArtists(artists, QStringLiteral("bjork")).size(), 1);
    renamed[0]->trackName = QStringLiteral("S\u00EDgur R\u00F3s");
    artists[0].name = renamed[0]->trackName;
    EXPECT_EQ(search_rules::matchSongs(renamed, QStringLiteral("bjork")).size(), 0);
    EXPECT_EQ(search_rules::matchSongs(renamed, QStringLiteral("sigur ros")).size(), 1);
    EXPECT_EQ(search_rules::matchArtists(artists, QStringLiteral("bjork")).size(), 0);
    EXPECT_EQ(search_rules::matchArtists(artists, QStringLiteral("sigur ros")).size(), 1);
}

// The remembered term as a sequence: typed up to four letters and deleted back to
// two, the four-letter term stays; an empty query gets it once; the same term again
// does not let it come back; a new term does.
TEST(SearchRules, RememberedTermComesBackOnce)
{
    SearchProvider::_resetForTests();
    SearchProvider *search = SearchProvider::instance();
    QString query;
    EXPECT_FALSE(search->restoreInto(query)) << "nothing remembered yet";
    for (const char *typed : {"ro", "roc", "rock", "roc", "ro"})
        search->updateTerm(QString::fromLatin1(typed));
    EXPECT_EQ(search->lastTerm, QStringLiteral("rock"));
    search->updateTerm(QString()); // an empty search box submitted
    EXPECT_EQ(search->lastTerm, QStringLiteral("rock"));

    EXPECT_TRUE(search->restoreInto(query));
    EXPECT_EQ(query, QStringLiteral("rock"));
    search->updateTerm(query); // the suggestions remember what they show
    query.clear();
    EXPECT_FALSE(search->restoreInto(query));
    EXPECT_EQ(query, QString());
    query = QStringLiteral("x");
    EXPECT_FALSE(search->restoreInto(query)) << "only an empty query is filled";

    search->updateTerm(QStringLiteral("  jazz "));
    EXPECT_EQ(search->lastTerm, QStringLiteral("jazz"));
    query.clear();
    EXPECT_TRUE(search->restoreInto(query));
    EXPECT_EQ(query, QStringLiteral("jazz"));
    SearchProvider::_resetForTests();
}

} // namespace
