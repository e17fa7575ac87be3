#pragma once

// The media session: the now-playing item and the playback state in the form desktop
// media controls use. Play and pause requests of the player pass through here: the
// handler publishes its new state, then calls the player back. Publishing means
// storing the value and emitting changed(); the desktop bridge (MPRIS) reads it.

#include "models/song.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <optional>

// What the media session needs from the player. The player registers itself at
// construction, so this layer does not depend on the providers.
class MediaSessionPlayer {
public:
    virtual ~MediaSessionPlayer() = default;
    // The song playing or ready to play, or nullptr.
    virtual SongPtr nowPlayingSong() const = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
};

// One entry of the desktop's now-playing display.
struct MediaItem {
    QString id; // the song's path
    QString title;
    std::optional<QString> album;
    std::optional<QString> artist;          // absent when the song's artist is unknown
    std::optional<qint64> durationMs;       // absent unless 1 ms or more
    std::optional<QUrl> artUri;             // the song's picture, else the default artwork
    bool playable = true;

    bool operator==(const MediaItem &) const = default;
};

struct MediaControl {
    QString label;
    QString action; // "skipToPrevious", "play", "pause", "skipToNext"
    bool operator==(const MediaControl &) const = default;
};

struct PlaybackState {
    enum class Processing { idle, ready };
    QList<MediaControl> controls;
    bool playing = false;
    Processing processingState = Processing::idle;
    bool operator==(const PlaybackState &) const = default;
};

class MyAudioHandler : public QObject {
    Q_OBJECT
public:
    static inline const QString kDefaultArtworkFileName = QStringLiteral("logo.png");

    // The one handler; created on first use, which starts writing the default artwork.
    static MyAudioHandler *i();
    // Destroys the instance (tests only).
    static void _resetForTests();

    void setPlayer(MediaSessionPlayer *player) { m_player = player; }
    MediaSessionPlayer *player() const { return m_player; }

    // Writes the program's logo as the default artwork file in the application data
    // directory (never in a folder of the user's own files) and keeps its address.
    QCoro::Task<void> loadDefaultImage();
    // Publishes the now-playing item of the player's current song.
    void setMediaItem();
    // Publishes the playing state, then the player's play.
    QCoro::Task<void> play();
    // Publishes the paused state, then the player's pause.
    QCoro::Task<void> pause();

    // The item a song is shown as.
    MediaItem mediaItemFor(const Song &song) const;

    const std::optional<MediaItem> &mediaItem() const { return m_mediaItem; }
    const PlaybackState &playbackState() const { return m_playbackState; }
    const std::optional<QUrl> &defaultArtworkUri() const { return m_defaultArtworkUri; }
    // Where the default artwork file is written.
    static QString defaultArtworkPath();

signals:
    void changed();

private:
    MyAudioHandler();

    MediaSessionPlayer *m_player = nullptr;
    std::optional<MediaItem> m_mediaItem;
    PlaybackState m_playbackState;
    std::optional<QUrl> m_defaultArtworkUri;
};
