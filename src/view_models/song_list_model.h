#pragma once

// A list of songs for the views: one row per song of a shared song list of the
// library or the player, read on demand by the list and grid delegates.
//
// The model keeps its own copy of the list (it shares the songs and, until the
// owner changes its list, the list's storage too). When the library or the player
// notifies, it compares that copy with the owner's list and tells the view exactly
// what happened: rows appended or inserted in one place (a scan, "Play next"), rows
// removed in one place, a few songs replaced, the same songs in a new order (a sort:
// the view keeps its delegates) or, for anything else, a new list. The row of the
// song being played is a role, updated for the rows that gain or lose it.

#include "models/playlist.h"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class SongListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Source source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Source {
        NoSource,
        // The songs view's list: every song passing the genre filter, in the sort order.
        FilteredSongs,
        // The list the player plays from.
        PlayingQueue,
        // The open album's songs and the open artist's songs, as handed to the player.
        SelectedAlbumSongs,
        SelectedArtistSongs,
        // The songs of the playlist the playlists section shows.
        SelectedPlaylistSongs,
    };
    Q_ENUM(Source)

    enum Role {
        TrackNameRole = Qt::UserRole + 1,
        // The artist line of a row: nothing for a missing or "<unknown>" artist.
        SubtitleRole,
        // The artist text as stored ("" when absent).
        ArtistNamesRole,
        DurationTextRole,
        GenreRole,
        // What the artwork view loads: a file:// or web address, or empty for the placeholder.
        ArtworkSourceRole,
        ArtworkKindRole,
        PathRole,
        // Songs made on another system cannot be played from the queue.
        PlayableRole,
        // The row of the song the player is playing from this list.
        SelectedRole,
        // "Play TITLE by ARTIST".
        AccessibleLabelRole,
        // The song itself, handed back to the actions (play next, add to playlist).
        SongRole,
    };
    Q_ENUM(Role)

    // How the playing row is found.
    enum class Selection {
        // Rows r of the player's list, when that list has the given name, whose song
        // has the current song's path (the player's list is the list shown).
        playerListNamed,
        // The same for whatever list the player plays.
        playerList,
        // Rows whose song has the current song's path, whatever list the player plays.
        currentPath,
        // The same while the player's list has the name of the playlist the playlists
        // section shows.
        currentPathInSelectedPlaylist,
        // No row is ever selected.
        none,
    };

    explicit SongListModel(QObject *parent = nullptr);
    ~SongListModel() override;

    Source source() const { return m_source; }
    void setSource(Source source);
    // A list of the caller's own (tests, other views): `list` answers the list to show
    // (null: none); the model follows `notifiers`' changed() signals.
    void setCustomSource(std::function<const SongList *()> list, Selection selection, QString playlistName,
                         QList<QObject *> notifiers);

    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The song of a row (null outside the list).
    SongPtr songAt(int row) const;
    Q_INVOKABLE QVariant song(int row) const;
    // Compares the shown copy with the owner's list now (normally done on notify).
    Q_INVOKABLE void refresh();
    // Reads a row again: its song was changed in place (a playlist song given this
    // system's platform).
    Q_INVOKABLE void refreshRow(int row);

signals:
    void sourceChanged();
    void countChanged();

private:
    void _follow(const QList<QObject *> &notifiers);
    void _applyList(const SongList &next);
    void _updateSelection();
    QList<int> _selectedRows() const;

    Source m_source = NoSource;
    std::function<const SongList *()> m_list;
    Selection m_selection = Selection::playerList;
    QString m_playlistName;
    QList<QMetaObject::Connection> m_connections;
    SongList m_rows;
    QList<int> m_selected; // the selected rows, ascending (usually one)
    struct SelectionKey {
        const void *playingData;
        qsizetype playingSize;
        const Song *currentSong;
        QString playlistName;
        const void *rowsData;
        qsizetype rowsSize;
        bool operator==(const SelectionKey &) const = default;
    };
    std::optional<SelectionKey> m_selectionKey;
};

Q_DECLARE_METATYPE(SongPtr)
