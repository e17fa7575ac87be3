/*
 * Keeps a copy of the player's state for the views and passes their actions on. Changes in the
 * player, the playlists, the artwork or the library all lead to _sync(), which compares the copy
 * with the live state and emits signals just for what differs. Actions don't touch the copy
 * themselves; their effect shows when a provider notifies. The texts about a recording's pitch are
 * built at the end.
 */
#include "view_models/player_view.h"

#include "models/playlist.h"
#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "providers/playlist_provider.h"
#include "services/artwork_service.h"
#include "utilities/async.h"
#include "utilities/frequency.h"
#include "view_models/song_list_model.h"
#include "view_models/view_rules.h"

#include <QQmlEngine>

#include <algorithm>

// Gives null for a value that holds no song, so callers need to test the result before use.
SongPtr songFromValue(const QVariant &value)
{
    return value.canConvert<SongPtr>() ? value.value<SongPtr>() : nullptr;
}

PlayerView::PlayerView(QObject *parent) : QObject(parent), m_player(PlayerProviderMacos::i())
{
    qRegisterMetaType<SongPtr>();
    connect(m_player, &PlayerProviderMacos::changed, this, &PlayerView::_sync);
    connect(PlaylistProvider::i(), &PlaylistProvider::changed, this, &PlayerView::_sync);
    connect(ArtworkService::i(), &ArtworkService::saved, this, &PlayerView::_sync);
    // The artwork of a song can arrive with a scan's end.
    connect(LibraryProvider::i(), &LibraryProvider::changed, this, &PlayerView::_sync);
    // Fills the copy at once, as the providers may have been loaded long before this object was
    // made.
    _sync();
}

PlayerView *PlayerView::create(QQmlEngine *engine, QJSEngine *)
{
    return new PlayerView(engine);
}

// Brings the copy up to date, one group of properties at a time. Each member is stored before its
// signal is emitted, so a handler reading the property gets the new value. The order matters: the
// artwork, pitch and favorite parts use the m_song and m_frequencyIndex set further up.
void PlayerView::_sync()
{
    if (m_player->isPlaying != m_isPlaying) {
        m_isPlaying = m_player->isPlaying;
        emit isPlayingChanged();
    }
    if (m_player->frequencyIndex != m_frequencyIndex) {
        m_frequencyIndex = m_player->frequencyIndex;
        emit frequencyIndexChanged();
    }
    if (int(m_player->playMode) != m_playMode) {
        m_playMode = int(m_player->playMode);
        emit playModeChanged();
    }
    const QString playlistName = m_player->currentPlaylist ? m_player->currentPlaylist->name : QString();
    // Songs are compared by pointer, so a new object for the same file counts as a change too. The
    // playlist name shares the signal: the same song played from another playlist also emits it.
    if (m_player->currentSong != m_song || playlistName != m_playlistName) {
        m_song = m_player->currentSong;
        m_playlistName = playlistName;
        emit currentSongChanged();
    }
    if (m_player->currentSongIndex != m_songIndex) {
        m_songIndex = m_player->currentSongIndex;
        emit currentSongIndexChanged();
    }
    QUrl artwork;
    if (m_song) {
        // The playing bar shows the album's picture, else the artist's, and keeps the
        // answer on the song.
        if (auto found = ArtworkService::i()->getSongArtwork(*m_song); found && found != m_song->imageUrl)
            m_song->imageUrl = found;
        artwork = view_rules::chooseArtwork(m_song->imageUrl.value_or(QString())).url;
    }
    if (artwork != m_artwork) {
        m_artwork = artwork;
        emit currentArtworkChanged();
    }
    const std::optional<MeasuredPitch> measured = m_song ? m_song->measuredPitch : std::nullopt;
    const QString pitchText = m_song ? view_rules::recordingPitchText(measured) : QString();
    // The index is checked before the table is read; an index outside the table gives 0 instead of
    // reading past its end.
    const int frequency = isValidFrequencyIndex(m_frequencyIndex) ? kFrequencyTable[m_frequencyIndex].frequency : 0;
    const QString heardText = m_song ? view_rules::heardReferenceText(measured, frequency) : QString();
    // The three tuning values share one signal. The heard text contains the frequency, so picking
    // another pitch while a song is current emits it as well.
    if (m_player->tuneFromRecording != m_tuneFromRecording || pitchText != m_recordingPitchText ||
        heardText != m_heardReferenceText) {
        m_tuneFromRecording = m_player->tuneFromRecording;
        m_recordingPitchText = pitchText;
        m_heardReferenceText = heardText;
        emit tuningChanged();
    }
    const bool favorite = m_song && PlaylistProvider::i()->favoritesInclude(m_song);
    if (favorite != m_isFavorite) {
        m_isFavorite = favorite;
        emit currentIsFavoriteChanged();
    }
}

QString PlayerView::frequencyLabel() const
{
    return view_rules::frequencyLabel(m_frequencyIndex);
}

QString PlayerView::playModeIcon() const
{
    for (const auto &entry : view_rules::playModeEntries())
        if (int(entry.mode) == m_playMode)
            return entry.icon;
    // A mode without an entry falls back to the first entry's icon.
    return view_rules::playModeEntries().first().icon;
}

QString PlayerView::currentTrackName() const
{
    return m_song ? m_song->trackName : QString();
}

QString PlayerView::currentArtistNames() const
{
    return m_song ? m_song->artistNames.value_or(QString()) : QString();
}

double PlayerView::currentDurationMs() const
{
    // -1 stands for both no song and a song of unknown length; PlaybackProgress takes 0 or less as
    // unknown.
    return m_song && m_song->trackDuration ? double(*m_song->trackDuration) : -1.0;
}

// Wraps the shared pointer itself, so songFromValue() gets the same song object back. Without a
// song the value is invalid.
QVariant PlayerView::currentSongValue() const
{
    return m_song ? QVariant::fromValue(m_song) : QVariant();
}

QString PlayerView::currentPlaylistName() const
{
    return m_playlistName;
}

// Lists the pitches from lowest to highest while the table keeps its own order. Table indexes are
// sorted, not entries, so "index" is what setPitch() expects and not the row in this list. If
// entry 0 were 440 Hz and entry 1 were 432 Hz, the list would start with index 1.
QVariantList PlayerView::frequencies()
{
    QList<int> order;
    for (int i = 0; i < int(kFrequencyTable.size()); ++i)
        order.append(i);
    // The stable sort keeps entries of equal frequency in table order.
    std::stable_sort(order.begin(), order.end(),
                     [](int a, int b) { return kFrequencyTable[a].frequency < kFrequencyTable[b].frequency; });
    QVariantList list;
    for (int index : order)
        list.append(QVariantMap{{QStringLiteral("index"), index},
                                {QStringLiteral("label"), view_rules::frequencyLabel(index)}});
    return list;
}

QVariantList PlayerView::playModes()
{
    QVariantList list;
    for (const auto &entry : view_rules::playModeEntries())
        list.append(QVariantMap{{QStringLiteral("mode"), int(entry.mode)},
                                {QStringLiteral("icon"), entry.icon},
                                {QStringLiteral("text"), entry.text}});
    return list;
}

void PlayerView::togglePlay()
{
    halvera::spawn(m_player->togglePlay());
}

void PlayerView::playNext()
{
    halvera::spawn(m_player->playNext());
}

void PlayerView::playPrevious()
{
    halvera::spawn(m_player->playPrevious());
}

void PlayerView::seek(int seconds)
{
    halvera::spawn(m_player->seekPosition(seconds));
}

void PlayerView::setPlayMode(int mode)
{
    // The number comes from QML, so it is checked before the cast; one outside normal to repeatAll
    // is ignored.
    if (mode < int(PlayMode::normal) || mode > int(PlayMode::repeatAll))
        return;
    halvera::spawn(m_player->setPlayMode(PlayMode(mode)));
}

void PlayerView::setPitch(int index)
{
    if (isValidFrequencyIndex(index))
        m_player->setPitch(index);
}

void PlayerView::toggleLikeCurrent()
{
    if (m_song)
        PlaylistProvider::i()->toggleLike(m_song);
}

void PlayerView::playFromLibrary(int row)
{
    halvera::spawn(m_player->playFromPlaylist(row, LibraryProvider::libraryPlaylist()));
}

void PlayerView::playAllSongs()
{
    // Takes the filtered list, so with a filter set just the matching songs are queued. An empty
    // result leaves the current playback alone.
    const SongList &songs = *LibraryProvider::filteredSongList();
    if (songs.isEmpty())
        return;
    PlaylistPtr queue = Playlist::create(PlayerProviderMacos::kPlayingQueueName, PlaylistType::playlist, songs);
    halvera::spawn(m_player->playFromPlaylist(0, std::move(queue)));
}

void PlayerView::playQueueRow(int row)
{
    // Passes the current playlist back in, so the row counts within the queue that is already
    // playing.
    if (m_player->currentPlaylist)
        halvera::spawn(m_player->playFromPlaylist(row, m_player->currentPlaylist));
}

void PlayerView::addToPlayNext(const QVariant &song)
{
    if (SongPtr value = songFromValue(song))
        m_player->addToPlayNext(value);
}

void PlayerView::setTuneFromRecording(bool on)
{
    m_player->setTuneFromRecording(on);
}

QString view_rules::recordingPitchText(const std::optional<MeasuredPitch> &measured)
{
    if (!measured)
        return QStringLiteral("Recording's pitch not measured yet");
    switch (measured->result) {
    case MeasuredPitch::Result::pitched:
        // A pitched result that is not trusted reads the same as one without a clear pitch. A
        // trusted 441.26 Hz is shown with one decimal, as 441.3 Hz.
        if (measured->trusted())
            return QStringLiteral("Recorded at A4 = %1 Hz").arg(measured->a4Hz(), 0, 'f', 1);
        return QStringLiteral("Recording has no clear pitch");
    case MeasuredPitch::Result::noClearPitch: return QStringLiteral("Recording has no clear pitch");
    case MeasuredPitch::Result::undecodable: return QStringLiteral("Recording's pitch could not be measured");
    }
    // Reached only by a result the switch does not name.
    return QString();
}

QString view_rules::heardReferenceText(const std::optional<MeasuredPitch> &measured, int frequency)
{
    // With a trusted pitch the song's own A4 is the starting point: 432 and 441.3 give "heard at
    // 432 Hz from its own A4 = 441.3 Hz". Otherwise the text names 440 Hz and adds the reason.
    if (measured && measured->trusted())
        return QStringLiteral("This song is heard at %1 Hz from its own A4 = %2 Hz")
            .arg(frequency)
            .arg(measured->a4Hz(), 0, 'f', 1);
    // The missing measurement is tested first because the later branch dereferences it. A pitched
    // but untrusted result ends in the last branch, matching recordingPitchText().
    const QString why = !measured ? QStringLiteral("its pitch is not measured yet")
                        : measured->result == MeasuredPitch::Result::undecodable
                            ? QStringLiteral("its pitch could not be measured")
                            : QStringLiteral("it has no clear pitch");
    return QStringLiteral("This song is heard at %1 Hz from A4 = 440 Hz: %2").arg(frequency).arg(why);
}
