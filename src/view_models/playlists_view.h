#pragma once

// The playlist store's actions for the views: the add-to-playlist menu's items,
// adding a song, creating a playlist, and the open playlist of the playlists section
// (playing, reordering and removing its songs).

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class PlaylistsView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Playlists)
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The playlists section shows the songs of the selected playlist.
    Q_PROPERTY(bool isShowingPlaylist READ isShowingPlaylist NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedPlaylistName READ selectedPlaylistName NOTIFY selectionChanged)

public:
    explicit PlaylistsView(QObject *parent = nullptr);
    static PlaylistsView *create(QQmlEngine *engine, QJSEngine *);

    int count() const;

    // The add-to-playlist menu as it reads the store now: [{text, value, heading}].
    Q_INVOKABLE QVariantList addToPlaylistItems() const;
    Q_INVOKABLE void addSong(const QString &playlistName, const QVariant &song);
    // After the new-playlist dialog: the song goes to the first user playlist (the one
    // just created); nothing when there is still none (the dialog was cancelled).
    Q_INVOKABLE bool addSongToFirstUserPlaylist(const QVariant &song);
    // False when a playlist with that name exists.
    Q_INVOKABLE bool newPlaylist(const QString &name);

    bool isShowingPlaylist() const { return m_isShowingPlaylist; }
    QString selectedPlaylistName() const { return m_selectedPlaylistName; }
    // Back to the playlists.
    Q_INVOKABLE void hidePlaylist();
    // Removes the song at `row` of the open playlist.
    Q_INVOKABLE void removeSong(int row);
    // Moves the song at `from` of the open playlist so that it ends up at `to`.
    Q_INVOKABLE void moveSong(int from, int to);
    // Plays the open playlist from `row`. A song without a platform that the library
    // list holds is taken as this system's (and the playlists are saved). Answers
    // true when the song was saved on another device, which the view tells the user;
    // it is handed to the player all the same.
    Q_INVOKABLE bool tryToPlay(int row);

signals:
    void countChanged();
    void selectionChanged();

private:
    void _sync();

    int m_count = 0;
    bool m_isShowingPlaylist = false;
    QString m_selectedPlaylistName;
};
