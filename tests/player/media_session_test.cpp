// The media session (now-playing item, playback state, default artwork) and the sleep timer.

#include "player_test_support.h"

#include "providers/timer_provider.h"

namespace {

// Checks what the media session publishes about a song and the playback state, and how a countdown
// ends playback. The session tests drive the shared handler either directly with a song or through
// the player's play/pause toggle, then compare its item, state and artwork with the calls the fake
// host recorded. The timer tests run the countdown on a shortened tick and watch its signal, its
// ticker and its action. Default artwork arrives asynchronously, so tests that need it first wait
// for its URI.
class MediaSessionTest : public PlayerTest {};

TEST_F(MediaSessionTest, NowPlayingItemFollowsTheSong)
{
    makePlayer();
    MyAudioHandler *handler = MyAudioHandler::i();
    ASSERT_TRUE(waitUntil([&] { return handler->defaultArtworkUri().has_value(); }));

    Song song = *makeSong(1, 185000);
    // A web address must pass through unchanged, while the plain file path used further down must
    // come out as a file URL.
    song.imageUrl = QStringLiteral("https://images.example/cover.jpg");
    MediaItem item = handler->mediaItemFor(song);
    EXPECT_EQ(item.id, song.path);
    EXPECT_EQ(item.title, QStringLiteral("Song 1"));
    EXPECT_EQ(item.album, QStringLiteral("Album"));
    EXPECT_EQ(item.artist, QStringLiteral("Artist 1"));
    EXPECT_EQ(item.durationMs, 185000);
    EXPECT_EQ(item.artUri, QUrl(QStringLiteral("https://images.example/cover.jpg")));
    EXPECT_TRUE(item.playable);

    song.imageUrl = QStringLiteral("/data/artwork_cache/embedded/abc.art");
    EXPECT_EQ(handler->mediaItemFor(song).artUri, QUrl::fromLocalFile(QStringLiteral("/data/artwork_cache/embedded/abc.art")));

    // Unknown artist, no length, no picture.
    song.artistNames = kUnknown;
    // A length of zero and an absent length are both published as no duration, not as a track of 0
    // ms.
    song.trackDuration = 0;
    song.imageUrl.reset();
    item = handler->mediaItemFor(song);
    EXPECT_FALSE(item.artist.has_value());
    EXPECT_FALSE(item.durationMs.has_value());
    EXPECT_EQ(item.artUri, handler->defaultArtworkUri());
    song.trackDuration.reset();
    EXPECT_FALSE(handler->mediaItemFor(song).durationMs.has_value());

    // Without a current song nothing is published.
    handler->setMediaItem();
    EXPECT_FALSE(handler->mediaItem().has_value());
}

TEST_F(MediaSessionTest, DefaultArtworkGoesToTheAppDataDirectoryNotTheUsersDocuments)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(documents);
    const QString usersFile = documents + QStringLiteral("/logo.png");
    {
        // The inner block closes the file, so its bytes are on disk before the handler is asked
        // for its artwork.
        QFile file(usersFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's own picture");
    }
    // A file from an earlier run is replaced.
    const QString ours = MyAudioHandler::defaultArtworkPath();
    QDir().mkpath(QFileInfo(ours).absolutePath());
    {
        QFile file(ours);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("stale");
    }

    // Both files are planted before this point, so the final comparisons show that the stale one
    // was overwritten and the one in the documents folder was left alone.
    MyAudioHandler *handler = MyAudioHandler::i();
    ASSERT_TRUE(waitUntil([&] { return handler->defaultArtworkUri().has_value(); }));
    EXPECT_EQ(*handler->defaultArtworkUri(), QUrl::fromLocalFile(ours));
    EXPECT_TRUE(ours.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));

    QFile logo(QStringLiteral(":/assets/images/logo_396.png"));
    ASSERT_TRUE(logo.open(QIODevice::ReadOnly));
    QFile written(ours);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), logo.readAll());

    QFile users(usersFile);
    ASSERT_TRUE(users.open(QIODevice::ReadOnly));
    EXPECT_EQ(users.readAll(), QByteArray("the user's own picture"));
}

TEST_F(MediaSessionTest, PlayAndPausePublishTheirStateBeforeCallingThePlayer)
{
    SongList songs = makeSongs(2);
    setLibrary(songs);
    makePlayer();
    MyAudioHandler *handler = MyAudioHandler::i();
    EXPECT_EQ(handler->playbackState(), PlaybackState{}) << "starts empty";

    // When the handler publishes, the host has not been asked yet.
    QStringList methodsWhenPublished;
    // Each signal overwrites the list, so it holds the host calls made up to the latest
    // publication. If the handler called the host first, "resume" or "pause" would show up in it.
    QObject::connect(handler, &MyAudioHandler::changed, [&] { methodsWhenPublished = host->methodsCalled(); });
    player->currentSong = songs[0];
    run(player->setCurrentSongSource()); // the host holds the song, as after a rescan
    // With the track marked as loaded, the toggle only resumes it instead of starting the song
    // from its path.
    player->hasLoadedTrack = true;
    host->clearCalls();
    run(player->togglePlay());
    EXPECT_TRUE(methodsWhenPublished.isEmpty());
    EXPECT_EQ(transportCalls(), QStringList{HostMethod::resume});
    const PlaybackState playing = handler->playbackState();
    EXPECT_TRUE(playing.playing);
    EXPECT_EQ(playing.processingState, PlaybackState::Processing::ready);
    QStringList labels;
    for (const MediaControl &c : playing.controls)
        labels.append(c.label);
    // The middle label names what the button will do, so it reads "Pause" while playing and "Play"
    // while paused.
    EXPECT_EQ(labels, (QStringList{"Previous", "Pause", "Next"}));
    ASSERT_TRUE(handler->mediaItem().has_value());
    EXPECT_EQ(handler->mediaItem()->title, QStringLiteral("Song 0"));

    host->clearCalls();
    run(player->togglePlay());
    EXPECT_TRUE(methodsWhenPublished.isEmpty());
    EXPECT_FALSE(handler->playbackState().playing);
    labels.clear();
    for (const MediaControl &c : handler->playbackState().controls)
        labels.append(c.label);
    EXPECT_EQ(labels, (QStringList{"Previous", "Play", "Next"}));
    EXPECT_EQ(handler->playbackState().processingState, PlaybackState::Processing::ready);
    // Leaves time for a late host call, so the exact match below also rules out anything after the
    // pause.
    pump(10ms);
    EXPECT_EQ(host->methodsCalled(), QStringList{HostMethod::pause});
}

class SleepTimerTest : public PlayerTest {
protected:
    // Stands in for the one-second tick: a one-minute timer takes 60 ticks, about 300 ms.
    static constexpr auto kTick = 5ms;
};

TEST_F(SleepTimerTest, StopsThePlayerWhenTheCountReachesZero)
{
    SongList songs = makeSongs(1);
    setLibrary(songs);
    makePlayer();
    startLibrary(0);
    ASSERT_TRUE(player->isPlaying);

    TimerProvider timer(nullptr, {}, kTick); // the default action: the player's stop
    QList<int> seen;
    QObject::connect(&timer, &TimerProvider::changed, [&] { seen.append(timer.secondsLeft); });
    host->clearCalls();
    timer.startTimer(1);
    EXPECT_TRUE(timer.isActive);
    EXPECT_EQ(timer.secondsLeft, 60);
    ASSERT_TRUE(waitUntil([&] { return !timer.isActive; }));
    EXPECT_EQ(seen.first(), 60);
    EXPECT_EQ(seen[1], 59);
    EXPECT_EQ(seen.last(), 0);
    // The start reports 60 and the 60 ticks report 59 down to 0, which makes 61 values.
    EXPECT_EQ(seen.size(), 61) << "one notification per tick";
    EXPECT_FALSE(player->isPlaying);
    pump(10ms);
    EXPECT_EQ(host->methodsCalled(), QStringList{HostMethod::pause});
    EXPECT_FALSE(timer.hasTicker());
}

TEST_F(SleepTimerTest, OneTickerAtATimeAndCancellingLeavesPlaybackAlone)
{
    int stops = 0;
    TimerProvider timer(nullptr, [&] { ++stops; }, kTick);
    timer.startTimer(1);
    // About ten ticks at most, so the first countdown is still running when the second start
    // replaces it.
    pump(50ms);
    timer.startTimer(2); // restarts from the new value
    EXPECT_EQ(timer.secondsLeft, 120);
    ASSERT_TRUE(waitUntil([&] { return !timer.isActive; }));
    // Gives a ticker left over from the first start time to fire a second stop, which the count
    // below would reveal.
    pump(100ms);
    EXPECT_EQ(stops, 1);

    timer.startTimer(999);
    // 999 minutes times 60 is 59940 ticks, far too many to reach zero during the test, so no stop
    // can come from this countdown.
    EXPECT_EQ(timer.secondsLeft, 59940);
    pump(30ms);
    timer.stopTimer();
    EXPECT_FALSE(timer.isActive);
    const int left = timer.secondsLeft;
    pump(50ms);
    EXPECT_EQ(timer.secondsLeft, left) << "no ticker runs after cancel";
    EXPECT_EQ(stops, 1);
}

// Marking the timer inactive leaves its ticker in place. The next tick still takes one second off,
// then the ticker ends without running the action: marked at 58, the count settles at 57.
TEST_F(SleepTimerTest, OpeningTheDialogEndsTheCountdownAtItsNextTick)
{
    int stops = 0;
    // A slower tick than in the other tests, so reading the count right after the mark is unlikely
    // to race with the next tick.
    TimerProvider timer(nullptr, [&] { ++stops; }, 20ms);
    timer.startTimer(1);
    pump(50ms);
    timer.markInactiveForDialog();
    const int left = timer.secondsLeft;
    ASSERT_TRUE(waitUntil([&] { return !timer.hasTicker(); }, 1s));
    EXPECT_EQ(timer.secondsLeft, left - 1) << "the last tick still counts";
    // Five tick lengths with no further change show that the countdown has really ended.
    pump(100ms);
    EXPECT_EQ(timer.secondsLeft, left - 1);
    EXPECT_EQ(stops, 0);
}

} // namespace
