#pragma once

// What the views read of the player, and the player's actions for them. Each
// property has its own change signal, emitted only when its value changed, so a
// view bound to the frequency does not re-evaluate when the position or the list
// changes. Actions start the player's tasks without waiting for them.

#include "models/song.h"

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class PlayerProviderMacos;
class PlaylistProvider;
class QQmlEngine;
class QJSEngine;

class PlayerView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Player)
    QML_SINGLETON
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(int frequencyIndex READ frequencyIndex NOTIFY frequencyIndexChanged)
    Q_PROPERTY(QString frequencyLabel READ frequencyLabel NOTIFY frequencyIndexChanged)
    Q_PROPERTY(int playMode READ playMode NOTIFY playModeChanged)
    Q_PROPERTY(QString playModeIcon READ playModeIcon NOTIFY playModeChanged)
    Q_PROPERTY(bool hasCurrentSong READ hasCurrentSong NOTIFY currentSongChanged)
    Q_PROPERTY(QString currentTrackName READ currentTrackName NOTIFY currentSongChanged)
    Q_PROPERTY(QString currentArtistNames READ currentArtistNames NOTIFY currentSongChanged)
    Q_PROPERTY(QUrl currentArtworkSource READ currentArtworkSource NOTIFY currentArtworkChanged)
    Q_PROPERTY(double currentDurationMs READ currentDurationMs NOTIFY currentSongChanged)
    Q_PROPERTY(QVariant currentSong READ currentSongValue NOTIFY currentSongChanged)
    Q_PROPERTY(bool currentIsFavorite READ currentIsFavorite NOTIFY currentIsFavoriteChanged)
    Q_PROPERTY(int currentSongIndex READ currentSongIndex NOTIFY currentSongIndexChanged)
    Q_PROPERTY(QString currentPlaylistName READ currentPlaylistName NOTIFY currentSongChanged)
    // Retuning from each recording's own pitch is on.
    Q_PROPERTY(bool tuneFromRecording READ tuneFromRecording NOTIFY tuningChanged)
    // What is known of the current song's own concert pitch: "Recorded at A4 = 443.1 Hz",
    // "Recording's pitch not measured yet", "Recording has no clear pitch"; empty
    // without a song.
    Q_PROPERTY(QString recordingPitchText READ recordingPitchText NOTIFY tuningChanged)
    // For the frequency chooser while retuning from the recording's pitch: how the
    // current song reaches the chosen reference; empty without a song.
    Q_PROPERTY(QString heardReferenceText READ heardReferenceText NOTIFY tuningChanged)
    // [{index, label}] in ascending order of frequency.
    Q_PROPERTY(QVariantList frequencies READ frequencies CONSTANT)
    // [{mode, icon, text}] in menu order.
    Q_PROPERTY(QVariantList playModes READ playModes CONSTANT)

public:
    explicit PlayerView(QObject *parent = nullptr);
    static PlayerView *create(QQmlEngine *engine, QJSEngine *);

    bool isPlaying() const { return m_isPlaying; }
    int frequencyIndex() const { return m_frequencyIndex; }
    QString frequencyLabel() const;
    int playMode() const { return m_playMode; }
    QString playModeIcon() const;
    bool hasCurrentSong() const { return m_song != nullptr; }
    QString currentTrackName() const;
    QString currentArtistNames() const;
    QUrl currentArtworkSource() const { return m_artwork; }
    double currentDurationMs() const;
    QVariant currentSongValue() const;
    bool currentIsFavorite() const { return m_isFavorite; }
    int currentSongIndex() const { return m_songIndex; }
    QString currentPlaylistName() const;
    bool tuneFromRecording() const { return m_tuneFromRecording; }
    QString recordingPitchText() const { return m_recordingPitchText; }
    QString heardReferenceText() const { return m_heardReferenceText; }
    static QVariantList frequencies();
    static QVariantList playModes();

    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void playPrevious();
    Q_INVOKABLE void seek(int seconds);
    Q_INVOKABLE void setPlayMode(int mode);
    Q_INVOKABLE void setPitch(int index);
    Q_INVOKABLE void setTuneFromRecording(bool on);
    Q_INVOKABLE void toggleLikeCurrent();
    // Plays the songs view's list (the library list) from `row`.
    Q_INVOKABLE void playFromLibrary(int row);
    // "Play all": a copy of the songs view's list, independent of later sorts and
    // filters, played from its first song.
    Q_INVOKABLE void playAllSongs();
    // Plays the player's own list from `row`.
    Q_INVOKABLE void playQueueRow(int row);
    Q_INVOKABLE void addToPlayNext(const QVariant &song);

signals:
    void isPlayingChanged();
    void frequencyIndexChanged();
    void playModeChanged();
    void currentSongChanged();
    void currentArtworkChanged();
    void currentIsFavoriteChanged();
    void currentSongIndexChanged();
    void tuningChanged();

private:
    void _sync();

    PlayerProviderMacos *m_player;
    bool m_isPlaying = false;
    int m_frequencyIndex = -1;
    int m_playMode = -1;
    SongPtr m_song;
    QString m_playlistName;
    qint64 m_songRevision = 0;
    QUrl m_artwork;
    bool m_isFavorite = false;
    int m_songIndex = -1;
    bool m_tuneFromRecording = false;
    QString m_recordingPitchText;
    QString m_heardReferenceText;
};

namespace view_rules {
// The texts of a song's measured pitch for the playing bar and the frequency chooser.
QString recordingPitchText(const std::optional<MeasuredPitch> &measured);
QString heardReferenceText(const std::optional<MeasuredPitch> &measured, int frequency);
} // namespace view_rules

// The song a view handed back (a row's "song" role, the current song), or null.
SongPtr songFromValue(const QVariant &value);
