/*
 * Drives playback by sending asynchronous calls to a host over a NativeChannel, and keeps the
 * state that the views read. Starts from the views, a search, a playlist or a track's end meet in
 * playWithPath, which sends the pitch first, awaits the host's answer and, when refused, moves on
 * through playNext. The changed signal restarts a zero-length timer, whose slot tells the host
 * which track comes next. _songAfterSongEnds has to choose the song onSongEndedPlayNext would
 * start, so the two must be edited together. Coroutines interleave at each co_await, so isStarting
 * is set before the wait and cleared on each way out.
 */
#include "providers/player_provider_macos.h"

#include "platform/channel/native_channel.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "utilities/async.h"
#include "utilities/frequency.h"
#include "utilities/my_show_dialog.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <cstdio>

namespace {

// Null until the first i(), and null again after _resetForTests().
PlayerProviderMacos *g_player = nullptr;

// g++ 12 mishandles two things inside coroutines: QStringLiteral in the body, and
// temporaries inside a co_await expression. So argument maps are built by plain
// functions, every awaited task is made in its own statement first, and host calls
// go through _callHost, whose frame owns the method name and arguments for as long
// as the call runs.
QVariantMap pathArgument(const QString &path)
{
    return {{QStringLiteral("path"), path}};
}

QVariantMap secondsArgument(int seconds)
{
    return {{QStringLiteral("seconds"), seconds}};
}

// The type is checked before the text, so an empty answer or a number does not match; the
// comparison is exact and case-sensitive.
bool isAnswer(const QVariant &answer, const char *text)
{
    return answer.typeId() == QMetaType::QString && answer.toString() == QLatin1String(text);
}

} // namespace

PlayerProviderMacos *PlayerProviderMacos::i()
{
    if (!g_player)
        g_player = new PlayerProviderMacos(NativeChannel::i());
    return g_player;
}

void PlayerProviderMacos::_resetForTests()
{
    delete g_player;
    // Cleared so that the next i() builds a new player instead of returning the deleted one.
    g_player = nullptr;
}

PlayerProviderMacos::PlayerProviderMacos(NativeChannel *hostChannel)
    : channel(hostChannel), m_random(std::random_device{}())
{
    frequencyIndex = Preferences::frequencyIndex();
    tuneFromRecording = Preferences::tuneFromRecording();
    playMode = Preferences::playMode();
    // Held until play() seeks there before resuming, or until a successful start resets it to 0.
    pendingPosition = double(Preferences::lastSongTime());
    // Has to be non-null from here on: _songs() and currentPlaylistName() dereference it without a
    // check.
    currentPlaylist = LibraryProvider::libraryPlaylist();
    // A placeholder order that fits a list of one song. For a list of another length _syncShuffle
    // sees the size mismatch and builds a real order.
    shuffleOrder = {0};

    m_songEndedTimer.setSingleShot(true);
    m_songEndedTimer.setInterval(kSongEndedIgnoreWindow);
    connect(&m_songEndedTimer, &QTimer::timeout, this, [this] {
        ignoreSongEnded = false;
        // _sendNextSource does nothing while ignoreSongEnded is set, so a choice made during the
        // window has to be worked out again when it closes.
        refreshNextSource();
    });
    // Worked out once per turn of the event loop, however many changes it saw.
    m_nextSourceTimer.setSingleShot(true);
    m_nextSourceTimer.setInterval(0);
    connect(&m_nextSourceTimer, &QTimer::timeout, this, &PlayerProviderMacos::_sendNextSource);
    // Connected before setPitch below, whose changed signal already schedules the first look at
    // the next track.
    connect(this, &PlayerProviderMacos::changed, this, &PlayerProviderMacos::refreshNextSource);

    PlayerProvider::setInstance(this);
    MyAudioHandler::i()->setPlayer(this);

    setPitch(frequencyIndex);
    // A fresh host plays at full volume without levelling: only a change is sent.
    m_volume = Preferences::volume();
    if (m_volume != 1.0)
        _sendVolume();
    m_replayGainMode = Preferences::replayGainMode();
    if (m_replayGainMode != 0)
        halvera::spawn(_callHost(HostMethod::setLevelling, {{QStringLiteral("mode"), m_replayGainMode}}));
    // The handler captures this, so the destructor has to remove it before the object goes away.
    channel->setMethodCallHandler(
        [this](const QString &method, const QVariantMap &) { return _onCallFromHost(method); });
}

PlayerProviderMacos::~PlayerProviderMacos()
{
    channel->setMethodCallHandler({});
    // Another player may have registered itself since; its registration is left alone.
    if (PlayerProvider::i() == this)
        PlayerProvider::setInstance(nullptr);
    if (MyAudioHandler::i()->player() == this)
        MyAudioHandler::i()->setPlayer(nullptr);
}

// ---- Host calls ----

QCoro::Task<QVariant> PlayerProviderMacos::_callHost(QString method, QVariantMap arguments)
{
    // Both parameters are taken by value, so they live in this coroutine's frame until the host
    // has answered.
    auto call = channel->invokeMethod(method, arguments);
    co_return co_await std::move(call);
}

QCoro::Task<QVariant> PlayerProviderMacos::_onCallFromHost(QString method)
{
    // A report inside the ignore window is dropped, and so is any other method; both get the same
    // empty answer.
    if (method == HostMethod::songEnded && !ignoreSongEnded) {
        isPlaying = false;
        // The window opens before the follow-up starts, so a second report of the same end cannot
        // advance the list twice.
        _holdSongEnded();
        // Emitted before the state change is announced, so listeners already know that the stop
        // they are about to see lies between two tracks.
        emit songEnding();
        // The views and the desktop controls see the stop even when nothing follows.
        _notify();
        // Spawned rather than awaited: the host gets its answer without waiting for the next track
        // to start.
        halvera::spawn(_followSongEnd());
    }
    co_return QVariant();
}

QCoro::Task<void> PlayerProviderMacos::_followSongEnd()
{
    // The player can be destroyed while the next start is awaited, so it is reached through a
    // guarded pointer afterwards.
    QPointer<PlayerProviderMacos> self(this);
    try {
        auto task = onSongEndedPlayNext();
        co_await std::move(task);
    } catch (...) {
        if (self)
            emit self->songEndHandled();
        // songEndHandled is emitted on failure too, to pair with songEnding; the exception then
        // goes on to whoever spawned the task.
        throw;
    }
    if (self)
        emit self->songEndHandled();
}

void PlayerProviderMacos::_holdSongEnded()
{
    ignoreSongEnded = true;
    // Starting a running timer restarts it, so the window counts from the latest start or end
    // report.
    m_songEndedTimer.start();
}

void PlayerProviderMacos::_showMessage(const QString &message)
{
    halvera::spawn(myShowDialog(message));
}

// ---- Pitch ----

void PlayerProviderMacos::setPitch(int index)
{
    if (!isValidFrequencyIndex(index))
        return;
    // Stored before the send, because pitchOffsetFor reads it. An invalid index has already
    // returned and changes neither the host nor the preference.
    frequencyIndex = index;
    _sendPitchFor(currentSong, true);
    Preferences::setFrequencyIndex(index);
    _notify();
}

void PlayerProviderMacos::setTuneFromRecording(bool on)
{
    if (on == tuneFromRecording)
        return;
    tuneFromRecording = on;
    Preferences::setTuneFromRecording(on);
    // Not forced: when the current song's offset comes out the same, for instance with no song,
    // the host may not need a call.
    _sendPitchFor(currentSong);
    _notify();
}

double PlayerProviderMacos::pitchOffsetFor(const SongPtr &song) const
{
    // frequencyIndex can come straight from the preferences, so a value outside the table falls
    // back to the home entry instead of reading past its end.
    const double table = kFrequencyTable[isValidFrequencyIndex(frequencyIndex) ? frequencyIndex : kHomeFrequencyIndex].cents;
    return retuneOffsetCents(table, tuneFromRecording, song ? song->measuredPitch : std::nullopt);
}

void PlayerProviderMacos::recordingPitchMeasured(const QString &path)
{
    if (currentSong && currentSong->path == path)
        _notify();
    // The next song may be the one measured: it is named again with its shift.
    refreshNextSource();
}

void PlayerProviderMacos::_sendPitchFor(const SongPtr &song, bool force)
{
    const double cents = pitchOffsetFor(song);
    // m_pitchSent tells an offset of 0.0 that was sent from the initial 0.0 that was not. Exact
    // comparison works because equal inputs give the identical double.
    if (!force && m_pitchSent && cents == m_sentCents)
        return;
    // Sent before the track it is for, so the track's first sample is already shifted.
    halvera::spawn(_callHost(HostMethod::setPitch, {{QStringLiteral("pitch"), cents}}));
    // Recorded when the call is launched, not when it is answered, so a second request in between
    // compares with the newest value.
    m_sentCents = cents;
    m_pitchSent = true;
}

// ---- Volume and levelling ----

void PlayerProviderMacos::setVolume(double volume)
{
    // Checked before the clamp, because NaN passes through std::clamp unchanged.
    if (!std::isfinite(volume))
        return;
    volume = std::clamp(volume, 0.0, 1.0);
    // Setting the same volume while muted still goes on, since that is what ends the mute.
    if (volume == m_volume && !m_muted)
        return;
    m_volume = volume;
    m_muted = false;
    Preferences::setVolume(volume);
    _sendVolume();
    emit volumeChanged();
}

// From 0.55, a step of 5 gives round(60) / 100 = 0.6 without the residue of repeated additions.
// From 0.98 it gives 1.03, which setVolume clamps to 1.0.
void PlayerProviderMacos::stepVolume(int percent)
{
    // In whole points of the slider, so that steps up and down meet again.
    setVolume(std::round(m_volume * 100.0 + percent) / 100.0);
}

void PlayerProviderMacos::toggleMute()
{
    setMuted(!m_muted);
}

void PlayerProviderMacos::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    // The mute is not written to the preferences, and m_volume stays as it was for the return.
    m_muted = muted;
    _sendVolume();
    emit volumeChanged();
}

void PlayerProviderMacos::_sendVolume()
{
    // A slider at 0.5 is sent as 0.125; muting sends 0 without touching m_volume.
    const double gain = m_muted ? 0.0 : gainForVolume(m_volume);
    halvera::spawn(_callHost(HostMethod::setVolume, {{QStringLiteral("volume"), gain}}));
}

void PlayerProviderMacos::setReplayGainMode(int mode)
{
    if (mode < 0 || mode > 2 || mode == m_replayGainMode)
        return;
    m_replayGainMode = mode;
    Preferences::setReplayGainMode(mode);
    halvera::spawn(_callHost(HostMethod::setLevelling, {{QStringLiteral("mode"), mode}}));
    emit levellingChanged();
}

// ---- Starting, playing, pausing ----

QCoro::Task<void> PlayerProviderMacos::playWithPath(QString path, bool once)
{
    // A request that arrives while another start waits for the host is dropped, not queued.
    if (path.isEmpty() || isStarting)
        co_return;
    // Without a current song the path has to be in the current list. With one, the path is not
    // looked up, so callers set currentSong before calling.
    if (!currentSong) {
        const int found = _indexOfPath(path);
        if (found < 0)
            co_return;
        currentSong = _songs()[found];
    }
    isStarting = true;
    // Opened before the host is asked, so a late end report from the track being replaced does not
    // advance the list.
    _holdSongEnded();
    if (once)
        playOnce = true;
    // Becomes -1 when the list does not hold this song object; _ensureCurrentSongIndex searches
    // again by path before the next move.
    currentSongIndex = int(_songs().indexOf(currentSong));

    QVariant answer;
    // With the record emptied, the next track is named again after this start even if it is the
    // same one as before.
    _forgetNextSource();
    // A path other than the current song's is sent with a null song, so no measured pitch of a
    // different recording is applied to it.
    _sendPitchFor(currentSong && currentSong->path == path ? currentSong : SongPtr());
    try {
        auto call = _callHost(HostMethod::playWithLocalPath, pathArgument(path));
        answer = co_await std::move(call);
    } catch (...) {
        // Without this a call that throws would leave isStarting set, and later starts would be
        // refused.
        isStarting = false;
        throw;
    }

    // Just the text "error" counts as a refusal; any other answer, an empty one included, is taken
    // as a start.
    if (!isAnswer(answer, "error")) {
        failedPlayCount = 0;
        hasLoadedTrack = true;
        m_loadedPath = path;
        isPlaying = true;
        // Restarting the same track, as repeat-one does, adds no second entry. At 1001 entries the
        // oldest is dropped.
        if (playedPaths.isEmpty() || playedPaths.last() != path) {
            playedPaths.append(path);
            if (playedPaths.size() > kMaxPlayedPaths)
                playedPaths.removeFirst();
        }
        // Cleared before _play, so a place saved for an earlier track is not used on this one.
        pendingPosition = 0;
        emit trackStarted(path);
        Preferences::setLastPlaylist(currentPlaylist->name);
        Preferences::setLastPlaylistType(playlistTypeName(currentPlaylist->type));
        Preferences::setLastSongPath(currentSong->path);
        halvera::spawn(_play());
        isStarting = false;
        co_return;
    }

    // Cleared before playNext below, which returns at once while a start is under way.
    isStarting = false;
    m_loadedPath.clear(); // a refused start leaves nothing loaded
    ++failedPlayCount;
    // The count carries over through playNext into the next attempt. With 3 songs, failures 1 and
    // 2 move on and the third ends with the message; with 50 songs the 20th failure does.
    if (failedPlayCount < std::min<qsizetype>(kMaxFailedStarts, _songs().size())) {
        auto task = playNext();
        co_await std::move(task);
        co_return;
    }
    // Reset so that the next request gets its full number of attempts.
    failedPlayCount = 0;
    isPlaying = false;
    _notify();
    _showMessage(kCantPlayMessage);
}

QCoro::Task<void> PlayerProviderMacos::_play()
{
    auto task = MyAudioHandler::i()->play();
    co_await std::move(task);
    isPlaying = true;
    Preferences::setLastPlaylist(currentPlaylist->name);
    if (currentSong)
        Preferences::setLastSongPath(currentSong->path);
    _notify();
}

QCoro::Task<void> PlayerProviderMacos::play()
{
    // The seek is awaited before the resume, so the old position is not heard first. If the seek
    // throws, pendingPosition is kept for another try. The host takes whole seconds: 83.7 is sent
    // as 83.
    if (pendingPosition > 0) {
        auto task = _callHost(HostMethod::seek, secondsArgument(int(pendingPosition)));
        co_await std::move(task);
        pendingPosition = 0;
    }
    auto task = _callHost(HostMethod::resume);
    co_await std::move(task);
    isPlaying = true;
}

QCoro::Task<void> PlayerProviderMacos::pause()
{
    stop();
    co_return;
}

void PlayerProviderMacos::stop()
{
    // The answer is not awaited: the views show the pause at once.
    halvera::spawn(_callHost(HostMethod::pause));
    isPlaying = false;
    _notify();
}

QCoro::Task<void> PlayerProviderMacos::togglePlay()
{
    if (isPlaying) {
        auto task = MyAudioHandler::i()->pause();
        co_await std::move(task);
    } else if (currentSong) {
        // Resumed where the host holds this song; a song made current without being
        // handed to the host (the library rebuilt or rescanned under a paused track)
        // starts from its beginning instead of resuming the track the host still holds.
        if (currentSongLoaded()) {
            auto task = _play();
            co_await std::move(task);
        } else {
            auto task = playWithPath(currentSong->path);
            co_await std::move(task);
        }
    } else if (!_songs().isEmpty()) {
        // The distribution includes both ends, hence size - 1; the empty list was ruled out above.
        std::uniform_int_distribution<qsizetype> pick(0, _songs().size() - 1);
        currentSongIndex = int(pick(m_random));
        currentSong = _songs()[currentSongIndex];
        auto task = playWithPath(currentSong->path);
        co_await std::move(task);
    }
}

// ---- Position ----

QCoro::Task<void> PlayerProviderMacos::seekPosition(int seconds)
{
    // A seek inside the gate is dropped, so of a quick series the first one counts.
    if (seekInProgress)
        co_return;
    seekInProgress = true;
    // Released 200 ms from now whatever the host answers, also when the call fails.
    QTimer::singleShot(kSeekGate, this, [this] { seekInProgress = false; });

    int value = seconds;
    // Without a known positive duration the value goes to the host unchanged.
    if (currentSong && currentSong->trackDuration && *currentSong->trackDuration > 0) {
        const int lastWholeSecond = int(*currentSong->trackDuration / 1000);
        // Keeps the seek short of the end. At 200500 ms the last whole second is 200, so a seek to
        // 200 or beyond becomes 199. At 800 ms it is 0, giving -1, which the next check lifts to
        // 0.
        if (value >= lastWholeSecond)
            value = lastWholeSecond - 1;
        if (value < 0)
            value = 0;
    }
    auto call = _callHost(HostMethod::seek, secondsArgument(value));
    const QVariant answer = co_await std::move(call);
    if (isAnswer(answer, "not_playing")) {
        // Nothing is loaded in the host: the next play seeks there before it resumes.
        pendingPosition = value;
        // Also written to the preferences, where the constructor of the next run reads it.
        Preferences::setLastSongTime(value);
    }
    emit seeked(value);
}

QCoro::Task<std::optional<double>> PlayerProviderMacos::trackPosition()
{
    auto call = _callHost(HostMethod::trackPosition);
    const QVariant answer = co_await std::move(call);
    bool ok = false;
    const double seconds = answer.toDouble(&ok);
    // An empty or non-numeric answer gives nullopt, which keeps an unknown position apart from a
    // real 0.
    if (!answer.isValid() || !ok)
        co_return std::nullopt;
    co_return seconds;
}

// ---- Moving through the list ----

int PlayerProviderMacos::_indexOfPath(const QString &path) const
{
    const SongList &songs = _songs();
    for (qsizetype i = 0; i < songs.size(); ++i)
        if (songs[i]->path == path)
            return int(i);
    return -1;
}

int PlayerProviderMacos::_ensureCurrentSongIndex()
{
    if (_songs().isEmpty())
        return -1;
    if (currentSong) {
        // Searched by path rather than by object, so a rebuilt list with new song objects still
        // finds the same file.
        const int found = _indexOfPath(currentSong->path);
        if (found >= 0) {
            currentSongIndex = found;
            return found;
        }
    }
    // A song no longer in the list is replaced by the first one; in list order playNext then moves
    // on from index 0 to index 1.
    currentSong = _songs().first();
    currentSongIndex = 0;
    return 0;
}

void PlayerProviderMacos::shuffle(int index)
{
    QList<int> order(_songs().size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), m_random);
    // The given song moves to the front, so the others come before it repeats: order 2,0,3,1 with
    // index 3 becomes 3,2,0,1. An index outside the list leaves the order as drawn.
    if (const qsizetype at = order.indexOf(index); at >= 0) {
        order.removeAt(at);
        order.prepend(index);
    }
    shuffleOrder = order;
}

void PlayerProviderMacos::_syncShuffle(int index)
{
    // The order holds positions, not songs, so it is rebuilt when the list's length changes or the
    // index is absent from it.
    if (shuffleOrder.size() != _songs().size() || !shuffleOrder.contains(index)) {
        shuffle(index);
        shufflePosition = 0;
    }
    // Follows the current song to its place in a kept order, for example after the user picked a
    // song directly.
    if (const qsizetype at = shuffleOrder.indexOf(index); at >= 0)
        shufflePosition = int(at);
}

QCoro::Task<void> PlayerProviderMacos::playNext()
{
    if (isStarting || _songs().isEmpty())
        co_return;
    // Has to come before currentSongIndex is read, since it may correct both the index and
    // currentSong.
    _ensureCurrentSongIndex();
    const int n = int(_songs().size());
    const int i = currentSongIndex;

    switch (playMode) {
    case PlayMode::shuffle: {
        _syncShuffle(i);
        const int m = int(shuffleOrder.size());
        // With 4 songs at position 3, -1 steps up to 0. A list of one song does not wrap and ends
        // with the message instead.
        if (shufflePosition >= m - 1 && m > 1)
            shufflePosition = -1; // the same order again from its start
        if (shufflePosition < m - 1) {
            ++shufflePosition;
            currentSong = _songs()[shuffleOrder[shufflePosition]];
            currentSongIndex = int(_songs().indexOf(currentSong));
            auto task = playWithPath(currentSong->path);
            co_await std::move(task);
        } else {
            _showMessage(kNoNextMessage);
            _notify();
        }
        co_return;
    }
    case PlayMode::repeatOne: {
        auto task = playWithPath(currentSong->path);
        co_await std::move(task);
        co_return;
    }
    case PlayMode::normal:
    case PlayMode::repeatAll:
        if (i < n - 1) {
            currentSong = _songs()[i + 1];
            currentSongIndex = i + 1;
            auto task = playWithPath(currentSong->path);
            co_await std::move(task);
            _notify();
        } else if (playMode == PlayMode::repeatAll) {
            currentSong = _songs().first();
            currentSongIndex = 0;
            auto task = playWithPath(currentSong->path);
            co_await std::move(task);
            _notify();
        } else {
            // With this cleared, togglePlay starts the song anew instead of resuming it, and
            // _sendNextSource names nothing.
            hasLoadedTrack = false;
            _showMessage(kNoNextMessage);
            _notify();
        }
        co_return;
    }
}

QCoro::Task<void> PlayerProviderMacos::playPrevious()
{
    if (isStarting || _songs().isEmpty())
        co_return;
    _ensureCurrentSongIndex();
    const int n = int(_songs().size());
    const int i = currentSongIndex;

    if (playMode == PlayMode::repeatOne) {
        if (currentSong) {
            auto task = playWithPath(currentSong->path);
            co_await std::move(task);
        }
        co_return;
    }
    if (playMode == PlayMode::shuffle) {
        _syncShuffle(i);
        const int m = int(shuffleOrder.size());
        // With 4 songs at position 0 this becomes 4, and the decrement below lands on 3, the last
        // entry.
        if (shufflePosition == 0 && m > 1)
            shufflePosition = m; // wrap to the end of the order
        if (shufflePosition > 0) {
            --shufflePosition;
            currentSong = _songs()[shuffleOrder[shufflePosition]];
            currentSongIndex = int(_songs().indexOf(currentSong));
            auto task = playWithPath(currentSong->path);
            co_await std::move(task);
            co_return;
        }
        // An order with nothing before the current song: the list order decides below.
    }
    if (playMode == PlayMode::repeatAll && i == 0 && n > 1) {
        currentSongIndex = n - 1;
        currentSong = _songs().last();
        auto task = playWithPath(currentSong->path);
        co_await std::move(task);
        co_return;
    }

    int j = i;
    // Steps back from the track last started, where the list still holds it, rather than from the
    // current index: a last start at index 5 leads to 4.
    if (!playedPaths.isEmpty()) {
        const int found = _indexOfPath(playedPaths.last());
        if (found >= 0)
            j = found;
    }
    if (j > 0) {
        currentSong = _songs()[j - 1];
        currentSongIndex = j - 1;
        auto task = playWithPath(currentSong->path);
        co_await std::move(task);
        co_return;
    }
    _reportNoPrevious();
}

void PlayerProviderMacos::_reportNoPrevious()
{
    _showMessage(kNoPreviousMessage);
    const SongList &songs = _songs();
    QString line = QStringLiteral("playPrevious failed: playlist=%1, currentIndex=%2, platform=%3")
                       .arg(songs.size())
                       .arg(currentSongIndex)
                       .arg(kThisPlatform);
    if (!songs.isEmpty()) {
        QStringList platforms;
        // A sample of up to five songs keeps the line short for a large library.
        for (qsizetype k = 0; k < std::min<qsizetype>(5, songs.size()); ++k)
            platforms.append(songs[k]->platform.value_or(QStringLiteral("null")));
        line += QStringLiteral(", sample platforms: [") + platforms.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

QCoro::Task<void> PlayerProviderMacos::onSongEndedPlayNext()
{
    // Used up here: a track started with once plays to its end, nothing follows, and the next end
    // moves on as usual.
    if (playOnce) {
        playOnce = false;
        co_return;
    }
    // Goes past playNext and its lookup in the list, so the song repeats even after it has left
    // the list.
    if (playMode == PlayMode::repeatOne && currentSong) {
        auto task = playWithPath(currentSong->path);
        co_await std::move(task);
    } else {
        auto task = playNext();
        co_await std::move(task);
    }
}

// ---- The next track, named ahead ----

void PlayerProviderMacos::refreshNextSource()
{
    m_nextSourceTimer.start();
}

SongPtr PlayerProviderMacos::_songAfterSongEnds()
{
    // onSongEndedPlayNext, without starting anything.
    if (playOnce || !currentSong)
        return {};
    if (playMode == PlayMode::repeatOne)
        return currentSong;
    // playNext: the current song found again by path, the first song when it is gone.
    const SongList &songs = _songs();
    if (songs.isEmpty())
        return {};
    const int n = int(songs.size());
    // A missing song gives -1, raised to 0, which matches the fallback to the first song in
    // _ensureCurrentSongIndex.
    const int i = std::max(0, _indexOfPath(currentSong->path));
    switch (playMode) {
    case PlayMode::shuffle: {
        // May rebuild the order now. If that were left to playNext, its random draw could pick a
        // different song from the one named to the host.
        _syncShuffle(i);
        const int m = int(shuffleOrder.size());
        // The wrap is tried on a copy, because looking ahead must not move the real position.
        int position = shufflePosition;
        if (position >= m - 1 && m > 1)
            position = -1;
        if (position < m - 1)
            return songs[shuffleOrder[position + 1]];
        return {};
    }
    case PlayMode::normal:
    case PlayMode::repeatAll:
    case PlayMode::repeatOne:
        break;
    }
    if (i < n - 1)
        return songs[i + 1];
    if (playMode == PlayMode::repeatAll)
        return songs.first();
    return {};
}

void PlayerProviderMacos::_sendNextSource()
{
    // While end reports are ignored the player would not move on, and while a start
    // waits the host is about to forget what it was told.
    if (ignoreSongEnded || isStarting || !hasLoadedTrack)
        return;
    const SongPtr song = _songAfterSongEnds();
    // An empty path is sent when nothing follows, which replaces a track named earlier.
    const QString next = song ? song->path : QString();
    // The next song's own shift goes with it, so that it is heard at that shift from its
    // first sample when it runs on from the current one.
    const std::optional<double> cents = song ? std::optional<double>(pitchOffsetFor(song)) : std::nullopt;
    // Both parts are compared: the same song is named again once its shift changes, for example
    // after its pitch was measured.
    if (next == m_sentNextSource && cents == m_sentNextCents)
        return;
    m_sentNextSource = next;
    m_sentNextCents = cents;
    QVariantMap arguments = pathArgument(next);
    if (cents)
        arguments.insert(QStringLiteral("pitch"), *cents);
    halvera::spawn(_callHost(HostMethod::setNextSource, arguments));
}

// ---- Lists ----

void PlayerProviderMacos::addToPlayNext(const SongPtr &song)
{
    if (!song)
        return;
    const PlaylistPtr &library = LibraryProvider::libraryPlaylist();
    if (currentPlaylist->name == library->name && currentPlaylist->type == library->type) {
        // The library list stays as it is; the insertion goes into a copy.
        currentPlaylist = Playlist::create(kPlayingQueueName, PlaylistType::playlist, *library->songList);
    }
    // Taken after the possible switch to the copy, so the insertion does not land in the library's
    // own list.
    SongList &songs = _songs();
    const int n = int(songs.size());
    if (n >= 1) {
        // With 3 songs and index 1 the song goes in at 2. An index outside the list, such as -1,
        // appends it at 3.
        const int at = (currentSongIndex >= 0 && currentSongIndex < n) ? currentSongIndex + 1 : n;
        songs.insert(at, song);
        if (playMode == PlayMode::shuffle) {
            // The insertion shifts the later positions and adds one, so the old order no longer
            // fits and a new one of n + 1 entries is drawn.
            QList<int> order(n + 1);
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), m_random);
            shuffleOrder = order;
            // The song went in after the current one, so currentSongIndex still points to the
            // current song; an index not in the order falls back to 0.
            shufflePosition = std::max(0, int(order.indexOf(currentSongIndex)));
        }
    } else {
        songs = {song};
    }
    _notify();
}

QCoro::Task<void> PlayerProviderMacos::playFromSearch(SongPtr song)
{
    if (!song)
        co_return;
    // Set before playWithPath, which then does not require the song to be in the list.
    currentSong = song;
    currentPlaylist = LibraryProvider::libraryPlaylist();
    shufflePosition = 0;
    playedPaths.clear();
    Preferences::setLastSongTime(0);
    pendingPosition = 0;
    // Passed with once set, so playback stops after this song instead of running on into the
    // library.
    auto task = playWithPath(song->path, true);
    co_await std::move(task);
}

QCoro::Task<void> PlayerProviderMacos::playFromPlaylist(int index, PlaylistPtr playlist)
{
    if (isStarting || !playlist || index < 0 || index >= playlist->songList->size())
        co_return;
    // The same playlist object keeps its history and shuffle order; a different one starts both
    // afresh.
    if (playlist != currentPlaylist) {
        currentPlaylist = playlist;
        shufflePosition = 0;
        playedPaths.clear();
        // Puts the chosen song first in the order, which agrees with the shufflePosition of 0 set
        // above.
        if (playMode == PlayMode::shuffle)
            shuffle(index);
    }
    currentSong = _songs()[index];
    currentSongIndex = index;
    pendingPosition = 0;
    auto task = playWithPath(currentSong->path);
    co_await std::move(task);
}

QCoro::Task<void> PlayerProviderMacos::setCurrentSongSource()
{
    // Loads the song without starting it, so it stays out of the way while something plays.
    if (!currentSong || isPlaying)
        co_return;
    _forgetNextSource();
    try {
        // Copied because currentSong may change during the wait; m_loadedPath has to name what the
        // host was actually given.
        const QString path = currentSong->path;
        _sendPitchFor(currentSong);
        auto task = _callHost(HostMethod::setSource, pathArgument(path));
        const QVariant answer = co_await std::move(task);
        // The host holds the song at its beginning now, also when it held the same
        // song somewhere else before.
        if (isAnswer(answer, "error")) {
            m_loadedPath.clear();
        } else {
            m_loadedPath = path;
            emit seeked(0);
        }
        refreshNextSource();
    } catch (...) {
        // A failure is logged and ends here, so callers do not see an exception.
        std::fprintf(stderr, "setCurrentSongSource error: %s\n",
                     qPrintable(halvera::describeException(std::current_exception())));
    }
}

void PlayerProviderMacos::loadLastPlayedSong()
{
    const std::optional<QString> path = Preferences::lastSongPath();
    if (!path || path->isEmpty())
        return;
    const int found = _indexOfPath(*path);
    // A remembered song that is not in the list leaves the current choice untouched, and nothing
    // is started here in either case.
    if (found < 0)
        return;
    currentSong = _songs()[found];
    currentSongIndex = found;
}

void PlayerProviderMacos::clearState()
{
    halvera::spawn(_callHost(HostMethod::pause));
    playedPaths.clear();
    currentPlaylist = LibraryProvider::libraryPlaylist();
    if (!_songs().isEmpty()) {
        std::uniform_int_distribution<qsizetype> pick(0, _songs().size() - 1);
        currentSong = _songs()[pick(m_random)];
    }
    currentSongIndex = 0;
    // Requested directly, because this method does not emit changed.
    refreshNextSource();
}

bool PlayerProviderMacos::isSongSelected(const QString &playlistName, int index) const
{
    if (!currentSong || currentPlaylist->name != playlistName || index < 0 || index >= _songs().size())
        return false;
    // Compared by path, so the row stays selected when the list holds a new object for the same
    // file.
    return _songs()[index]->path == currentSong->path;
}

QCoro::Task<void> PlayerProviderMacos::setPlayMode(PlayMode mode)
{
    playMode = mode;
    Preferences::setPlayMode(mode);
    // The mode menu shows the new mode at once, also when shuffle finds nothing to play.
    _notify();
    if (mode == PlayMode::shuffle) {
        // The current song goes to the front, so playNext starts a different one. With song 2
        // current, an order of 2,4,0,3,1 at position 0 leads to song 4.
        shuffle(currentSongIndex);
        shufflePosition = 0;
        auto task = playNext();
        co_await std::move(task);
    }
}

void PlayerProviderMacos::setSelectedAlbumPlaylist(PlaylistPtr playlist)
{
    selectedAlbumPlaylist = std::move(playlist);
    _notify();
}

void PlayerProviderMacos::setSelectedArtistPlaylist(PlaylistPtr playlist)
{
    selectedArtistPlaylist = std::move(playlist);
    _notify();
}

// ---- For the views ----

void PlayerProviderMacos::requestTogglePlay() { halvera::spawn(togglePlay()); }
void PlayerProviderMacos::requestPlayNext() { halvera::spawn(playNext()); }
void PlayerProviderMacos::requestPlayPrevious() { halvera::spawn(playPrevious()); }
void PlayerProviderMacos::requestSeek(int seconds) { halvera::spawn(seekPosition(seconds)); }

void PlayerProviderMacos::requestPlayMode(int mode)
{
    // The range is checked before the cast, so an out-of-range number from a view does not become
    // a PlayMode.
    if (mode >= int(PlayMode::normal) && mode <= int(PlayMode::repeatAll))
        halvera::spawn(setPlayMode(PlayMode(mode)));
}

bool PlayerProviderMacos::currentSongLoaded() const
{
    // Both checks are needed: hasLoadedTrack can be cleared while the path remains, and
    // currentSong can change without the host being given the new one.
    return hasLoadedTrack && currentSong && currentSong->path == m_loadedPath;
}

QString PlayerProviderMacos::currentSongPath() const { return currentSong ? currentSong->path : QString(); }
QString PlayerProviderMacos::currentTrackName() const { return currentSong ? currentSong->trackName : QString(); }

QString PlayerProviderMacos::currentArtistNames() const
{
    return currentSong ? currentSong->artistNames.value_or(QString()) : QString();
}

QString PlayerProviderMacos::currentPlaylistName() const { return currentPlaylist->name; }
