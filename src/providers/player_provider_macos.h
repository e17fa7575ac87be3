#pragma once

// The player: decides what plays and tells the native host to do it. It holds the
// current list and song, the play mode and the reference frequency; it starts tracks
// by path, pauses, resumes and seeks; it moves through the list by the play mode;
// inserts songs to play next; and reacts to the host's end-of-track report. Every
// track is retuned by the pitch offset of the chosen frequency.
//
// One instance on the UI thread. Flags, not locks, keep overlapping requests apart:
// `isStarting` while a start waits for the host, `ignoreSongEnded` for one second
// after each start and each accepted end-of-track report, `seekInProgress` for 200 ms
// after each seek.
//
// So that an album plays through without a gap, the host is told ahead of time which
// track the player will start when the current one ends by itself ("setNextSource"),
// and told again whenever that choice changes: the mode, the list, the current song.
// The host then runs on into that track at the end, and the player's own start of it
// finds it already playing. The choice is named only outside the one-second window in
// which end-of-track reports are ignored, so a track the player would not move on
// from never runs on.

#include "interfaces/player_provider.h"
#include "models/enums.h"
#include "models/playlist.h"
#include "services/my_audio_handler.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <random>

class NativeChannel;

class PlayerProviderMacos : public QObject, public PlayerProvider, public MediaSessionPlayer {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ playing NOTIFY changed)
    Q_PROPERTY(int frequencyIndex READ currentFrequencyIndex NOTIFY changed)
    Q_PROPERTY(bool tuneFromRecording READ tunesFromRecording NOTIFY changed)
    Q_PROPERTY(int playMode READ currentPlayMode NOTIFY changed)
    Q_PROPERTY(int currentSongIndex READ songIndex NOTIFY changed)
    Q_PROPERTY(bool hasCurrentSong READ hasCurrentSong NOTIFY changed)
    Q_PROPERTY(QString currentSongPath READ currentSongPath NOTIFY changed)
    Q_PROPERTY(QString currentTrackName READ currentTrackName NOTIFY changed)
    Q_PROPERTY(QString currentArtistNames READ currentArtistNames NOTIFY changed)
    Q_PROPERTY(QString currentPlaylistName READ currentPlaylistName NOTIFY changed)
    Q_PROPERTY(double volume READ currentVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ isMuted NOTIFY volumeChanged)
    Q_PROPERTY(int replayGainMode READ currentReplayGainMode NOTIFY levellingChanged)

public:
    static inline const QString kCantPlayMessage =
        QStringLiteral("Can't play these files. Try re-adding your music folder from Settings.");
    static inline const QString kNoNextMessage = QStringLiteral("No next track found.");
    static inline const QString kNoPreviousMessage = QStringLiteral("No previous track found.");
    static inline const QString kPlayingQueueName = QStringLiteral("Playing Queue");

    static constexpr int kMaxPlayedPaths = 1000;
    static constexpr int kMaxFailedStarts = 20;
    static constexpr std::chrono::milliseconds kSongEndedIgnoreWindow{1000};
    static constexpr std::chrono::milliseconds kSeekGate{200};

    // The one player, created on first access with the host channel in use then
    // (NativeChannel::i()); registers itself as PlayerProvider::i() and as the media
    // session's player.
    static PlayerProviderMacos *i();
    // Destroys the instance and unregisters it (tests only; the next i() makes a new
    // player on the channel then in use).
    static void _resetForTests();

    ~PlayerProviderMacos() override;

    // ---- State ----
    NativeChannel *channel = nullptr;
    int frequencyIndex = 0;
    // Retune each song from its own measured pitch (the "tuneFromRecording" preference).
    bool tuneFromRecording = false;
    PlayMode playMode = PlayMode::normal;
    PlaylistPtr currentPlaylist;
    SongPtr currentSong;
    int currentSongIndex = 0;
    bool isPlaying = false;
    bool hasLoadedTrack = false;
    double pendingPosition = 0; // seconds
    bool seekInProgress = false;
    QStringList playedPaths;
    QList<int> shuffleOrder;
    int shufflePosition = 0;
    bool playOnce = false;
    bool ignoreSongEnded = false;
    bool isStarting = false;
    int failedPlayCount = 0;
    PlaylistPtr selectedAlbumPlaylist;
    PlaylistPtr selectedArtistPlaylist;

    // ---- Operations ----
    void setPitch(int index);
    // Turns retuning from each recording's own pitch on or off; heard at once, through
    // the same host call as a change of frequency.
    void setTuneFromRecording(bool on);
    // The offset in cents `song` is shifted by under the current frequency and option.
    double pitchOffsetFor(const SongPtr &song) const;
    // A song's own pitch was just measured: the views showing the current song hear of
    // it. What plays keeps its offset until the next track start or pitch change, so
    // the pitch never moves in the middle of a song by itself.
    void recordingPitchMeasured(const QString &path);
    // The offset last sent to the host.
    double sentPitchOffset() const { return m_sentCents; }

    // The volume as the slider shows it, 0 to 1, kept across runs. The host's gain is
    // its cube, so that equal steps of the slider sound like equal steps of loudness
    // (and a third of the way down halves the loudness). Any change of the volume ends
    // a mute; muting keeps the volume for when it ends.
    Q_INVOKABLE void setVolume(double volume);
    // Up or down by `percent` points of the slider.
    Q_INVOKABLE void stepVolume(int percent);
    Q_INVOKABLE void toggleMute();
    void setMuted(bool muted);
    static double gainForVolume(double volume) { return volume * volume * volume; }
    double currentVolume() const { return m_volume; }
    bool isMuted() const { return m_muted; }
    // The volume as heard: 0 while muted (what the desktop's media controls show).
    double heardVolume() const { return m_muted ? 0.0 : m_volume; }
    // Loudness levelling from the files' gain tags: 0 off, 1 by track, 2 by album;
    // kept across runs.
    void setReplayGainMode(int mode);
    int currentReplayGainMode() const { return m_replayGainMode; }
    QCoro::Task<void> playWithPath(QString path, bool once = false);
    QCoro::Task<void> _play();
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    void stop();
    QCoro::Task<void> togglePlay();
    QCoro::Task<void> seekPosition(int seconds);
    QCoro::Task<std::optional<double>> trackPosition();
    int _ensureCurrentSongIndex();
    void shuffle(int index);
    QCoro::Task<void> playNext();
    QCoro::Task<void> playPrevious();
    QCoro::Task<void> onSongEndedPlayNext();
    void addToPlayNext(const SongPtr &song);
    QCoro::Task<void> playFromSearch(SongPtr song);
    QCoro::Task<void> playFromPlaylist(int index, PlaylistPtr playlist) override;
    QCoro::Task<void> setCurrentSongSource();
    void loadLastPlayedSong() override;
    void clearState();
    bool isSongSelected(const QString &playlistName, int index) const;
    QCoro::Task<void> setPlayMode(PlayMode mode);

    void setSelectedAlbumPlaylist(PlaylistPtr playlist) override;
    void setSelectedArtistPlaylist(PlaylistPtr playlist) override;
    SongPtr nowPlayingSong() const override { return currentSong; }

    // The lists may have changed under the player (a new filter, sort or scan of the
    // library, an edited playlist): the track that follows the current one is worked
    // out again and, when it changed, named to the host.
    void refreshNextSource();

    // The same operations for the views: each starts its task without waiting.
    Q_INVOKABLE void requestTogglePlay();
    Q_INVOKABLE void requestPlayNext();
    Q_INVOKABLE void requestPlayPrevious();
    Q_INVOKABLE void requestSeek(int seconds);
    Q_INVOKABLE void requestPlayMode(int mode);
    Q_INVOKABLE void requestPitch(int index) { setPitch(index); }
    Q_INVOKABLE void requestTuneFromRecording(bool on) { setTuneFromRecording(on); }

    bool playing() const { return isPlaying; }
    int currentFrequencyIndex() const { return frequencyIndex; }
    bool tunesFromRecording() const { return tuneFromRecording; }
    int currentPlayMode() const { return int(playMode); }
    int songIndex() const { return currentSongIndex; }
    bool hasCurrentSong() const { return currentSong != nullptr; }
    // A track is loaded and it is the current song's: resuming plays what the views
    // show, and a seek moves it.
    bool currentSongLoaded() const;
    QString currentSongPath() const;
    QString currentTrackName() const;
    QString currentArtistNames() const;
    QString currentPlaylistName() const;

signals:
    void changed();
    // The position jumped to `seconds`: a seek went through (when the host had no
    // track loaded, the place is kept for the next play), or the current song was
    // handed to the host afresh and stands at 0.
    void seeked(int seconds);
    // The host started `path` from its beginning (also the same track again).
    void trackStarted(const QString &path);
    // A track ended and the player is working out what follows (songEndHandled when
    // that is done, whether something plays or not). Between the two the stop is only
    // the moment between two tracks.
    void songEnding();
    void songEndHandled();
    void volumeChanged();
    void levellingChanged();

private:
    explicit PlayerProviderMacos(NativeChannel *hostChannel);

    void _notify() { emit changed(); }
    // Sends the offset for `song` (the one about to be handed to the host) when it
    // differs from the one the host has, or always when `force` is set.
    void _sendPitchFor(const SongPtr &song, bool force = false);
    // Drops end-of-track reports for the next second (restarted by every call).
    void _holdSongEnded();
    QCoro::Task<QVariant> _onCallFromHost(QString method);
    QCoro::Task<void> _followSongEnd();
    // Sends one call to the host; the task owns its method name and arguments.
    QCoro::Task<QVariant> _callHost(QString method, QVariantMap arguments = {});
    void _showMessage(const QString &message);
    // The first position of the song with `path` in the current list, or -1.
    int _indexOfPath(const QString &path) const;
    SongList &_songs() const { return *currentPlaylist->songList; }
    // Re-synchronises shuffleOrder and shufflePosition with the current index.
    void _syncShuffle(int index);
    void _reportNoPrevious();
    // The song playNext (or repeat-one) will start when the current track ends by
    // itself; null when nothing will start. In shuffle mode an order that playNext
    // would rebuild is rebuilt now, exactly as playNext would.
    SongPtr _songAfterSongEnds();
    void _sendNextSource();
    void _sendVolume();
    // A track start or load: the host forgets the next track it was told of.
    void _forgetNextSource()
    {
        m_sentNextSource.clear();
        m_sentNextCents.reset();
    }

    QTimer m_songEndedTimer;
    QTimer m_nextSourceTimer;
    QString m_sentNextSource;
    std::optional<double> m_sentNextCents; // the shift it was named with
    // The path the host last loaded (started, or took as its source); empty when a
    // load failed.
    QString m_loadedPath;
    double m_sentCents = 0.0;
    double m_volume = 1.0;
    bool m_muted = false;
    int m_replayGainMode = 0;
    bool m_pitchSent = false;
    std::mt19937 m_random;
};
