/*
 * Turns the player's current song and its play or pause requests into the values a desktop media
 * control shows. setMediaItem() builds an item through mediaItemFor(), while play() and pause()
 * store a new playback state before handing the request to the registered player. An item's
 * picture falls back in steps, ending with the logo file that loadDefaultImage() writes when the
 * handler is constructed. setPlayer() has to come before play() or pause(), which throw without a
 * player.
 */
#include "services/my_audio_handler.h"

#include "services/artwork_service.h"

#include "utilities/async.h"
#include "utilities/atomic_write.h"
#include "utilities/constants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace {

MyAudioHandler *g_handler = nullptr;

const QList<MediaControl> &playingControls()
{
    static const QList<MediaControl> controls{{QStringLiteral("Previous"), QStringLiteral("skipToPrevious")},
                                              {QStringLiteral("Pause"), QStringLiteral("pause")},
                                              {QStringLiteral("Next"), QStringLiteral("skipToNext")}};
    return controls;
}

const QList<MediaControl> &pausedControls()
{
    static const QList<MediaControl> controls{{QStringLiteral("Previous"), QStringLiteral("skipToPrevious")},
                                              {QStringLiteral("Play"), QStringLiteral("play")},
                                              {QStringLiteral("Next"), QStringLiteral("skipToNext")}};
    return controls;
}

// A song's picture address: a web or file address as it stands, a bare path as a file.
std::optional<QUrl> pictureAddress(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (QDir::isAbsolutePath(text))
        return QUrl::fromLocalFile(text);
    const QUrl url(text);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

MediaSessionPlayer &requirePlayer(MediaSessionPlayer *player)
{
    if (!player)
        throw std::logic_error("the media session has no player");
    return *player;
}

} // namespace

MyAudioHandler *MyAudioHandler::i()
{
    if (!g_handler)
        g_handler = new MyAudioHandler();
    return g_handler;
}

void MyAudioHandler::_resetForTests()
{
    delete g_handler;
    g_handler = nullptr;
}

MyAudioHandler::MyAudioHandler()
{
    // The task has no suspension point, so it runs to its end inside the constructor. A failure is
    // logged by spawn() and leaves the default artwork unset.
    halvera::spawn(loadDefaultImage());
}

QString MyAudioHandler::defaultArtworkPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') +
           kDefaultArtworkFileName;
}

QCoro::Task<void> MyAudioHandler::loadDefaultImage()
{
    QFile asset(Constants::logoResource);
    if (!asset.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the logo asset " + Constants::logoPath.toStdString() + ": " +
                                 asset.errorString().toStdString());
    const QByteArray bytes = asset.readAll();

    const QString path = defaultArtworkPath();
    // The result is not checked: if the directory cannot be made, the write below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!halvera::atomicWrite(path, bytes, &error))
        throw std::runtime_error("cannot write the default artwork " + path.toStdString() + ": " +
                                 error.toStdString());
    // Set only after the write succeeded, so no item points to a file that was never written.
    m_defaultArtworkUri = QUrl::fromLocalFile(path);
    emit changed();
    co_return;
}

MediaItem MyAudioHandler::mediaItemFor(const Song &song) const
{
    MediaItem item;
    item.id = song.path;
    item.title = song.trackName;
    item.album = song.albumName;
    if (song.artistNames && *song.artistNames != kUnknown)
        item.artist = song.artistNames;
    if (song.trackDuration && *song.trackDuration >= 1)
        item.durationMs = song.trackDuration;
    if (song.imageUrl)
        item.artUri = pictureAddress(*song.imageUrl);
    // The artwork the library shows for the song (its album's, a cover taken from its
    // file, or its artist's picture) before the application's logo.
    if (!item.artUri) {
        // Also reached when imageUrl was present but unusable, such as the relative path
        // "covers/a.png", which has no scheme.
        if (const std::optional<QString> artwork = ArtworkService::i()->getSongArtwork(song))
            item.artUri = pictureAddress(*artwork);
    }
    if (!item.artUri)
        item.artUri = m_defaultArtworkUri;
    return item;
}

void MyAudioHandler::setMediaItem()
{
    const SongPtr song = m_player ? m_player->nowPlayingSong() : nullptr;
    // Without a song the previous item stays published and no signal is sent.
    if (!song)
        return;
    m_mediaItem = mediaItemFor(*song);
    emit changed();
}

QCoro::Task<void> MyAudioHandler::play()
{
    // This is a plain function returning the player's task, so a missing player throws at the call
    // itself, before any state changes, and not when the task is awaited.
    MediaSessionPlayer &player = requirePlayer(m_player);
    setMediaItem();
    PlaybackState state = m_playbackState;
    state.controls = playingControls();
    state.playing = true;
    state.processingState = PlaybackState::Processing::ready;
    m_playbackState = state;
    emit changed();
    return player.play();
}

QCoro::Task<void> MyAudioHandler::pause()
{
    MediaSessionPlayer &player = requirePlayer(m_player);
    // Starting from a copy keeps processingState: ready after an earlier play(), still idle if
    // nothing was played.
    PlaybackState state = m_playbackState;
    state.controls = pausedControls();
    state.playing = false;
    m_playbackState = state;
    emit changed();
    return player.pause();
}
