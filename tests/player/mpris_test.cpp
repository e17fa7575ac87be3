// The player on a private session bus, seen and driven by real D-Bus clients:
// playerctl and a second bus connection.

#include "player_test_support.h"

#include "platform/mpris/mpris_service.h"
#include "services/artwork_service.h"
#include "services/library_database.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>

#include <condition_variable>
#include <mutex>

namespace {

// Records the signals the service sends, as a desktop widget would receive them.
class SignalRecorder : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;

public slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == MprisService::kPlayerInterface)
            changes.append(changed);
    }
    void seeked(qlonglong position) { seeks.append(position); }
};

QVariantMap asMap(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

class MprisTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "run this test under dbus-run-session";
        client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-test-client"));
        ASSERT_TRUE(client.isConnected());
    }

    void TearDown() override
    {
        PlayerTest::TearDown(); // the service goes with the player
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client"));
    }

    void startService()
    {
        makePlayer();
        service = MprisService::start(player);
        ASSERT_NE(service, nullptr);
        client.connect(service->busName(), MprisService::kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), &recorder,
                       SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        client.connect(service->busName(), MprisService::kObjectPath, MprisService::kPlayerInterface,
                       QStringLiteral("Seeked"), &recorder, SLOT(seeked(qlonglong)));
    }

    QDBusMessage callAndWait(QDBusMessage message)
    {
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, 5s));
        EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
        return pending.reply();
    }

    QVariant property(const QString &interface, const QString &name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(MprisService::kServiceName, MprisService::kObjectPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << interface << name;
        const QDBusMessage reply = callAndWait(get);
        if (reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariant playerProperty(const QString &name) { return property(MprisService::kPlayerInterface, name); }

    void callPlayer(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(MprisService::kServiceName, MprisService::kObjectPath,
                                                           MprisService::kPlayerInterface, method);
        call.setArguments(arguments);
        callAndWait(call);
    }

    // Runs playerctl against this player while our event loop keeps answering it.
    QString playerctl(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=halvera")} + arguments);
        EXPECT_TRUE(process.waitForStarted(5000)) << "playerctl is not installed";
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10s));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QDBusConnection client{QString()};
    MprisService *service = nullptr;
    SignalRecorder recorder;
};

TEST_F(MprisTest, RegisteredFromStartWithIdentityBeforeAnySongPlays)
{
    startService();
    EXPECT_EQ(service->busName(), MprisService::kServiceName);
    EXPECT_TRUE(client.interface()->isServiceRegistered(MprisService::kServiceName).value());
    EXPECT_EQ(property(MprisService::kRootInterface, QStringLiteral("Identity")).toString(),
              QStringLiteral("396 Halvera"));
    EXPECT_EQ(property(MprisService::kRootInterface, QStringLiteral("DesktopEntry")).toString(),
              QStringLiteral("halvera"));
    EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    const QVariantMap metadata = asMap(playerProperty(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), MprisService::kNoTrack);
    EXPECT_FALSE(playerProperty(QStringLiteral("CanPlay")).toBool()) << "nothing in the library yet";
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
}

TEST_F(MprisTest, PlayerctlPlayPauseGoesThroughTogglePlayAndPublishesTheSong)
{
    SongList songs = makeSongs(3);
    songs[1]->trackDuration = 185000;
    songs[1]->albumName = QStringLiteral("Third Album");
    songs[1]->imageUrl = QStringLiteral("https://images.example/third.jpg");
    setLibrary(songs);
    Preferences::setLastSongPath(songs[1]->path);
    startService();
    player->loadLastPlayedSong();
    host->clearCalls();

    playerctl({QStringLiteral("play-pause")});
    ASSERT_TRUE(waitUntil([&] { return player->isPlaying && !host->callsOf(HostMethod::resume).isEmpty(); }));
    EXPECT_EQ(transportCalls(), (QStringList{HostMethod::playWithLocalPath, HostMethod::resume}));
    EXPECT_EQ(startedPaths(), QStringList{songs[1]->path});

    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|"
                                        "{{mpris:artUrl}}")}),
              QStringLiteral("Song 1|Artist 1|Third Album|185000000|https://images.example/third.jpg"));
    const QVariantMap metadata = asMap(playerProperty(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              MprisService::trackIdFor(songs[1]->path).path());
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Artist 1")});
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).metaType(), QMetaType::fromType<qlonglong>());

    // A desktop widget was told, without asking.
    ASSERT_TRUE(waitUntil([&] {
        for (const QVariantMap &change : recorder.changes)
            if (change.value(QStringLiteral("PlaybackStatus")) == QStringLiteral("Playing"))
                return true;
        return false;
    }));

    host->clearCalls();
    playerctl({QStringLiteral("play-pause")});
    ASSERT_TRUE(waitUntil([&] { return !player->isPlaying; }));
    pump(20ms);
    EXPECT_EQ(transportCalls(), QStringList{HostMethod::pause});
    EXPECT_FALSE(MyAudioHandler::i()->playbackState().playing) << "pause went through the media session";
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
}

TEST_F(MprisTest, TransportSeekAndPositionFromASecondConnection)
{
    SongList songs = makeSongs(3);
    for (const SongPtr &song : songs)
        song->trackDuration = 200000;
    setLibrary(songs);
    startService();
    runTask(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
    pump(20ms);

    callPlayer(QStringLiteral("Next"));
    ASSERT_TRUE(waitUntil([&] { return startedPaths().size() == 2 && !player->isStarting; }));
    EXPECT_EQ(startedPaths().last(), songs[1]->path);
    callPlayer(QStringLiteral("Previous"));
    // Seeking waits until the host has taken the track, so the start must be answered first.
    ASSERT_TRUE(waitUntil([&] { return startedPaths().size() == 3 && !player->isStarting; }));
    EXPECT_EQ(startedPaths().last(), songs[0]->path);
    pump(20ms);

    // SetPosition for the current track seeks and announces it; for another track it does nothing.
    host->clearCalls();
    callPlayer(QStringLiteral("SetPosition"),
               {QVariant::fromValue(MprisService::trackIdFor(songs[1]->path)), qlonglong(30'000'000)});
    callPlayer(QStringLiteral("SetPosition"),
               {QVariant::fromValue(MprisService::trackIdFor(songs[0]->path)), qlonglong(30'000'000)});
    ASSERT_TRUE(waitUntil([&] { return !recorder.seeks.isEmpty(); }));
    ASSERT_EQ(host->callsOf(HostMethod::seek).size(), 1);
    EXPECT_EQ(host->callsOf(HostMethod::seek)[0].arguments.value(QStringLiteral("seconds")).toInt(), 30);
    EXPECT_EQ(recorder.seeks, QList<qlonglong>{30'000'000});
    const qlonglong position = playerProperty(QStringLiteral("Position")).toLongLong();
    EXPECT_GE(position, 30'000'000);
    EXPECT_LT(position, 35'000'000);

    // Seek is relative to the host's position; past the end it moves to the next track.
    pump(PlayerProviderMacos::kSeekGate + 50ms);
    host->clearCalls();
    host->answer(HostMethod::trackPosition, 50.0);
    callPlayer(QStringLiteral("Seek"), {qlonglong(-20'000'000)});
    ASSERT_TRUE(waitUntil([&] { return host->callsOf(HostMethod::seek).size() == 1; }));
    EXPECT_EQ(host->callsOf(HostMethod::seek)[0].arguments.value(QStringLiteral("seconds")).toInt(), 30);
    callPlayer(QStringLiteral("Seek"), {qlonglong(500'000'000)});
    ASSERT_TRUE(waitUntil([&] { return startedPaths().size() == 1; }));
    EXPECT_EQ(startedPaths().last(), songs[1]->path);

    // A forward step never goes back: the whole-second target is rounded up (and a
    // backward one down).
    pump(PlayerProviderMacos::kSeekGate + 50ms);
    host->clearCalls();
    host->answer(HostMethod::trackPosition, 6.37);
    callPlayer(QStringLiteral("Seek"), {qlonglong(500'000)});
    ASSERT_TRUE(waitUntil([&] { return host->callsOf(HostMethod::seek).size() == 1; }));
    EXPECT_EQ(host->callsOf(HostMethod::seek)[0].arguments.value(QStringLiteral("seconds")).toInt(), 7);
    pump(PlayerProviderMacos::kSeekGate + 50ms);
    callPlayer(QStringLiteral("Seek"), {qlonglong(-500'000)});
    ASSERT_TRUE(waitUntil([&] { return host->callsOf(HostMethod::seek).size() == 2; }));
    EXPECT_EQ(host->callsOf(HostMethod::seek)[1].arguments.value(QStringLiteral("seconds")).toInt(), 5);

    // Stop leaves the status "Stopped" at position 0; Play starts the track from its
    // beginning. Pause then Play goes on where it was.
    pump(PlayerProviderMacos::kSeekGate + 50ms);
    callPlayer(QStringLiteral("Stop"));
    ASSERT_TRUE(waitUntil([&] { return !player->isPlaying; }));
    pump(20ms);
    EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_EQ(playerProperty(QStringLiteral("Position")).toLongLong(), 0);
    host->clearCalls();
    callPlayer(QStringLiteral("Play"));
    ASSERT_TRUE(waitUntil([&] { return player->isPlaying; }));
    pump(20ms);
    EXPECT_EQ(transportCalls(), (QStringList{HostMethod::seek, HostMethod::resume}));
    EXPECT_EQ(host->callsOf(HostMethod::seek)[0].arguments.value(QStringLiteral("seconds")).toInt(), 0);
    EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    callPlayer(QStringLiteral("Pause"));
    ASSERT_TRUE(waitUntil([&] { return !player->isPlaying; }));
    EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    host->clearCalls();
    callPlayer(QStringLiteral("Play"));
    ASSERT_TRUE(waitUntil([&] { return player->isPlaying; }));
    pump(20ms);
    EXPECT_EQ(transportCalls(), QStringList{HostMethod::resume});
}

// CanGoNext and CanGoPrevious say whether the call would change the track: at the first
// and the last song of the list, in each play mode, and are announced as they change.
TEST_F(MprisTest, CanGoNextAndPreviousFollowThePlayModeAtBothEnds)
{
    const SongList songs = makeSongs(3);
    setLibrary(songs);
    startService();
    runTask(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
    pump(20ms);
    struct Case {
        PlayMode mode;
        int index;
        bool next, previous;
    };
    const Case cases[] = {
        {PlayMode::normal, 0, true, false},   {PlayMode::normal, 2, false, true},
        {PlayMode::repeatAll, 0, true, true}, {PlayMode::repeatAll, 2, true, true},
        {PlayMode::repeatOne, 0, true, true}, {PlayMode::repeatOne, 2, true, true},
        {PlayMode::shuffle, 0, true, true},   {PlayMode::shuffle, 2, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", song " << c.index);
        player->playMode = c.mode;
        player->playedPaths.clear();
        player->currentSong = songs[c.index];
        player->currentSongIndex = c.index;
        recorder.changes.clear();
        emit player->changed();
        pump(20ms);
        EXPECT_EQ(playerProperty(QStringLiteral("CanGoNext")).toBool(), c.next);
        EXPECT_EQ(playerProperty(QStringLiteral("CanGoPrevious")).toBool(), c.previous);
    }
    // A change is announced: back to normal mode at the last song.
    player->playMode = PlayMode::normal;
    recorder.changes.clear();
    emit player->changed();
    ASSERT_TRUE(waitUntil([&] {
        for (const QVariantMap &change : recorder.changes)
            if (change.contains(QStringLiteral("CanGoNext")))
                return change.value(QStringLiteral("CanGoNext")) == false;
        return false;
    }));
}

// Volume is the player's volume, its slider's number: set, passed on to the host as
// the slider's gain, read back exactly, kept, and announced when the player changes it.
TEST_F(MprisTest, VolumeIsThePlayersVolumeBothWays)
{
    setLibrary(makeSongs(2));
    startService();
    EXPECT_DOUBLE_EQ(playerProperty(QStringLiteral("Volume")).toDouble(), 1.0);
    QDBusMessage set = QDBusMessage::createMethodCall(MprisService::kServiceName, MprisService::kObjectPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << MprisService::kPlayerInterface << QStringLiteral("Volume") << QVariant::fromValue(QDBusVariant(0.25));
    callAndWait(set);
    ASSERT_TRUE(waitUntil([&] { return !host->callsOf(HostMethod::setVolume).isEmpty(); }));
    EXPECT_DOUBLE_EQ(host->callsOf(HostMethod::setVolume)[0].arguments.value(QStringLiteral("volume")).toDouble(),
                     PlayerProviderMacos::gainForVolume(0.25));
    EXPECT_DOUBLE_EQ(playerProperty(QStringLiteral("Volume")).toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(player->currentVolume(), 0.25);
    EXPECT_DOUBLE_EQ(Preferences::volume(), 0.25);
    auto announced = [&](double volume) {
        return waitUntil([&] {
            for (const QVariantMap &change : recorder.changes)
                if (change.contains(QStringLiteral("Volume")) && change.value(QStringLiteral("Volume")).toDouble() == volume)
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(announced(0.25));
    // From the player's side: a step, and a mute, which the desktop sees as 0.
    player->stepVolume(5);
    EXPECT_TRUE(announced(0.3));
    EXPECT_DOUBLE_EQ(playerProperty(QStringLiteral("Volume")).toDouble(), 0.3);
    player->toggleMute();
    EXPECT_TRUE(announced(0.0));
    EXPECT_DOUBLE_EQ(playerProperty(QStringLiteral("Volume")).toDouble(), 0.0);
}

TEST_F(MprisTest, LoopAndShuffleFollowThePlayModeMenu)
{
    setLibrary(makeSongs(3));
    startService();
    playerctl({QStringLiteral("loop"), QStringLiteral("Playlist")});
    ASSERT_TRUE(waitUntil([&] { return player->playMode == PlayMode::repeatAll; }));
    EXPECT_EQ(Preferences::playMode(), PlayMode::repeatAll);
    EXPECT_EQ(playerctl({QStringLiteral("loop")}), QStringLiteral("Playlist"));
    playerctl({QStringLiteral("shuffle"), QStringLiteral("On")});
    ASSERT_TRUE(waitUntil([&] { return player->playMode == PlayMode::shuffle; }));
    // Choosing shuffle starts the next song of the new order, as the menu does.
    EXPECT_TRUE(waitUntil([&] { return startedPaths().size() == 1; }));
}

TEST_F(MprisTest, WithoutABusThePlayerWorksAndSaysSoOnce)
{
    makePlayer();
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    StderrCapture err;
    EXPECT_EQ(MprisService::start(player, nowhere), nullptr);
    EXPECT_EQ(MprisService::start(player, nowhere), nullptr);
    const QString printed = err.text();
    EXPECT_EQ(printed.count(QStringLiteral("MPRIS: no session bus")), 1) << printed.toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));

    setLibrary(makeSongs(1));
    runTask(player->togglePlay());
    EXPECT_EQ(startedPaths().size(), 1);
}

} // namespace

#include "mpris_test.moc"

// The same track started again (repeat-one Next) reads position 0 at once and is
// announced with Seeked, as no metadata changes.
TEST_F(MprisTest, ARestartOfTheSameTrackIsAnnouncedAtPositionZero)
{
    SongList songs = makeSongs(2);
    for (const SongPtr &song : songs)
        song->trackDuration = 20000;
    setLibrary(songs);
    startService();
    runTask(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
    pump(20ms);
    callPlayer(QStringLiteral("SetPosition"),
               {QVariant::fromValue(MprisService::trackIdFor(songs[0]->path)), qlonglong(15'000'000)});
    ASSERT_TRUE(waitUntil([&] { return !recorder.seeks.isEmpty(); }));
    EXPECT_GE(playerProperty(QStringLiteral("Position")).toLongLong(), 15'000'000);

    player->playMode = PlayMode::repeatOne;
    host->answer(HostMethod::trackPosition, 0.0);
    recorder.seeks.clear();
    host->clearCalls();
    callPlayer(QStringLiteral("Next"));
    ASSERT_TRUE(waitUntil([&] { return startedPaths().size() == 1 && !player->isStarting; }));
    EXPECT_EQ(startedPaths().last(), songs[0]->path);
    EXPECT_LT(playerProperty(QStringLiteral("Position")).toLongLong(), 1'000'000);
    ASSERT_TRUE(waitUntil([&] { return !recorder.seeks.isEmpty(); }));
    EXPECT_EQ(recorder.seeks, QList<qlonglong>{0});
}

// CanSeek is true only where a seek takes effect. With the last song restored and not
// played yet, and after the list ended, Play starts the track from 0: no seek is sent,
// no position is announced, Seeked is not signalled, and CanSeek says false.
TEST_F(MprisTest, CanSeekIsFalseWhereTheNextPlayStartsFromTheBeginning)
{
    SongList songs = makeSongs(2);
    for (const SongPtr &song : songs)
        song->trackDuration = 20000;
    setLibrary(songs);
    Preferences::setLastSongPath(songs[1]->path);
    startService();
    player->loadLastPlayedSong();
    emit player->changed();

    auto canSeekAnnounced = [&](bool value) {
        return waitUntil([&] {
            for (const QVariantMap &change : recorder.changes)
                if (change.contains(QStringLiteral("CanSeek")) && change.value(QStringLiteral("CanSeek")) == value)
                    return true;
            return false;
        });
    };
    auto expectSeeksIgnored = [&] {
        EXPECT_FALSE(playerProperty(QStringLiteral("CanSeek")).toBool());
        EXPECT_EQ(playerProperty(QStringLiteral("Position")).toLongLong(), 0);
        host->clearCalls();
        recorder.seeks.clear();
        callPlayer(QStringLiteral("Seek"), {qlonglong(5'000'000)});
        callPlayer(QStringLiteral("SetPosition"),
                   {QVariant::fromValue(MprisService::trackIdFor(songs[1]->path)), qlonglong(8'000'000)});
        // The playing bar's seek reaches a host that holds the track as its source and
        // says yes; the desktop is still not told of a position Play will not use.
        runTask(player->seekPosition(12));
        EXPECT_EQ(host->callsOf(HostMethod::seek).size(), 1) << "only the playing bar's seek reached the host";
        EXPECT_EQ(playerProperty(QStringLiteral("Position")).toLongLong(), 0);
        pump(50ms);
        EXPECT_TRUE(recorder.seeks.isEmpty());
        pump(PlayerProviderMacos::kSeekGate + 50ms);
    };

    {
        SCOPED_TRACE("the last song restored, not played yet");
        expectSeeksIgnored();
    }

    callPlayer(QStringLiteral("Play"));
    ASSERT_TRUE(waitUntil([&] { return player->isPlaying && !player->isStarting; }));
    EXPECT_EQ(startedPaths().last(), songs[1]->path);
    EXPECT_TRUE(playerProperty(QStringLiteral("CanSeek")).toBool());
    EXPECT_TRUE(canSeekAnnounced(true));

    // The last song of the list ends in normal mode: nothing follows.
    ASSERT_TRUE(waitUntil([&] { return !player->ignoreSongEnded; }));
    recorder.changes.clear();
    runTask(host->callFromHost(HostMethod::songEnded));
    ASSERT_TRUE(waitUntil([&] { return !player->hasLoadedTrack; }));
    EXPECT_TRUE(canSeekAnnounced(false));
    EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    {
        SCOPED_TRACE("after the list ended");
        expectSeeksIgnored();
    }
}

// At a track's end the player moves on (a gapless junction reports the end the same
// way). The desktop sees "Playing" throughout when something plays on, and no pause
// on the way to "Stopped" when the list is over.
TEST_F(MprisTest, TheStatusHoldsAcrossATrackChange)
{
    SongList songs = makeSongs(3);
    for (const SongPtr &song : songs)
        song->trackDuration = 20000;
    setLibrary(songs);
    startService();
    // The host takes a moment to start the next track, as a real one does.
    host->setLatency(HostMethod::playWithLocalPath, 30ms);
    struct Case {
        const char *name;
        PlayMode mode;
        int index;
        int next; // -1: nothing follows
    };
    const Case cases[] = {
        {"normal, mid-list", PlayMode::normal, 0, 1},
        {"repeat-one", PlayMode::repeatOne, 1, 1},
        {"repeat-all, last song", PlayMode::repeatAll, 2, 0},
        {"normal, last song", PlayMode::normal, 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        player->playMode = c.mode;
        runTask(player->playFromPlaylist(c.index, LibraryProvider::libraryPlaylist()));
        ASSERT_TRUE(waitUntil([&] { return player->isPlaying && !player->isStarting && !player->ignoreSongEnded; }));
        EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        pump(50ms);
        recorder.changes.clear();
        host->clearCalls();

        runTask(host->callFromHost(HostMethod::songEnded));
        if (c.next >= 0) {
            ASSERT_TRUE(waitUntil([&] { return startedPaths().size() == 1 && player->isPlaying; }));
            EXPECT_EQ(startedPaths().last(), songs[c.next]->path);
        } else {
            ASSERT_TRUE(waitUntil([&] { return !player->hasLoadedTrack; }));
        }
        const QString expected = c.next >= 0 ? QStringLiteral("Playing") : QStringLiteral("Stopped");
        EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), expected);
        // Everything the service sent before that answer has arrived by now.
        pump(50ms);
        QStringList told;
        for (const QVariantMap &change : recorder.changes)
            if (change.contains(QStringLiteral("PlaybackStatus")))
                told.append(change.value(QStringLiteral("PlaybackStatus")).toString());
        EXPECT_EQ(told, c.next >= 0 ? QStringList() : QStringList{expected});
    }
}

// A song whose file embeds a cover is shown with that cover (as the artwork service
// has it after the scan); a song without any picture with the application's logo.
TEST_F(MprisTest, ArtUrlIsTheSongsOwnCoverAndTheLogoOnlyWithoutOne)
{
    ArtworkService::_resetForTests();
    struct ResetArtwork {
        ~ResetArtwork() { ArtworkService::_resetForTests(); }
    } resetArtwork;

    SongList songs = makeSongs(2);
    songs[0]->albumName = QStringLiteral("Covered Album");
    songs[1]->albumName = QStringLiteral("Bare Album");
    setLibrary(songs);
    static const char raw[] = "\xff\xd8\xff\xe0\0\x10JFIF\0 a cover";
    const std::optional<QString> cover = runTask(ArtworkService::i()->registerEmbeddedAlbumArt(
        QStringLiteral("Covered Album"), QStringLiteral("Artist 0"), QByteArray(raw, sizeof raw - 1)));
    ASSERT_TRUE(cover);
    ASSERT_TRUE(cover->contains(QStringLiteral("/embedded/"))) << cover->toStdString();
    startService();
    ASSERT_TRUE(MyAudioHandler::i()->defaultArtworkUri());
    const QString logo = MyAudioHandler::i()->defaultArtworkUri()->toString();

    const struct {
        int index;
        QString artUrl;
    } cases[] = {{0, QUrl::fromLocalFile(*cover).toString()}, {1, logo}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        runTask(player->playFromPlaylist(c.index, LibraryProvider::libraryPlaylist()));
        ASSERT_TRUE(waitUntil([&] { return player->isPlaying && !player->isStarting; }));
        const QVariantMap metadata = asMap(playerProperty(QStringLiteral("Metadata")));
        EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), songs[c.index]->trackName);
        EXPECT_EQ(metadata.value(QStringLiteral("mpris:artUrl")).toString(), c.artUrl);
    }
    EXPECT_NE(QUrl::fromLocalFile(*cover).toString(), logo);
}

// Holds the track database's thread at its next statement until released, so that the
// library's start-up load is still running for as long as a test needs.
class DatabaseGate {
public:
    explicit DatabaseGate(LibraryDatabase *database)
    {
        database->_setStatementObserver([state = m_state](const QString &) {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->held = true;
            state->opened.wait(lock, [&] { return state->open; });
        });
    }
    ~DatabaseGate() { release(); }
    bool holding()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->held;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->opened.notify_all();
    }

private:
    // Shared with the database thread, which may outlive the gate.
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool held = false;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A media key pressed right after the bus name appears, while the library is still
// loading, is kept: CanPlay says so, and once the library has loaded the last song
// plays. A second press before then takes the first back, as it would have paused.
TEST_F(MprisTest, APressWhileTheLibraryLoadsIsCarriedOutOnceItHasLoaded)
{
    SongList songs = makeSongs(3);
    QList<DbTrack> rows;
    for (const SongPtr &song : songs)
        rows.append(DbTrack{song, 1, 1});
    runTask(LibraryDatabase::i()->upsertTracks(rows));
    Preferences::setLastSongPath(songs[1]->path);

    const struct {
        const char *name;
        QStringList presses;
        bool plays;
    } cases[] = {
        {"PlayPause", {QStringLiteral("PlayPause")}, true},
        {"Play", {QStringLiteral("Play")}, true},
        {"PlayPause twice", {QStringLiteral("PlayPause"), QStringLiteral("PlayPause")}, false},
        {"Play then Pause", {QStringLiteral("Play"), QStringLiteral("Pause")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseGate gate(LibraryDatabase::i());
        startService();
        LibraryProvider *library = LibraryProvider::i();
        service->followLibrary(library);
        ASSERT_TRUE(waitUntil([&] { return gate.holding(); })) << "the load reached the database";
        host->clearCalls();

        EXPECT_TRUE(playerProperty(QStringLiteral("CanPlay")).toBool()) << "the press will be carried out";
        for (const QString &press : c.presses)
            callPlayer(press);
        pump(50ms);
        EXPECT_FALSE(library->loaded);
        EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        EXPECT_TRUE(startedPaths().isEmpty());

        gate.release();
        ASSERT_TRUE(waitUntil([&] { return library->loaded; }));
        if (c.plays) {
            ASSERT_TRUE(waitUntil([&] { return player->isPlaying && !player->isStarting; }));
            EXPECT_EQ(startedPaths(), QStringList{songs[1]->path});
            EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        } else {
            pump(200ms);
            EXPECT_TRUE(startedPaths().isEmpty());
            EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        }
        EXPECT_TRUE(playerProperty(QStringLiteral("CanPlay")).toBool()) << "the library has songs";

        // The next case starts the program again: player, service, library and database.
        waitUntil([&] { return !player->isStarting; });
        pump(20ms);
        PlayerProviderMacos::_resetForTests();
        MyAudioHandler::_resetForTests();
        player = nullptr;
        service = nullptr;
        LibraryProvider::_resetForTests();
        LibraryDatabase::_resetForTests();
    }
}
