#pragma once

// The playlist store's actions for the views: the add-to-playlist menu's items,
// adding a song, creating a playlist.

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

signals:
    void countChanged();

private:
    int m_count = 0;
};
