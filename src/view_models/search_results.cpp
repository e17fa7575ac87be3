/*
 * Matches the search query against the library's artists and songs and lays the matches out as one
 * flat list. open, setQuery and submitQuery set the query and the mode, then _rebuild does the
 * matching and _show swaps in the new lists. The two nested models read those same lists, so they
 * are refreshed after every swap. Index arguments of the tap actions are positions within the
 * artists or the songs, not rows of the flat list.
 */
#include "view_models/search_results.h"

#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "providers/player_provider_macos.h"
#include "providers/search_provider.h"
#include "providers/search_rules.h"
#include "utilities/async.h"
#include "utilities/duration_format.h"
#include "view_models/browse_rules.h"
#include "view_models/view_rules.h"

// The nested models get functions that return the address of this object's own lists, so they hold
// no separate result and see new matches once refresh is called.
SearchResults::SearchResults(QObject *parent) : QAbstractListModel(parent)
{
    m_artistModel.setCustomSource([this]() { return &m_artists; });
    m_songModel.setCustomSource([this]() { return &m_songs; }, SongListModel::Selection::none, QString(), {});
}

void SearchResults::open(const QString &text)
{
    // The term is remembered here whatever its length, whereas _rebuild remembers an edited query
    // only from two characters on.
    SearchProvider::instance()->updateTerm(text);
    m_showingResults = false;
    if (m_query != text) {
        m_query = text;
        emit queryChanged();
    }
    _rebuild();
}

void SearchResults::setQuery(const QString &query)
{
    // The same text still goes through while results are showing, because editing has to bring the
    // page back to suggestions.
    if (query == m_query && !m_showingResults)
        return;
    m_query = query;
    m_showingResults = false;
    emit queryChanged();
    _rebuild();
}

void SearchResults::submitQuery()
{
    m_showingResults = true;
    _rebuild();
}

void SearchResults::clear()
{
    setQuery(QString());
}

void SearchResults::_rebuild()
{
    // The restore check can change m_query, so it runs before the length test and the matching,
    // which then both work on the restored text.
    if (SearchProvider::instance()->restoreInto(m_query))
        emit queryChanged();
    if (!m_showingResults) {
        // Counted before trimming.
        if (m_query.size() < 2) {
            // The size is that of the raw text, so two spaces pass the test while a single letter
            // gives the blank page.
            _show({}, {}, true);
            return;
        }
        SearchProvider::instance()->updateTerm(m_query);
    }
    const LibraryProvider *library = LibraryProvider::i();
    _show(search_rules::matchArtists(library->artistList, m_query),
          search_rules::matchSongs(*LibraryProvider::libraryPlaylist()->songList, m_query), false);
}

void SearchResults::_show(const QList<Artist> &artists, const SongList &songs, bool blank)
{
    // The lists change between begin and end of the reset, as a Qt model requires. The nested
    // models follow, and resultsChanged comes last, so a binding that reads blank, hasArtists or
    // the nested models finds them all in step.
    beginResetModel();
    m_artists = artists;
    m_songs = songs;
    m_blank = blank;
    endResetModel();
    m_artistModel.refresh();
    m_songModel.refresh();
    emit resultsChanged();
}

int SearchResults::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // A title row is counted only for a group that has matches: two artists and three songs give 3
    // + 4 = 7 rows, and three songs alone give 4.
    return int((m_artists.isEmpty() ? 0 : m_artists.size() + 1) + (m_songs.isEmpty() ? 0 : m_songs.size() + 1));
}

QVariant SearchResults::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    qsizetype row = index.row();
    Kind kind;
    qsizetype piece = -1;
    // With two artists and three songs, rows 0 to 2 are the artists' title and rows. Row 4 falls
    // to the else branch, becomes 4 - 3 = 1 and so is the first song, piece 0. A title row has
    // piece -1. Without artists nothing is subtracted and row 0 is the songs' title.
    if (!m_artists.isEmpty() && row <= m_artists.size()) {
        kind = row == 0 ? ArtistsTitle : ArtistRow;
        piece = row - 1;
    } else {
        if (!m_artists.isEmpty())
            row -= m_artists.size() + 1;
        kind = row == 0 ? SongsTitle : SongRow;
        piece = row - 1;
    }

    switch (role) {
    case KindRole:
        return int(kind);
    case PieceIndexRole:
        return int(piece);
    default:
        break;
    }
    switch (kind) {
    case ArtistsTitle:
    case SongsTitle:
        if (role == TextRole || role == AccessibleLabelRole)
            return kind == ArtistsTitle ? kArtistsTitle : kSongsTitle;
        break;
    case ArtistRow: {
        const Artist &artist = m_artists[piece];
        if (role == TextRole)
            return artist.name;
        if (role == SubtitleRole)
            return browse_rules::songCountText(artist.totalSongs);
        if (role == AccessibleLabelRole)
            return browse_rules::artistAccessibleLabel(artist.name);
        break;
    }
    case SongRow: {
        const SongPtr &song = m_songs[piece];
        if (role == TextRole)
            return song->trackName;
        if (role == SubtitleRole)
            return view_rules::artistSubtitle(song->artistNames);
        if (role == DurationTextRole)
            return formatDuration(song->trackDuration);
        if (role == SongRole)
            return QVariant::fromValue(song);
        if (role == AccessibleLabelRole)
            return view_rules::songAccessibleLabel(song->trackName, song->artistNames);
        break;
    }
    }
    // Titles have no subtitle, and only songs have a duration. These two text roles then give an
    // empty string, so that a text binding gets a string and not an undefined value; other roles
    // without a value give an invalid QVariant.
    if (role == SubtitleRole || role == DurationTextRole)
        return QString();
    return {};
}

QHash<int, QByteArray> SearchResults::roleNames() const
{
    return {
        {KindRole, "kind"},
        {TextRole, "rowText"},
        {SubtitleRole, "subtitle"},
        {DurationTextRole, "durationText"},
        {PieceIndexRole, "pieceIndex"},
        {SongRole, "song"},
        {AccessibleLabelRole, "accessibleLabel"},
    };
}

void SearchResults::openArtist(int artistIndex)
{
    if (artistIndex < 0 || artistIndex >= m_artists.size())
        return;
    halvera::spawn(LibraryProvider::i()->showArtistSongs(m_artists[artistIndex]));
    // The section is switched without waiting for the task started above, and the switch is
    // skipped when there is no current menu.
    if (MenuProvider *menu = MenuProvider::current())
        menu->setSelectedItem(MenuProvider::kArtists);
}

void SearchResults::playSong(int songIndex)
{
    // An index outside the current matches is ignored, which covers a tap that arrives after the
    // list has shrunk.
    if (songIndex >= 0 && songIndex < m_songs.size())
        halvera::spawn(PlayerProviderMacos::i()->playFromSearch(m_songs[songIndex]));
}

void SearchResults::playNext(int songIndex)
{
    if (songIndex >= 0 && songIndex < m_songs.size())
        PlayerProviderMacos::i()->addToPlayNext(m_songs[songIndex]);
}
