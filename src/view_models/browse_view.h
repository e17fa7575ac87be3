#pragma once

// What the album and artist sections read besides their lists: whether an album or
// an artist is open, the open album's header, the open artist's name, and their
// actions. Each property has its own change signal, emitted only when it changed.

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class BrowseView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Browse)
    QML_SINGLETON
    Q_PROPERTY(bool showingAlbumSongs READ showingAlbumSongs NOTIFY showingAlbumSongsChanged)
    Q_PROPERTY(bool showingArtistSongs READ showingArtistSongs NOTIFY showingArtistSongsChanged)
    // The player holds the open album's (artist's) list.
    Q_PROPERTY(bool hasAlbumSongs READ hasAlbumSongs NOTIFY albumChanged)
    Q_PROPERTY(bool hasArtistSongs READ hasArtistSongs NOTIFY artistChanged)
    // An album (artist) is selected: its header shows.
    Q_PROPERTY(bool hasSelectedAlbum READ hasSelectedAlbum NOTIFY albumChanged)
    Q_PROPERTY(QString albumName READ albumName NOTIFY albumChanged)
    // The album's artist line: nothing for "<unknown>".
    Q_PROPERTY(QString albumArtist READ albumArtist NOTIFY albumChanged)
    // The header's picture: the larger rendition of a catalogue picture, a file, or
    // empty for the logo.
    Q_PROPERTY(QUrl albumHeaderArtwork READ albumHeaderArtwork NOTIFY albumChanged)
    Q_PROPERTY(bool hasSelectedArtist READ hasSelectedArtist NOTIFY artistChanged)
    Q_PROPERTY(QString artistName READ artistName NOTIFY artistChanged)
    // "Play all" plays while the songs view's list holds a song.
    Q_PROPERTY(bool canPlayAll READ canPlayAll NOTIFY canPlayAllChanged)

public:
    explicit BrowseView(QObject *parent = nullptr);
    static BrowseView *create(QQmlEngine *engine, QJSEngine *);

    bool showingAlbumSongs() const { return m_showingAlbumSongs; }
    bool showingArtistSongs() const { return m_showingArtistSongs; }
    bool hasAlbumSongs() const { return m_hasAlbumSongs; }
    bool hasArtistSongs() const { return m_hasArtistSongs; }
    bool hasSelectedAlbum() const { return m_hasSelectedAlbum; }
    QString albumName() const { return m_albumName; }
    QString albumArtist() const { return m_albumArtist; }
    QUrl albumHeaderArtwork() const { return m_albumHeaderArtwork; }
    bool hasSelectedArtist() const { return m_hasSelectedArtist; }
    QString artistName() const { return m_artistName; }
    bool canPlayAll() const { return m_canPlayAll; }

    // Back to the overview; playback goes on.
    Q_INVOKABLE void stopShowingAlbumSongs();
    Q_INVOKABLE void stopShowingArtistSongs();
    // Plays the open album's (artist's) list from `row`.
    Q_INVOKABLE void playAlbumRow(int row);
    Q_INVOKABLE void playArtistRow(int row);

signals:
    void showingAlbumSongsChanged();
    void showingArtistSongsChanged();
    void albumChanged();
    void artistChanged();
    void canPlayAllChanged();

private:
    void _sync();

    bool m_showingAlbumSongs = false;
    bool m_showingArtistSongs = false;
    bool m_hasAlbumSongs = false;
    bool m_hasArtistSongs = false;
    bool m_hasSelectedAlbum = false;
    QString m_albumName;
    QString m_albumArtist;
    QUrl m_albumHeaderArtwork;
    bool m_hasSelectedArtist = false;
    QString m_artistName;
    bool m_canPlayAll = false;
};
