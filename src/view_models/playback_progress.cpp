#include "view_models/playback_progress.h"

#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "utilities/async.h"
#include "view_models/view_rules.h"

#include <cmath>

struct PlaybackProgress::Shown {
    view_rules::ProgressDisplay display;
};

PlaybackProgress::PlaybackProgress(QObject *parent)
    : QObject(parent), m_player(PlayerProviderMacos::i()), m_position(Preferences::lastSongTime()),
      m_positionPath(Preferences::lastSongPath().value_or(QString())), m_shown(std::make_unique<Shown>())
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &PlaybackProgress::_poll);
    connect(m_player, &PlayerProviderMacos::changed, this, &PlaybackProgress::_rebuild);
    connect(m_player, &PlayerProviderMacos::seeked, this, &PlaybackProgress::_onSeeked);
    connect(m_player, &PlayerProviderMacos::changed, this, &PlaybackProgress::_pollWhileNeeded);
    connect(m_player, &PlayerProviderMacos::trackStarted, this, &PlaybackProgress::_pollWhileNeeded);
    connect(m_player, &PlayerProviderMacos::songEnding, this, &PlaybackProgress::_pollWhileNeeded);
    connect(m_player, &PlayerProviderMacos::songEndHandled, this, &PlaybackProgress::_pollWhileNeeded);
    // The library sets the player's current song without the player notifying: after
    // its load, at the end of a scan, and when it is rebuilt from scratch.
    if (LibraryProvider *library = LibraryProvider::existing())
        connect(library, &LibraryProvider::changed, this, &PlaybackProgress::_rebuild);
    _pollWhileNeeded();
    _rebuild();
}

void PlaybackProgress::_pollWhileNeeded()
{
    const bool needed = m_player->isPlaying || m_player->ignoreSongEnded;
    if (needed && !m_timer.isActive())
        m_timer.start();
    else if (!needed && m_timer.isActive())
        m_timer.stop();
}

PlaybackProgress::~PlaybackProgress()
{
    *m_alive = false;
}

void PlaybackProgress::setDurationMs(double value)
{
    if (value == m_durationMs)
        return;
    m_durationMs = value;
    _rebuild();
}

void PlaybackProgress::_poll()
{
    if (m_player->isPlaying && !m_asking) {
        m_asking = true;
        _followCurrentSong();
        auto alive = m_alive;
        halvera::spawn([](PlaybackProgress *self, PlayerProviderMacos *player, std::shared_ptr<bool> alive,
                          quint64 jumps) -> QCoro::Task<void> {
            const std::optional<double> answer = co_await player->trackPosition();
            if (!*alive)
                co_return;
            self->m_asking = false;
            // An answer about the place before a seek or about another song is dropped,
            // as is one about a track the host holds that is not the current song (the
            // library rebuilt while it played: the host is paused on the old track).
            self->_followCurrentSong();
            if (answer && self->m_jumps == jumps && player->currentSongLoaded())
                self->m_position = *answer;
            self->_rebuild();
        }(this, m_player, alive, m_jumps));
    }
    _rebuild(); // the first second after a track change ends without a notification
    _pollWhileNeeded();
}

void PlaybackProgress::_followCurrentSong()
{
    // The position belongs to one song. Another song made current without a start (the
    // library rebuilt or rescanned under the playing bar) stands at its beginning; a
    // start shows 0 anyway, and the polls take over while it plays.
    const SongPtr &song = m_player->currentSong;
    if (!song || song->path == m_positionPath)
        return;
    m_positionPath = song->path;
    m_position = 0;
    ++m_jumps;
}

void PlaybackProgress::_onSeeked(int seconds)
{
    // Unless the current song is the loaded track, Play starts it from its beginning
    // and the seek is not used, so the bar does not show it.
    if (!m_player->currentSongLoaded())
        return;
    _followCurrentSong();
    m_position = seconds;
    ++m_jumps;
    _rebuild();
}

void PlaybackProgress::_rebuild()
{
    _followCurrentSong();
    if (m_player->ignoreSongEnded)
        m_position = 0;
    const auto duration = m_durationMs > 0 ? std::optional<qint64>(qint64(m_durationMs)) : std::nullopt;
    const view_rules::ProgressDisplay next = view_rules::progressDisplay(m_position, duration, m_player->ignoreSongEnded);
    const view_rules::ProgressDisplay &shown = m_shown->display;
    if (next.maximum == shown.maximum && next.value == shown.value && next.seekable == shown.seekable &&
        next.elapsed == shown.elapsed && next.remaining == shown.remaining && next.spokenValue == shown.spokenValue &&
        !shown.elapsed.isEmpty())
        return;
    m_shown->display = next;
    emit displayChanged();
}

double PlaybackProgress::maximum() const { return m_shown->display.maximum; }
double PlaybackProgress::value() const { return m_shown->display.value; }
bool PlaybackProgress::seekable() const { return m_shown->display.seekable; }
QString PlaybackProgress::elapsedText() const { return m_shown->display.elapsed; }
QString PlaybackProgress::remainingText() const { return m_shown->display.remaining; }
QString PlaybackProgress::spokenValue() const { return m_shown->display.spokenValue; }

void PlaybackProgress::seek(double seconds)
{
    if (!seekable() || !std::isfinite(seconds))
        return;
    halvera::spawn(m_player->seekPosition(int(std::floor(std::max(0.0, seconds)))));
}
