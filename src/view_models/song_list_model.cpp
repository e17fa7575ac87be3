/*
 * Feeds song rows to the views from a list that is owned elsewhere. Choosing a source installs a
 * getter, a rule for finding the playing row and the objects to follow; from then on each
 * changed() signal runs refresh(). That fetches the list, brings m_rows into line with it through
 * the narrowest model signal that fits, and then looks at the selected rows. data() answers from
 * m_rows and not from the owner's list, so the rows a view reads stay in step with the signals it
 * was sent.
 */
#include "view_models/song_list_model.h"

#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "providers/playlist_provider.h"
#include "services/artwork_service.h"
#include "utilities/duration_format.h"
#include "view_models/view_rules.h"

#include <QHash>
#include <QMetaMethod>

namespace {

// Whether both lists hold the same song objects, each as often, in any order: an
// order-independent fingerprint of the objects' addresses (their sum and the sum of
// a mix of each), one pass over each list with no allocation. A sort of 100,000 songs
// is told as a new order without building a set of them.
bool sameMembers(const SongList &a, const SongList &b)
{
    if (a.size() != b.size())
        return false;
    auto fingerprint = [](const SongList &list) {
        quint64 sum = 0;
        quint64 mixed = 0;
        for (const SongPtr &song : list) {
            quint64 x = quint64(quintptr(song.get()));
            sum += x;
            // The plain sum alone would also match for different addresses, such as 1 + 4 and 2 +
            // 3; mixing the bits before adding makes such a match very unlikely. Addition gives
            // the same total in any order, and unsigned overflow wraps alike for both lists.
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdULL;
            x ^= x >> 33;
            mixed += x;
        }
        return std::pair(sum, mixed);
    };
    return fingerprint(a) == fingerprint(b);
}

// True when `next` is `rows` with one song of the range [at, at + length) taken out
// at one end of the range and put back at the other.
bool movedOne(const SongList &rows, const SongList &next, qsizetype at, qsizetype length)
{
    // Needs a length of at least 1 and a range that lies inside both lists.
    const qsizetype last = at + length - 1;
    // A B C D becoming B C D A: A went from first to last, and each other next[i] must equal
    // rows[i + 1]. Two swapped songs fit both directions and are told as a move down.
    if (rows[at] == next[last]) { // moved down: the others shift up by one
        for (qsizetype i = at; i < last; ++i)
            if (rows[i + 1] != next[i])
                return false;
        return true;
    }
    // A B C D becoming D A B C: D went from last to first, and each other next[i] must equal
    // rows[i - 1].
    if (rows[last] == next[at]) { // moved up
        for (qsizetype i = at + 1; i <= last; ++i)
            if (rows[i - 1] != next[i])
                return false;
        return true;
    }
    return false;
}

// At most this many songs replaced in place are told row by row; more is a new list.
constexpr qsizetype kMaxReplacedRows = 64;

} // namespace

SongListModel::SongListModel(QObject *parent) : QAbstractListModel(parent)
{
    // Registers the song pointer type at run time, before song() or SongRole hands one out in a
    // QVariant.
    qRegisterMetaType<SongPtr>();
    // A picture found or written later shows in the rows on screen.
    connect(ArtworkService::i(), &ArtworkService::saved, this, [this]() {
        // The handler does not look at which picture was saved, so it announces all rows but only
        // the two artwork roles. An empty list has no valid first or last index to send.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {ArtworkSourceRole, ArtworkKindRole});
    });
}

SongListModel::~SongListModel() = default;

void SongListModel::setSource(Source source)
{
    // Setting the same source again does not refresh the rows; refresh() is there for that.
    if (source == m_source)
        return;
    m_source = source;
    switch (source) {
    case NoSource:
        // An empty getter makes the refresh clear the rows, and with no notifiers nothing fills
        // them again until another source is set.
        setCustomSource({}, Selection::playerList, QString(), {});
        break;
    case FilteredSongs:
        setCustomSource([]() { return LibraryProvider::filteredSongList().get(); }, Selection::playerListNamed,
                        LibraryProvider::kLibraryPlaylistName, {LibraryProvider::i(), PlayerProviderMacos::i()});
        break;
    case PlayingQueue:
        setCustomSource(
            []() -> const SongList * {
                // Looked up anew at each refresh, because the player may hold another playlist by
                // then. No playlist gives null, which is shown as an empty list.
                const PlaylistPtr &playlist = PlayerProviderMacos::i()->currentPlaylist;
                return playlist ? playlist->songList.get() : nullptr;
            },
            Selection::playerList, QString(), {LibraryProvider::i(), PlayerProviderMacos::i()});
        break;
    case SelectedAlbumSongs:
        setCustomSource(
            []() -> const SongList * {
                const PlaylistPtr &playlist = PlayerProviderMacos::i()->selectedAlbumPlaylist;
                return playlist ? playlist->songList.get() : nullptr;
            },
            Selection::currentPath, QString(), {LibraryProvider::i(), PlayerProviderMacos::i()});
        break;
    case SelectedArtistSongs:
        setCustomSource(
            []() -> const SongList * {
                const PlaylistPtr &playlist = PlayerProviderMacos::i()->selectedArtistPlaylist;
                return playlist ? playlist->songList.get() : nullptr;
            },
            Selection::currentPath, QString(), {LibraryProvider::i(), PlayerProviderMacos::i()});
        break;
    case SelectedPlaylistSongs:
        // The list comes from PlaylistProvider, so that is followed for the rows, and the player
        // for the song being played.
        setCustomSource(
            []() -> const SongList * {
                const PlaylistPtr &playlist = PlaylistProvider::i()->selectedPlaylist;
                return playlist ? playlist->songList.get() : nullptr;
            },
            Selection::currentPathInSelectedPlaylist, QString(),
            {PlaylistProvider::i(), PlayerProviderMacos::i()});
        break;
    }
    // Sent last, so that a handler finds the new source's rows already in place.
    emit sourceChanged();
}

void SongListModel::setCustomSource(std::function<const SongList *()> list, Selection selection,
                                    QString playlistName, QList<QObject *> notifiers)
{
    m_list = std::move(list);
    m_selection = selection;
    m_playlistName = std::move(playlistName);
    _follow(notifiers);
    // Fills the rows at once instead of waiting for the first changed(). It has to come after the
    // getter is stored, since refresh() calls it.
    refresh();
}

void SongListModel::_follow(const QList<QObject *> &notifiers)
{
    // Without this the notifiers of the previous source would go on triggering refresh().
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    for (QObject *notifier : notifiers) {
        // The notifiers arrive as plain QObjects, so changed() is looked up by its signature at
        // run time. An object without that signal is skipped; a null pointer must not be in the
        // list.
        const int signal = notifier->metaObject()->indexOfSignal("changed()");
        if (signal < 0)
            continue;
        // Connecting through QMetaMethod needs refresh() to be known to the meta-object system,
        // which its Q_INVOKABLE mark sees to. The handles are kept so that the next _follow() can
        // disconnect them.
        m_connections.append(connect(notifier, notifier->metaObject()->method(signal), this,
                                     metaObject()->method(metaObject()->indexOfMethod("refresh()"))));
    }
}

void SongListModel::refresh()
{
    const SongList *list = m_list ? m_list() : nullptr;
    _applyList(list ? *list : SongList());
    // Comes after the rows, because the selection is held as row numbers into the new m_rows.
    _updateSelection();
}

void SongListModel::_applyList(const SongList &next)
{
    const qsizetype oldSize = m_rows.size();
    const qsizetype newSize = next.size();
    // m_rows shares the storage it was copied from, so an owner changing its list detaches to a
    // new address first. The same address and size therefore mean the same song pointers. A song
    // edited in place is not noticed here; refreshRow() tells the view of that.
    if (oldSize == newSize && (m_rows.constData() == next.constData() || oldSize == 0))
        return; // the same storage: nothing changed since the copy was taken

    const qsizetype common = std::min(oldSize, newSize);
    // Equal rows at both ends are set aside, which leaves one changed range. A B C D becoming A X
    // Y D gives prefix 1, suffix 1, and 2 rows each for removed and inserted.
    qsizetype prefix = 0;
    while (prefix < common && m_rows[prefix] == next[prefix])
        ++prefix;
    if (prefix == oldSize && prefix == newSize) {
        m_rows = next; // equal contents: share the owner's storage from now on
        return;
    }
    qsizetype suffix = 0;
    // The limit keeps a row from being counted in both ends. For A A becoming A A A the prefix is
    // 2, so the suffix stays 0 and one row is inserted at row 2.
    while (suffix < common - prefix && m_rows[oldSize - 1 - suffix] == next[newSize - 1 - suffix])
        ++suffix;
    const qsizetype removed = oldSize - prefix - suffix;
    const qsizetype inserted = newSize - prefix - suffix;

    if (removed == 0) {
        // A B D becoming A B C D has prefix 2 and inserted 1, so rows 2 to 2 are announced. Equal
        // lists have returned above, so inserted is at least 1 here. m_rows must change between
        // the begin and end calls, as the view may still read the old rows during the first.
        beginInsertRows({}, int(prefix), int(prefix + inserted - 1));
        m_rows = next;
        endInsertRows();
    } else if (inserted == 0) {
        beginRemoveRows({}, int(prefix), int(prefix + removed - 1));
        m_rows = next;
        endRemoveRows();
    } else if (removed == inserted && removed > 1 && movedOne(m_rows, next, prefix, removed)) {
        // One song moved (a drag in a playlist): the view keeps every delegate.
        const bool down = m_rows[prefix] == next[prefix + removed - 1];
        const int from = int(down ? prefix : prefix + removed - 1);
        // beginMoveRows() wants the row in front of which the song goes, counted before the move.
        // With prefix 1 and removed 3, a move down goes from 1 to 4 and a move up from 3 to 1.
        const int to = int(down ? prefix + removed : prefix);
        beginMoveRows({}, from, from, {}, to);
        m_rows = next;
        endMoveRows();
    } else if (removed == inserted && removed <= kMaxReplacedRows) {
        m_rows = next;
        // No roles are named, so the view reads all of them again for these rows.
        emit dataChanged(index(int(prefix)), index(int(prefix + removed - 1)));
    } else if (sameMembers(m_rows, next)) {
        // A new order of the same songs: the view keeps its delegates and rebinds them.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Persistent indexes, such as the one a view keeps for its current row, have to follow
        // their song to its new row. The hash is built only when there are some.
        const QModelIndexList persistent = persistentIndexList();
        QModelIndexList moved;
        if (!persistent.isEmpty()) {
            QHash<const Song *, int> newRow;
            newRow.reserve(newSize);
            // Runs from the end so that, for a song listed twice, the lowest row is inserted last
            // and wins.
            for (qsizetype row = newSize - 1; row >= 0; --row)
                newRow.insert(next[row].get(), int(row));
            for (const QModelIndex &old : persistent)
                moved.append(index(newRow.value(m_rows[old.row()].get(), old.row())));
        }
        // Waits until here because the loop above finds each index's song through the old rows.
        m_rows = next;
        if (!persistent.isEmpty())
            changePersistentIndexList(persistent, moved);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else {
        // No smaller signal describes the change, so the view drops what it holds and reads the
        // list afresh.
        beginResetModel();
        m_rows = next;
        endResetModel();
    }
    // Comes after the rows are replaced, so that a handler reading count gets the new size.
    if (oldSize != newSize)
        emit countChanged();
}

QList<int> SongListModel::_selectedRows() const
{
    QList<int> rows;
    if (!m_list || m_selection == Selection::none)
        return rows;
    const PlayerProviderMacos *player = PlayerProviderMacos::i();
    if (!player->currentSong || !player->currentPlaylist)
        return rows;
    if (m_selection == Selection::currentPath || m_selection == Selection::currentPathInSelectedPlaylist) {
        if (m_selection == Selection::currentPathInSelectedPlaylist) {
            const PlaylistPtr &shown = PlaylistProvider::i()->selectedPlaylist;
            if (!shown || shown->name != player->currentPlaylist->name)
                return rows;
        }
        const QString &path = player->currentSong->path;
        // The walk does not stop at the first match, since the same file may stand in the list
        // more than once and each of its rows is marked.
        for (qsizetype row = 0; row < m_rows.size(); ++row)
            if (m_rows[row]->path == path)
                rows.append(int(row));
        return rows;
    }
    if (m_selection == Selection::playerListNamed && player->currentPlaylist->name != m_playlistName)
        return rows;
    const SongList &playing = *player->currentPlaylist->songList;
    const QString &path = player->currentSong->path;
    // Rows are matched by position in the player's list, and the two lists may differ in length.
    // With 5 songs playing and 3 shown, only rows 0 to 2 are looked at, so no row outside the
    // model is returned.
    const qsizetype limit = std::min(playing.size(), m_rows.size());
    // The current index is the usual answer; the rest of the list is checked for
    // other rows of the same file.
    for (qsizetype row = 0; row < limit; ++row)
        if (playing[row]->path == path)
            rows.append(int(row));
    return rows;
}

void SongListModel::_updateSelection()
{
    // The rows depend on the player's list and song and on the rows shown; when none of
    // them changed since the last look, neither did the answer.
    const PlayerProviderMacos *player = PlayerProviderMacos::i();
    const SongList *playing = player->currentPlaylist ? player->currentPlaylist->songList.get() : nullptr;
    // Comparing addresses and sizes avoids a walk over both lists at every notification. The size
    // -1 keeps a missing list apart from an empty one.
    SelectionKey key{playing ? playing->constData() : nullptr,
                     playing ? playing->size() : -1,
                     player->currentSong.get(),
                     player->currentPlaylist ? player->currentPlaylist->name : QString(),
                     m_rows.constData(),
                     m_rows.size()};
    if (m_selectionKey && *m_selectionKey == key)
        return;
    m_selectionKey = std::move(key);
    const QList<int> next = _selectedRows();
    if (next == m_selected)
        return;
    // m_selected is replaced before the signals go out, because data() answers SelectedRole from
    // it and a view may ask while handling them.
    const QList<int> previous = std::exchange(m_selected, next);
    // Only the difference is told: when the selection goes from row 3 to row 4, those two rows are
    // announced. An old row can lie past the end of a list that has become shorter, hence the
    // range test.
    for (int row : previous)
        if (!m_selected.contains(row) && row < m_rows.size())
            emit dataChanged(index(row), index(row), {SelectedRole});
    for (int row : m_selected)
        if (!previous.contains(row))
            emit dataChanged(index(row), index(row), {SelectedRole});
}

void SongListModel::refreshRow(int row)
{
    if (row >= 0 && row < m_rows.size())
        emit dataChanged(index(row), index(row));
}

int SongListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which is itself a row, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

SongPtr SongListModel::songAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    return m_rows[row];
}

QVariant SongListModel::song(int row) const
{
    const SongPtr song = songAt(row);
    // A null song becomes an invalid QVariant, which QML sees as undefined.
    return song ? QVariant::fromValue(song) : QVariant();
}

QVariant SongListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // Not const, because the artwork roles below store the picture they find in the song. The
    // object is shared, so other holders of this song see that too.
    Song &song = *m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TrackNameRole:
        return song.trackName;
    case SubtitleRole:
        return view_rules::artistSubtitle(song.artistNames);
    case ArtistNamesRole:
        return song.artistNames.value_or(QString());
    case DurationTextRole:
        return formatDuration(song.trackDuration);
    case GenreRole:
        return song.genre.value_or(QString());
    case ArtworkSourceRole:
    case ArtworkKindRole: {
        // The song shows its album's picture, else its artist's; the answer is kept
        // on the song.
        if (auto artwork = ArtworkService::i()->getSongArtwork(song); artwork && artwork != song.imageUrl)
            song.imageUrl = artwork;
        // Both artwork roles go through the same choice, so kind and address agree. A song without
        // a picture passes an empty string and gets the placeholder.
        const auto choice = view_rules::chooseArtwork(song.imageUrl.value_or(QString()));
        if (role == ArtworkKindRole)
            return int(choice.kind);
        return choice.url;
    }
    case PathRole:
        return song.path;
    case PlayableRole:
        return song.platform == kThisPlatform;
    case SelectedRole:
        return m_selected.contains(index.row());
    case AccessibleLabelRole:
        return view_rules::songAccessibleLabel(song.trackName, song.artistNames);
    case SongRole:
        return QVariant::fromValue(m_rows[index.row()]);
    default:
        return {};
    }
}

QHash<int, QByteArray> SongListModel::roleNames() const
{
    // QML delegates reach the roles by these names, so renaming one breaks its users. The map
    // replaces that of the base class, which leaves Qt::DisplayRole without a name although data()
    // answers it.
    return {
        {TrackNameRole, "trackName"},
        {SubtitleRole, "subtitle"},
        {ArtistNamesRole, "artistNames"},
        {DurationTextRole, "durationText"},
        {GenreRole, "genre"},
        {ArtworkSourceRole, "artworkSource"},
        {ArtworkKindRole, "artworkKind"},
        {PathRole, "path"},
        {PlayableRole, "playable"},
        {SelectedRole, "selected"},
        {AccessibleLabelRole, "accessibleLabel"},
        {SongRole, "song"},
    };
}
