/*
 * Derives album keys, artist pieces, genre names and sort orders from the values passed in, and
 * keeps no state between calls. Album keys start from the first artist of a song, while genre
 * texts go through a code parser and then a name table. The song and artist sorts hand a key
 * function to one shared template, which reorders the caller's list in place. None of the sorts is
 * stable, so entries with equal keys may come out in any order.
 */
#include "providers/library_rules.h"

#include <algorithm>
#include <array>
#include <vector>

namespace library_rules {

// Cuts at the first comma without trimming: "A , B" gives "A " with its space. Only a missing or
// empty text becomes kUnknown; ",B" gives an empty text, which albumKeyOf then refuses.
QString firstArtist(const std::optional<QString> &artistNames)
{
    if (!artistNames || artistNames->isEmpty())
        return kUnknown;
    const qsizetype comma = artistNames->indexOf(QLatin1Char(','));
    return comma < 0 ? *artistNames : artistNames->left(comma);
}

// Identifies an album by its trimmed title and first artist: " Blue " by "A , B" becomes ("Blue",
// "A"). A song without artists is filed under kUnknown, while a missing or blank title gives no
// key. Lookups compare these pairs exactly, so the trimming has to match addToAlbumList.
std::optional<AlbumKey> albumKeyOf(const Song &song)
{
    if (!song.albumName)
        return std::nullopt;
    QString album = song.albumName->trimmed();
    QString artist = firstArtist(song.artistNames).trimmed();
    if (album.isEmpty() || artist.isEmpty())
        return std::nullopt;
    return AlbumKey{std::move(album), std::move(artist)};
}

namespace {
// An empty text counts as blank too. Taking a view lets a piece be tested before any string is
// made for it.
bool isBlank(QStringView text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}
} // namespace

// Visits the pieces between commas in order, skipping blank ones and keeping spaces and repeats:
// "A, B,,A" visits "A", " B" and "A". Callers that need clean names must trim them.
void forEachArtistPiece(const std::optional<QString> &artistNames, const std::function<void(const QString &)> &visit)
{
    if (!artistNames)
        return;
    const QString &names = *artistNames;
    if (!names.contains(QLatin1Char(','))) {
        if (!isBlank(names))
            visit(names); // the whole text, shared rather than copied
        return;
    }
    qsizetype start = 0;
    // Equality is allowed because a text ending in a comma leaves start at its size; the last,
    // empty piece is then skipped as blank.
    while (start <= names.size()) {
        qsizetype comma = names.indexOf(QLatin1Char(','), start);
        // The end of the text stands in for the last comma, which puts start at size + 1 and ends
        // the loop.
        if (comma < 0)
            comma = names.size();
        const QStringView piece = QStringView(names).mid(start, comma - start);
        if (!isBlank(piece))
            visit(piece.toString());
        start = comma + 1;
    }
}

QStringList artistPieces(const std::optional<QString> &artistNames)
{
    QStringList pieces;
    forEachArtistPiece(artistNames, [&](const QString &piece) { pieces.append(piece); });
    return pieces;
}

namespace {
// The ID3v1 genre list with its later extensions; 42 has no name.
constexpr std::array<const char *, 192> kGenreNames{
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk",
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "Alternative Rock", "Bass", nullptr, "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native US", "Cabaret", "New Wave", "Psychadelic", "Rave",
    "Showtunes",
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band",
    "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove",
    "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhytmic Soul",
    "Freestyle",
    "Duet", "Punk Rock", "Drum Solo", "Acapella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore",
    "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta", "Heavy Metal",
    "Black Metal", "Crossover",
    "Contemporary C", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "SynthPop", "Abstract",
    "Art Rock",
    "Baroque", "Bhangra", "Big Beat", "Breakbeat", "Chillout", "Downtempo", "Dub", "EBM", "Eclectic", "Electro",
    "Electroclash", "Emo", "Experimental", "Garage", "Global", "IDM", "Illbient", "Industro-Goth", "Jam Band",
    "Krautrock",
    "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz", "Post-Punk", "Post-Rock", "Psytrance",
    "Shoegaze", "Space Rock",
    "Trop Rock", "World Music", "Neoclassical", "Audiobook", "Audio Theatre", "Neue Deutsche Welle", "Podcast",
    "Indie Rock", "G-Funk", "Dubstep", "Garage Rock", "Psybient",
};

// The code in "(N)" written with no leading zero or space, or -1.
int genreCode(const QString &raw)
{
    const qsizetype n = raw.size();
    // The length test comes first because front() and back() need a non-empty text. It also limits
    // the code to three digits, so the sum below cannot overflow.
    if (n < 3 || n > 5 || raw.front() != QLatin1Char('(') || raw.back() != QLatin1Char(')'))
        return -1;
    int code = 0;
    for (qsizetype i = 1; i < n - 1; ++i) {
        const QChar c = raw[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        // For "(17)" the code goes 0, 1, 17.
        code = code * 10 + (c.unicode() - '0');
    }
    // "(0)" has length 3 and passes, while "(07)" is refused.
    if (n > 3 && raw[1] == QLatin1Char('0'))
        return -1; // leading zero
    return code;
}
} // namespace

// Returns null for the -1 of genreCode, for codes past the table and for the unnamed entry, so
// callers need a single test.
const char *genreName(int code)
{
    return (code >= 0 && code < int(kGenreNames.size())) ? kGenreNames[size_t(code)] : nullptr;
}

// Replaces a numeric code by its name, "(17)" by "Rock". Everything else comes back unchanged,
// including "Jazz", "(42)" and "(200)".
std::optional<QString> normalizeGenre(const std::optional<QString> &raw)
{
    if (!raw)
        return std::nullopt;
    if (const char *name = genreName(genreCode(*raw)))
        return QString::fromUtf8(name);
    return raw;
}

void sortGenres(QStringList &genres)
{
    // QString compares code units, so capitals sort before small letters: "Rock" comes before
    // "ambient".
    std::sort(genres.begin(), genres.end());
}

namespace {
// Computes each key once instead of at every comparison, sorts the key and item pairs, then moves
// the items back into the same list.
template <typename Key, typename Item, typename KeyOf>
void sortByKey(QList<Item> &items, bool ascending, KeyOf keyOf)
{
    std::vector<std::pair<Key, Item>> keyed;
    keyed.reserve(size_t(items.size()));
    // The key is read before the item is emptied: std::move is only a cast, and the real move
    // happens inside emplace_back, after keyOf has returned.
    for (Item &item : items)
        keyed.emplace_back(keyOf(item), std::move(item));
    // Descending order swaps the operands. Negating the ascending test would call equal keys
    // smaller than each other, which std::sort does not allow.
    if (ascending)
        std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    else
        std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return b.first < a.first; });
    qsizetype i = 0;
    for (auto &entry : keyed)
        items[i++] = std::move(entry.second);
}
} // namespace

void sortSongsByTitle(SongList &songs, bool ascending)
{
    // Each song's cached key head sits beside it in the sorted array: most comparisons
    // end on the integers without reaching for the texts; equal heads fall back to the
    // whole keys, compared through pointers (no key is copied).
    struct TitleOrder {
        quint64 head[2];
        // Stays valid during the sort: the pairs move the shared pointers around, not the songs
        // that own the keys.
        const QString *key;
        bool operator<(const TitleOrder &other) const
        {
            if (head[0] != other.head[0])
                return head[0] < other.head[0];
            if (head[1] != other.head[1])
                return head[1] < other.head[1];
            return *key < *other.key;
        }
    };
    sortByKey<TitleOrder>(songs, ascending, [](const SongPtr &song) {
        const quint64 *head = song->titleHead();
        return TitleOrder{{head[0], head[1]}, &song->titleKey()};
    });
}

void sortSongsByDuration(SongList &songs, bool ascending)
{
    // A missing duration counts as 0, so for 200, none and 90 the ascending order is none, 90,
    // 200.
    sortByKey<qint64>(songs, ascending, [](const SongPtr &song) { return song->trackDuration.value_or(0); });
}

void sortArtistsByName(QList<Artist> &artists, bool ascending)
{
    // Case is ignored, so "ABBA" and "Abba" have equal keys.
    sortByKey<QString>(artists, ascending, [](const Artist &artist) { return artist.name.toLower(); });
}

} // namespace library_rules
