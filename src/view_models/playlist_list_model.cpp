/*
 * Keeps a copy of the store's playlists as rows for a list view. The store's changed signal runs
 * refresh, which compares the two lists and reports one removed row, one appended row or a full
 * reset. The view reads its rows from the copy, while open and remove hand the row's playlist back
 * to the store.
 */
#include "view_models/playlist_list_model.h"

#include "providers/playlist_provider.h"
#include "view_models/browse_rules.h"

PlaylistListModel::PlaylistListModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(PlaylistProvider::i(), &PlaylistProvider::changed, this, &PlaylistListModel::refresh);
    refresh();
}

void PlaylistListModel::refresh()
{
    const QList<PlaylistPtr> &next = PlaylistProvider::i()->playlists;
    if (next == m_rows)
        return;
    const qsizetype oldSize = m_rows.size();
    // A removal of one playlist keeps the other rows (a swiped row leaves alone).
    qsizetype at = 0;
    while (at < next.size() && at < m_rows.size() && next[at] == m_rows[at])
        ++at;
    // at is the first row that differs. With old rows A, B, C and new A, C it is 1, and the new
    // list from 1 equals the old from 2, so only row 1 goes. The size test comes first because it
    // keeps at + 1 within m_rows.
    if (next.size() + 1 == m_rows.size() && std::equal(next.cbegin() + at, next.cend(), m_rows.cbegin() + at + 1)) {
        beginRemoveRows({}, int(at), int(at));
        m_rows = next;
        endRemoveRows();
    } else if (next.size() == m_rows.size() + 1 && at == m_rows.size()) {
        // When at equals the old size, every old row still matches and the new playlist is the
        // last one. An insertion further up takes the reset below.
        beginInsertRows({}, int(at), int(at));
        m_rows = next;
        endInsertRows();
    } else {
        beginResetModel();
        m_rows = next;
        endResetModel();
    }
    // A reorder resets the rows but leaves their number alone, so count is not announced.
    if (oldSize != m_rows.size())
        emit countChanged();
}

int PlaylistListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PlaylistListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Playlist &playlist = *m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return playlist.name;
    case AccessibleLabelRole:
        return browse_rules::playlistAccessibleLabel(playlist.name);
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistListModel::roleNames() const
{
    return {{NameRole, "playlistName"}, {AccessibleLabelRole, "accessibleLabel"}};
}

void PlaylistListModel::open(int row)
{
    if (row >= 0 && row < m_rows.size())
        PlaylistProvider::i()->showPlaylist(m_rows[row]);
}

void PlaylistListModel::remove(int row)
{
    if (row >= 0 && row < m_rows.size())
        PlaylistProvider::i()->removePlaylist(m_rows[row]);
}
