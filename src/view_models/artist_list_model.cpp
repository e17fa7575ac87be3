/*
 * Serves artist rows to the views from a copy of a list that m_list fetches. setSource and
 * setCustomSource choose that function, and refresh calls it again on each library change,
 * resetting the model only when the list differs. Opening a row starts the library's coroutine for
 * that artist.
 */
#include "view_models/artist_list_model.h"

#include "providers/library_provider.h"
#include "services/artwork_service.h"
#include "utilities/async.h"
#include "view_models/browse_rules.h"
#include "view_models/view_rules.h"

ArtistListModel::ArtistListModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(LibraryProvider::i(), &LibraryProvider::changed, this, &ArtistListModel::refresh);
    // The handler is not told whose picture was saved, so the image role is announced for all
    // rows; the check avoids invalid indexes when there are none.
    connect(ArtworkService::i(), &ArtworkService::saved, this, [this]() {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {ImageSourceRole});
    });
}

void ArtistListModel::setSource(Source source)
{
    if (source == m_source)
        return;
    m_source = source;
    // The function returns the address of the library's own list, so each refresh reads its
    // present contents.
    if (source == FilteredArtists)
        m_list = []() { return &LibraryProvider::i()->filteredArtistList; };
    else
        m_list = {};
    refresh();
    emit sourceChanged();
}

void ArtistListModel::setCustomSource(std::function<const QList<Artist> *()> list)
{
    // Back to NoSource, so that a later setSource(FilteredArtists) is not mistaken for no change
    // and does replace the custom list.
    m_source = NoSource;
    m_list = std::move(list);
    refresh();
}

void ArtistListModel::refresh()
{
    // No function and a null result both count as an empty list.
    const QList<Artist> *list = m_list ? m_list() : nullptr;
    const QList<Artist> next = list ? *list : QList<Artist>();
    // next and m_rows share one block until the library modifies its list, so comparing addresses
    // avoids comparing artists.
    if (next.constData() == m_rows.constData() && next.size() == m_rows.size())
        return; // the same list: nothing changed since the copy was taken
    const bool sizeChanged = next.size() != m_rows.size();
    beginResetModel();
    m_rows = next;
    endResetModel();
    if (sizeChanged)
        emit countChanged();
}

int ArtistListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString ArtistListModel::imageOf(const Artist &artist)
{
    // The artist's own link comes first here, and the image service is asked only when that is
    // missing or empty.
    if (artist.imageUrl && !artist.imageUrl->isEmpty())
        return *artist.imageUrl;
    return ArtworkService::i()->artistImages.value(artist.name).value_or(QString());
}

QVariant ArtistListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Artist &artist = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return artist.name;
    case SongCountRole:
        return browse_rules::songCountText(artist.totalSongs);
    case ImageSourceRole:
        return view_rules::chooseArtwork(imageOf(artist)).url;
    case AccessibleLabelRole:
        return browse_rules::artistAccessibleLabel(artist.name);
    default:
        return {};
    }
}

QHash<int, QByteArray> ArtistListModel::roleNames() const
{
    return {
        {NameRole, "artistName"},
        {SongCountRole, "songCount"},
        {ImageSourceRole, "imageSource"},
        {AccessibleLabelRole, "accessibleLabel"},
    };
}

std::optional<Artist> ArtistListModel::artistAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return std::nullopt;
    return m_rows[row];
}

void ArtistListModel::open(int row)
{
    // A row outside the list does nothing; otherwise the coroutine is spawned and not awaited
    // here.
    if (const std::optional<Artist> artist = artistAt(row))
        halvera::spawn(LibraryProvider::i()->showArtistSongs(*artist));
}
