#include "platform/mpris/mpris_service.h"

#include "models/song.h"
#include "platform/channel/native_channel.h"
#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "services/my_audio_handler.h"
#include "utilities/async.h"
#include "utilities/constants.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <unistd.h>

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// What a property value is compared as: object paths by their text.
QVariant comparable(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QVariantMap plain;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            plain.insert(it.key(), comparable(it.value()));
        return plain;
    }
    return value;
}

QCoro::Task<void> seekBy(QPointer<PlayerProviderMacos> player, double fallbackSeconds, double offsetSeconds,
                         std::optional<double> lengthSeconds)
{
    // Each awaited task is made in its own statement (g++ 12 mishandles temporaries
    // inside a co_await expression).
    auto reading = player->trackPosition();
    std::optional<double> now = co_await std::move(reading);
    if (!player)
        co_return;
    const double exact = now.value_or(fallbackSeconds) + offsetSeconds;
    // The player seeks to whole seconds: rounded away from where playing is, so that a
    // short step never moves against its direction.
    double target = offsetSeconds >= 0 ? std::ceil(exact) : std::floor(exact);
    if (target < 0)
        target = 0;
    // Seeking past the end of the track moves on to the next one.
    if (lengthSeconds && target >= *lengthSeconds) {
        auto next = player->playNext();
        co_await std::move(next);
    } else {
        auto seek = player->seekPosition(int(target));
        co_await std::move(seek);
    }
}

} // namespace

QString MprisRootAdaptor::identity() const
{
    return Constants::appName;
}

MprisService *MprisService::start(PlayerProviderMacos *player)
{
    return start(player, QDBusConnection::sessionBus());
}

MprisService *MprisService::start(PlayerProviderMacos *player, QDBusConnection bus)
{
    static bool toldNoBus = false;
    if (!bus.isConnected()) {
        if (!toldNoBus) {
            toldNoBus = true;
            const QString reason = bus.lastError().message();
            std::fprintf(stderr, "MPRIS: no session bus (%s); desktop media controls are off\n",
                         qPrintable(reason.isEmpty() ? QStringLiteral("not connected") : reason));
        }
        return nullptr;
    }
    auto *service = new MprisService(player, bus);
    if (!service->_register()) {
        delete service;
        return nullptr;
    }
    return service;
}

MprisService::MprisService(PlayerProviderMacos *player, QDBusConnection bus)
    : QObject(player), m_player(player), m_bus(std::move(bus))
{
    m_root = new MprisRootAdaptor(this);
    m_playerAdaptor = new MprisPlayerAdaptor(this);
    connect(m_player, &PlayerProviderMacos::changed, this, &MprisService::_publishChanges);
    connect(MyAudioHandler::i(), &MyAudioHandler::changed, this, &MprisService::_publishChanges);
    connect(m_player, &PlayerProviderMacos::seeked, this, &MprisService::_onSeeked);
    connect(m_player, &PlayerProviderMacos::volumeChanged, this, &MprisService::_publishChanges);
    connect(m_player, &PlayerProviderMacos::trackStarted, this, &MprisService::_onTrackStarted);
    // Between a track's end and what follows it the player is briefly not playing; the
    // desktop is told the outcome only, not a pause of a few milliseconds.
    connect(m_player, &PlayerProviderMacos::songEnding, this, [this] { m_betweenTracks = true; });
    connect(m_player, &PlayerProviderMacos::songEndHandled, this, [this] {
        m_betweenTracks = false;
        _publishChanges();
    });
}

MprisService::~MprisService()
{
    if (!m_busName.isEmpty()) {
        m_bus.unregisterObject(kObjectPath);
        m_bus.unregisterService(m_busName);
    }
}

bool MprisService::_register()
{
    if (!m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        std::fprintf(stderr, "MPRIS: cannot export the player: %s\n", qPrintable(m_bus.lastError().message()));
        return false;
    }
    // A second running copy takes a name of its own, as the MPRIS naming rules allow.
    QString name = kServiceName;
    if (!m_bus.registerService(name)) {
        name = kServiceName + QStringLiteral(".instance") + QString::number(::getpid());
        if (!m_bus.registerService(name)) {
            std::fprintf(stderr, "MPRIS: cannot take a bus name: %s\n", qPrintable(m_bus.lastError().message()));
            m_bus.unregisterObject(kObjectPath);
            return false;
        }
    }
    m_busName = name;
    m_published = _playerProperties();
    return true;
}

// ---- Published state ----

QString MprisService::playbackStatus() const
{
    if (m_player->isPlaying || (m_betweenTracks && !m_stopped))
        return QStringLiteral("Playing");
    if (m_stopped)
        return QStringLiteral("Stopped");
    if (m_player->currentSong && m_player->hasLoadedTrack)
        return QStringLiteral("Paused");
    return QStringLiteral("Stopped");
}

QDBusObjectPath MprisService::trackIdFor(const QString &path)
{
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDBusObjectPath(QStringLiteral("/org/halvera/track/t") + QString::fromLatin1(hash));
}

QVariantMap MprisService::metadata() const
{
    QVariantMap map;
    const SongPtr song = m_player->currentSong;
    if (!song) {
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack)));
        return map;
    }
    const MediaItem item = MyAudioHandler::i()->mediaItemFor(*song);
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackIdFor(song->path)));
    map.insert(QStringLiteral("xesam:title"), item.title);
    map.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(song->path).toString());
    if (item.artist)
        map.insert(QStringLiteral("xesam:artist"), QStringList{*item.artist});
    if (item.album && *item.album != kUnknown)
        map.insert(QStringLiteral("xesam:album"), *item.album);
    if (item.durationMs)
        map.insert(QStringLiteral("mpris:length"), qlonglong(*item.durationMs) * 1000);
    if (item.artUri)
        map.insert(QStringLiteral("mpris:artUrl"), item.artUri->toString());
    return map;
}

std::optional<double> MprisService::_lengthSeconds() const
{
    const SongPtr song = m_player->currentSong;
    if (song && song->trackDuration && *song->trackDuration > 0)
        return double(*song->trackDuration) / 1000.0;
    return std::nullopt;
}

qlonglong MprisService::positionMicroseconds()
{
    const QString track = m_player->currentSong ? m_player->currentSong->path : QString();
    if (track != m_positionTrack) {
        m_positionTrack = track;
        _setPosition(0);
    }
    // Stopped, or the current song not loaded (the list ended, the last song restored
    // and not played yet, another song made current by the library): the next Play
    // starts from the beginning.
    if (m_stopped || !m_player->currentSongLoaded())
        return 0;
    double seconds = m_positionBase + (m_clockRunning ? m_positionClock.elapsed() / 1000.0 : 0.0);
    if (const auto length = _lengthSeconds())
        seconds = std::min(seconds, *length);
    // Correct the estimate from the host now and then while playing.
    if (m_player->isPlaying && (!m_lastRefresh.isValid() || m_lastRefresh.elapsed() > 1000))
        _refreshPosition();
    return qlonglong(seconds * 1'000'000);
}

void MprisService::_setPosition(double seconds)
{
    m_positionBase = seconds;
    m_clockRunning = m_player->isPlaying;
    if (m_clockRunning)
        m_positionClock.start();
}

void MprisService::_refreshPosition()
{
    m_lastRefresh.start();
    // A reading taken before a jump (a seek, the track started again) is dropped.
    auto refresh = [](QPointer<MprisService> self, QPointer<PlayerProviderMacos> player, QString track,
                      quint64 jumps) -> QCoro::Task<void> {
        auto reading = player->trackPosition();
        const std::optional<double> seconds = co_await std::move(reading);
        if (self && seconds && self->m_positionTrack == track && self->m_jumps == jumps)
            self->_setPosition(*seconds);
    };
    halvera::spawn(refresh(this, m_player, m_positionTrack, m_jumps));
}

bool MprisService::canPlay() const
{
    return m_waitingForLibrary || m_player->currentSong || !m_player->currentPlaylist->songList->isEmpty();
}

void MprisService::followLibrary(LibraryProvider *library)
{
    m_library = library;
    connect(library, &LibraryProvider::changed, this, &MprisService::_onLibraryChanged);
    m_waitingForLibrary = !library->loaded;
    _publishChanges();
}

void MprisService::_onLibraryChanged()
{
    if (m_waitingForLibrary && m_library && m_library->loaded) {
        m_waitingForLibrary = false;
        // The kept press plays the last song (restored by the load) or one picked from
        // the library, as the play button would.
        if (std::exchange(m_playWhenLoaded, false) && !m_player->isPlaying)
            halvera::spawn(m_player->togglePlay());
    }
    _publishChanges();
}

// Where the current song stands in the playing list: the player's index when it
// still names that song, else the song looked up (-1 when it is not in the list).
int MprisService::_currentIndex() const
{
    const SongList &songs = *m_player->currentPlaylist->songList;
    const int n = int(songs.size());
    const int i = m_player->currentSongIndex;
    if (m_player->currentSong && (i < 0 || i >= n || songs[i] != m_player->currentSong))
        return int(songs.indexOf(m_player->currentSong));
    return i;
}

bool MprisService::canGoNext() const
{
    const SongList &songs = *m_player->currentPlaylist->songList;
    if (songs.isEmpty())
        return false;
    const int n = int(songs.size());
    const int i = _currentIndex();
    switch (m_player->playMode) {
    case PlayMode::repeatOne: return m_player->currentSong != nullptr;
    case PlayMode::repeatAll: return true;
    case PlayMode::shuffle: return n > 1;
    case PlayMode::normal: break;
    }
    return i < n - 1;
}

bool MprisService::canGoPrevious() const
{
    const SongList &songs = *m_player->currentPlaylist->songList;
    if (songs.isEmpty())
        return false;
    const int n = int(songs.size());
    const int i = _currentIndex();
    switch (m_player->playMode) {
    case PlayMode::repeatOne: return m_player->currentSong != nullptr;
    case PlayMode::repeatAll:
    case PlayMode::shuffle:
        if (n > 1)
            return true;
        break;
    case PlayMode::normal: break;
    }
    // The list order: back from the song played before, or from this one.
    int j = i;
    if (!m_player->playedPaths.isEmpty()) {
        for (int k = 0; k < n; ++k) {
            if (songs[k]->path == m_player->playedPaths.last()) {
                j = k;
                break;
            }
        }
    }
    return j > 0;
}

bool MprisService::canSeek() const
{
    // A position set while no track is loaded, or while stopped, would not be used: the
    // next Play starts the track from its beginning.
    return m_player->currentSongLoaded() && !m_stopped;
}

QString MprisService::loopStatus() const
{
    switch (m_player->playMode) {
    case PlayMode::repeatOne: return QStringLiteral("Track");
    case PlayMode::repeatAll: return QStringLiteral("Playlist");
    default: return QStringLiteral("None");
    }
}

bool MprisService::shuffle() const
{
    return m_player->playMode == PlayMode::shuffle;
}

QVariantMap MprisService::_playerProperties()
{
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("LoopStatus"), loopStatus()},
        {QStringLiteral("Shuffle"), shuffle()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanGoNext"), canGoNext()},
        {QStringLiteral("CanGoPrevious"), canGoPrevious()},
        {QStringLiteral("CanPlay"), canPlay()},
        {QStringLiteral("CanPause"), canPlay()},
        {QStringLiteral("CanSeek"), canSeek()},
        {QStringLiteral("Volume"), volume()},
    };
}

void MprisService::_publishChanges()
{
    if (m_busName.isEmpty())
        return;
    // The position clock follows playing and pausing.
    const QString track = m_player->currentSong ? m_player->currentSong->path : QString();
    // Stopped until the track changes or plays again after the stop took hold.
    if (m_stopped && !m_player->isPlaying)
        m_stopHeld = true;
    if (m_stopped && ((m_stopHeld && m_player->isPlaying) || track != m_stoppedTrack))
        m_stopped = false;
    if (track != m_positionTrack) {
        m_positionTrack = track;
        _setPosition(0);
    } else if (m_player->isPlaying != m_clockRunning && !m_betweenTracks) {
        _setPosition(m_positionBase + (m_clockRunning ? m_positionClock.elapsed() / 1000.0 : 0.0));
        _refreshPosition();
    }

    const QVariantMap now = _playerProperties();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it) {
        const QVariant plain = comparable(it.value());
        if (m_published.value(it.key()) != plain) {
            changed.insert(it.key(), it.value());
            m_published.insert(it.key(), plain);
        }
    }
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kProperties, QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    m_bus.send(signal);
}

void MprisService::_onTrackStarted(const QString &path)
{
    // The position is back at 0 at once. The same track started again (repeat-one, or
    // Previous on it) changes no metadata, so the jump is announced with Seeked.
    const bool again = path == m_positionTrack;
    ++m_jumps;
    m_positionTrack = path;
    m_clockRunning = false;
    _setPosition(0);
    m_positionClock.start();
    m_clockRunning = true;
    m_lastRefresh.start();
    if (again)
        emit m_playerAdaptor->Seeked(0);
}

void MprisService::_onSeeked(int seconds)
{
    m_positionTrack = m_player->currentSong ? m_player->currentSong->path : QString();
    ++m_jumps;
    _setPosition(seconds);
    // Kept for when playing goes on from there, but announced only where it is used:
    // stopped, or with no track loaded, the next Play starts from the beginning.
    if (canSeek())
        emit m_playerAdaptor->Seeked(qlonglong(seconds) * 1'000'000);
}

// ---- Commands: the playing bar's operations ----

void MprisService::playPause()
{
    if (m_waitingForLibrary) {
        m_playWhenLoaded = !m_playWhenLoaded;
        return;
    }
    halvera::spawn(m_player->togglePlay());
}

void MprisService::play()
{
    if (m_waitingForLibrary) {
        m_playWhenLoaded = true;
        return;
    }
    if (m_player->isPlaying)
        return;
    if (m_stopped) {
        // After Stop the track starts from its beginning.
        auto start = [](QPointer<PlayerProviderMacos> player) -> QCoro::Task<void> {
            auto seek = player->seekPosition(0);
            co_await std::move(seek);
            if (!player || player->isPlaying)
                co_return;
            auto toggle = player->togglePlay();
            co_await std::move(toggle);
        };
        halvera::spawn(start(m_player));
        return;
    }
    halvera::spawn(m_player->togglePlay());
}

void MprisService::pause()
{
    m_playWhenLoaded = false;
    if (m_player->isPlaying)
        halvera::spawn(m_player->togglePlay());
}

void MprisService::stop()
{
    // Stopped, not paused: the desktop shows it so, and Play starts the track again
    // from its beginning. The player's own stop (which also ends the session's
    // playing state for the sleep timer and the close path) is not what is asked here.
    m_playWhenLoaded = false;
    if (!m_player->currentSong)
        return;
    m_stopped = true;
    m_stopHeld = false;
    m_stoppedTrack = m_player->currentSong->path;
    if (m_player->isPlaying)
        halvera::spawn(m_player->togglePlay());
    _setPosition(0);
    _publishChanges();
}

void MprisService::next()
{
    halvera::spawn(m_player->playNext());
}

void MprisService::previous()
{
    halvera::spawn(m_player->playPrevious());
}

void MprisService::seek(qlonglong offsetMicroseconds)
{
    if (!canSeek())
        return;
    const double estimate = positionMicroseconds() / 1'000'000.0;
    halvera::spawn(seekBy(m_player, estimate, offsetMicroseconds / 1'000'000.0, _lengthSeconds()));
}

void MprisService::setPosition(const QDBusObjectPath &trackId, qlonglong positionMicroseconds)
{
    // Only for the track playing now, and only inside it.
    if (!canSeek() || trackId.path() != trackIdFor(m_player->currentSong->path).path())
        return;
    if (positionMicroseconds < 0)
        return;
    if (const auto length = _lengthSeconds(); length && positionMicroseconds / 1'000'000.0 > *length)
        return;
    halvera::spawn(m_player->seekPosition(int(positionMicroseconds / 1'000'000)));
}

void MprisService::setLoopStatus(const QString &status)
{
    PlayMode mode;
    if (status == QLatin1String("Track"))
        mode = PlayMode::repeatOne;
    else if (status == QLatin1String("Playlist"))
        mode = PlayMode::repeatAll;
    else if (status == QLatin1String("None"))
        mode = m_player->playMode == PlayMode::shuffle ? PlayMode::shuffle : PlayMode::normal;
    else
        return;
    if (mode != m_player->playMode)
        halvera::spawn(m_player->setPlayMode(mode));
}

double MprisService::volume() const
{
    return m_player->heardVolume();
}

void MprisService::setVolume(double volume)
{
    // The player's own volume: the same number as its slider, kept across runs, and
    // read back exactly as set.
    m_player->setVolume(volume);
    _publishChanges();
}

void MprisService::setShuffle(bool on)
{
    if (on && m_player->playMode != PlayMode::shuffle)
        halvera::spawn(m_player->setPlayMode(PlayMode::shuffle));
    else if (!on && m_player->playMode == PlayMode::shuffle)
        halvera::spawn(m_player->setPlayMode(PlayMode::normal));
}
