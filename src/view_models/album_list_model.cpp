/*
 * Serves album rows to the views from a copy of a library list picked by the source. Each library
 * change runs refresh, which chooses or works out the list and hands it to _replace, where the
 * model is reset only if the list differs. Pictures are looked up when a row is read, so a newly
 * saved one needs just a dataChanged.
 */
#include "view_models/album_list_model.h"

#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "services/artwork_service.h"
#include "view_models/browse_rules.h"
#include "view_models/view_rules.h"

AlbumListModel::AlbumListModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(LibraryProvider::i(), &LibraryProvider::changed, this, &AlbumListModel::refresh);
    // A picture found or written later shows in the cells on screen.
    connect(ArtworkService::i(), &ArtworkService::saved, this, [this]() {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {ArtworkSourceRole});
    });
}

void AlbumListModel::setSource(Source source)
{
    if (source == m_source)
        return;
    m_source = source;
    // Forgets what the strip was built from. Otherwise, going from the strip to the overview and
    // back with the same albums and artist would return early in refresh and leave the overview's
    // rows in place.
    m_stripFrom = nullptr;
    m_stripFromSize = -1;
    m_stripArtist.reset();
    refresh();
    emit sourceChanged();
}

void AlbumListModel::refresh()
{
    const LibraryProvider *library = LibraryProvider::i();
    switch (m_source) {
    case NoSource:
        _replace({});
        break;
    case FilteredAlbums:
        _replace(library->filteredAlbums);
        break;
    case SelectedArtistAlbums: {
        const std::optional<QString> artist =
            library->selectedArtist ? std::optional<QString>(library->selectedArtist->name) : std::nullopt;
        // Worked out again only when the albums or the artist changed.
        if (m_stripFrom == library->albums.constData() && m_stripFromSize == library->albums.size() &&
            m_stripArtist == artist)
            return;
        // Kept for comparison only and never read through.
        m_stripFrom = library->albums.constData();
        m_stripFromSize = library->albums.size();
        m_stripArtist = artist;
        _replace(artist ? browse_rules::artistAlbums(library->albums, *artist) : QList<Album>());
        break;
    }
    }
}

void AlbumListModel::_replace(const QList<Album> &next)
{
    // QList shares its data until one side is modified. Holding m_rows keeps the old block alive,
    // so an equal address and size mean an unmodified list, and the views keep their scroll
    // position and delegates.
    if (next.constData() == m_rows.constData() && next.size() == m_rows.size())
        return; // the same list: nothing changed since the copy was taken
    // Compared before m_rows is overwritten; the signal waits until the reset is over, when
    // count() already gives the new size.
    const bool sizeChanged = next.size() != m_rows.size();
    beginResetModel();
    m_rows = next;
    endResetModel();
    if (sizeChanged)
        emit countChanged();
}

int AlbumListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString AlbumListModel::artworkOf(const Album &album)
{
    // A missing or empty entry under this key falls through to the album's own link.
    const QString key = ArtworkService::_generateArtworkKey(album.albumName, album.artistNames);
    if (auto found = ArtworkService::i()->artworks.value(key); found && !found->isEmpty())
        return *found;
    return album.albumArt.value_or(QString());
}

QVariant AlbumListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Album &album = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case AlbumNameRole:
        return album.albumName;
    case ArtistNamesRole:
        return album.artistNames;
    case ArtworkSourceRole:
        return view_rules::chooseArtwork(artworkOf(album)).url;
    case AccessibleLabelRole:
        return browse_rules::albumAccessibleLabel(album.albumName, album.artistNames);
    default:
        return {};
    }
}

QHash<int, QByteArray> AlbumListModel::roleNames() const
{
    return {
        {AlbumNameRole, "albumName"},
        {ArtistNamesRole, "artistNames"},
        {ArtworkSourceRole, "artworkSource"},
        {AccessibleLabelRole, "accessibleLabel"},
    };
}

std::optional<Album> AlbumListModel::albumAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return std::nullopt;
    return m_rows[row];
}

void AlbumListModel::open(int row)
{
    // A copy, so it stays intact if showing the album makes the library change and refresh
    // replaces m_rows.
    const std::optional<Album> album = albumAt(row);
    if (!album)
        return;
    const Source source = m_source; // this model may be gone once the views rebuild
    LibraryProvider::i()->showAlbumSongs(nullptr, *album);
    // Without a current menu the album is still shown; only the change of screen is skipped.
    if (source == SelectedArtistAlbums)
        if (MenuProvider *menu = MenuProvider::current())
            menu->setSelectedItem(MenuProvider::kAlbums);
}
