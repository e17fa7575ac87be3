// The player driven through a scripted host: what it sends, what it shows, what it stores.

#include "player_test_support.h"

#include <functional>

#include "services/library_database.h"
#include "utilities/frequency.h"

namespace {

// Drives one player object against a scripted host that records every method call with its
// arguments and can be told what to answer or when to fail. A test usually stores preferences and
// fills the library list first, because the player reads them when it is made, then clears the
// recorded calls, acts, and compares what was sent, shown and stored. Asynchronous player methods
// go through run or runTask, while pump and waitUntil let the event loop deliver what arrives
// later. Reports of a track's end count only after passIgnoreWindow. Preferences, player and
// library are shared singletons, so a second player in a test is made after a reset.
TEST_F(PlayerTest, PitchIsSentAtCreationAndOnEveryChangeAsTheTablesDoubles)
{
    // Index 4 is the 432 Hz entry, and 1200 * log2(432 / 440) gives the -31.767 cents expected
    // below. It has to be stored before the player is made, since creation is what sends it.
    Preferences::setFrequencyIndex(4);
    makePlayer();
    ASSERT_EQ(host->calls().size(), 1);
    EXPECT_EQ(host->calls()[0].method, HostMethod::setPitch);
    const QVariant first = host->calls()[0].arguments.value(QStringLiteral("pitch"));
    EXPECT_EQ(first.typeId(), QMetaType::Double);
    EXPECT_EQ(first.toDouble(), -31.767);

    for (int index = 0; index < int(kFrequencyTable.size()); ++index) {
        // Clearing in each round makes the one-element list below mean exactly one pitch call per
        // change, with nothing left over from the round before.
        host->clearCalls();
        player->setPitch(index);
        ASSERT_EQ(host->methodsCalled(), QStringList{HostMethod::setPitch});
        const QVariant pitch = host->calls()[0].arguments.value(QStringLiteral("pitch"));
        EXPECT_EQ(pitch.typeId(), QMetaType::Double);
        EXPECT_EQ(pitch.toDouble(), kFrequencyTable[index].cents) << "index " << index;
        EXPECT_EQ(player->frequencyIndex, index);
        EXPECT_EQ(Preferences::frequencyIndex(), index);
    }
    // While paused too: sent at once, kept for later tracks.
    EXPECT_FALSE(player->isPlaying);
}

// The offset a started song is shifted by: the table's, unless the option is on and
// the song's own pitch was measured with trust, when its deviation is taken off.
TEST_F(PlayerTest, OffsetOfAStartedSongFollowsTheOptionAndItsMeasuredPitch)
{
    using R = MeasuredPitch::Result;
    const double table = kFrequencyTable[4].cents; // 432 Hz
    // With the table at -31.767, a measured 11.76 gives -43.527 and a measured -20.0 gives
    // -11.767. The third number is how sure the measurement is: 0.6 is still accepted and 0.2 is
    // not, so the limit lies between them. The remaining rows must fall back to the plain table
    // value.
    const struct {
        const char *name;
        bool option;
        std::optional<MeasuredPitch> measured;
        double expected;
    } cases[] = {
        {"off, measured", false, MeasuredPitch{R::pitched, 11.76, 0.9}, table},
        {"on, measured", true, MeasuredPitch{R::pitched, 11.76, 0.9}, table - 11.76},
        {"on, measured flat", true, MeasuredPitch{R::pitched, -20.0, 0.6}, table + 20.0},
        {"on, too unsure", true, MeasuredPitch{R::pitched, 11.76, 0.2}, table},
        {"on, no clear pitch", true, MeasuredPitch{R::noClearPitch}, table},
        {"on, undecodable", true, MeasuredPitch{R::undecodable}, table},
        {"on, not measured", true, std::nullopt, table},
    };
    Preferences::setFrequencyIndex(4);
    // One song per case plus one more at the end, which serves as the common starting point and
    // has no case of its own.
    SongList songs = makeSongs(int(std::size(cases)) + 1);
    for (size_t k = 0; k < std::size(cases); ++k)
        songs[k]->measuredPitch = cases[k].measured;
    // The last song, measured far off, is started before each case so that every
    // case's start has something to change from.
    songs.last()->measuredPitch = MeasuredPitch{R::pitched, 40.0, 1.0};
    setLibrary(songs);
    makePlayer();
    for (size_t k = 0; k < std::size(cases); ++k) {
        // The option is on while the last song starts, so the offset becomes -31.767 - 40 =
        // -71.767. No case expects that value, so a case cannot pass on an offset left over from
        // the one before.
        player->setTuneFromRecording(true);
        startLibrary(int(songs.size()) - 1);
        // The option is set before the calls are cleared. Turning it off already sends the new
        // offset for the song that is playing, and that call must not be counted as part of the
        // start under test.
        player->setTuneFromRecording(cases[k].option);
        host->clearCalls();
        startLibrary(int(k));
        const QStringList calls = transportCalls();
        const qsizetype start = calls.indexOf(HostMethod::playWithLocalPath);
        ASSERT_GE(start, 0) << cases[k].name;
        const auto pitches = host->callsOf(HostMethod::setPitch);
        // A start may send no pitch at all when the offset is already right. In the first case the
        // option was just turned off, so the host already has the table value; the offset the
        // player remembers sending then stands for the one in force.
        const double sent = pitches.isEmpty() ? player->sentPitchOffset()
                                              : pitches.last().arguments.value(QStringLiteral("pitch")).toDouble();
        EXPECT_NEAR(sent, cases[k].expected, 1e-9) << cases[k].name;
        EXPECT_NEAR(player->sentPitchOffset(), cases[k].expected, 1e-9) << cases[k].name;
        // Any pitch change comes before the track, so its first sample is already shifted.
        EXPECT_LT(calls.lastIndexOf(HostMethod::setPitch), start) << cases[k].name;
    }
}

// Turning the option over while a measured song plays is heard at once through the
// one pitch call, with no other call that would interrupt the sound; it is kept.
TEST_F(PlayerTest, TurningTheOptionOverWhilePlayingIsOnePitchCall)
{
    Preferences::setFrequencyIndex(4);
    SongList songs = makeSongs(2);
    songs[0]->measuredPitch = MeasuredPitch{MeasuredPitch::Result::pitched, 11.76, 0.9};
    setLibrary(songs);
    makePlayer();
    EXPECT_FALSE(player->tuneFromRecording);
    startLibrary(0);
    // The option starts off, so on and then off are both real changes. The expected offset goes to
    // -31.767 - 11.76 = -43.527 and back to -31.767.
    for (const bool on : {true, false}) {
        host->clearCalls();
        player->setTuneFromRecording(on);
        pump(20ms);
        // The comparison covers the whole list of transport calls, so a pause, seek or new start
        // slipped in by the change would fail here even if the pitch were right.
        ASSERT_EQ(transportCalls(), QStringList{HostMethod::setPitch}) << on;
        EXPECT_NEAR(host->calls()[0].arguments.value(QStringLiteral("pitch")).toDouble(),
                    kFrequencyTable[4].cents - (on ? 11.76 : 0.0), 1e-9);
        EXPECT_EQ(Preferences::tuneFromRecording(), on);
        EXPECT_TRUE(player->isPlaying);
    }
    // A frequency change keeps taking the measurement off while the option is on.
    player->setTuneFromRecording(true);
    host->clearCalls();
    // Entry 5 has an offset of 0 cents, so what remains is the measurement alone: 0 - 11.76 =
    // -11.76.
    player->setPitch(5);
    ASSERT_EQ(host->methodsCalled(), QStringList{HostMethod::setPitch});
    EXPECT_NEAR(host->calls()[0].arguments.value(QStringLiteral("pitch")).toDouble(), -11.76, 1e-9);

    // The reset drops the first player, so the second can know the option only from the
    // preferences.
    PlayerProviderMacos::_resetForTests();
    player = makePlayer();
    EXPECT_TRUE(player->tuneFromRecording);
}

// The volume as the slider shows it; the host gets its cube. Muting keeps it, any
// change ends a mute; it and the levelling are kept and sent again by the next player.
TEST_F(PlayerTest, VolumeMuteAndLevellingReachTheHostAndAreKept)
{
    makePlayer();
    // Takes the newest volume call. The calls are not cleared between steps, so a step that leaves
    // the gain as it was still finds a value here, and last() is not asked of an empty list.
    auto lastGain = [&] { return host->callsOf(HostMethod::setVolume).last().arguments.value(QStringLiteral("volume")).toDouble(); };
    // The steps build on one another, so their order matters. Steps are in hundredths: 0.5 goes to
    // 0.55 and then to 0.45. 1.7 is cut to 1.0, and of the 25 steps of -5 from there, 20 reach the
    // bottom and the last five must stay at it. Not-a-number leaves the volume at 0. The final 0.3
    // is what the second player below has to find.
    const struct {
        const char *what;
        std::function<void()> change;
        double volume;
        bool muted;
    } steps[] = {
        {"set", [&] { player->setVolume(0.5); }, 0.5, false},
        {"step up", [&] { player->stepVolume(5); }, 0.55, false},
        {"step down", [&] { player->stepVolume(-10); }, 0.45, false},
        {"mute", [&] { player->toggleMute(); }, 0.45, true},
        {"step while muted", [&] { player->stepVolume(5); }, 0.5, false},
        {"mute again", [&] { player->toggleMute(); }, 0.5, true},
        {"unmute", [&] { player->toggleMute(); }, 0.5, false},
        {"above the top", [&] { player->setVolume(1.7); }, 1.0, false},
        {"steps stop at the bottom", [&] { for (int k = 0; k < 25; ++k) player->stepVolume(-5); }, 0.0, false},
        {"not a number", [&] { player->setVolume(std::nan("")); }, 0.0, false},
        {"set again", [&] { player->setVolume(0.3); }, 0.3, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        pump(10ms);
        EXPECT_NEAR(player->currentVolume(), step.volume, 1e-12);
        EXPECT_EQ(player->isMuted(), step.muted);
        EXPECT_NEAR(Preferences::volume(), step.volume, 1e-12);
        // The volume is cubed for the host, so 0.5 arrives as 0.125. While muted the host gets 0,
        // although currentVolume and the stored preference keep the value to return to.
        EXPECT_NEAR(lastGain(), step.muted ? 0.0 : std::pow(step.volume, 3), 1e-12);
    }
    host->clearCalls();
    player->setReplayGainMode(2);
    // Mode 5 is not accepted: the single call below carries 2, and 2 is also what stays stored.
    player->setReplayGainMode(5);
    pump(10ms);
    ASSERT_EQ(host->methodsCalled(), QStringList{HostMethod::setLevelling});
    EXPECT_EQ(host->calls()[0].arguments.value(QStringLiteral("mode")).toInt(), 2);
    EXPECT_EQ(Preferences::replayGainMode(), 2);

    PlayerProviderMacos::_resetForTests();
    // Cleared after the reset and before the new player, so the volume and levelling calls found
    // below can come only from the new player's creation. 0.3 cubed is the 0.027 expected.
    host->clearCalls();
    player = makePlayer();
    pump(10ms);
    EXPECT_NEAR(player->currentVolume(), 0.3, 1e-12);
    EXPECT_FALSE(player->isMuted());
    EXPECT_NEAR(lastGain(), 0.027, 1e-12);
    ASSERT_EQ(host->callsOf(HostMethod::setLevelling).size(), 1);
    EXPECT_EQ(host->callsOf(HostMethod::setLevelling)[0].arguments.value(QStringLiteral("mode")).toInt(), 2);
    EXPECT_EQ(player->currentReplayGainMode(), 2);
}

// Creation takes over the stored mode and position but starts nothing. The 42 seconds wait in
// pendingPosition, as a double, until a later play applies them. The last check ties the instance
// the rest of the program reaches through i() to the player made here.
TEST_F(PlayerTest, ConstructionRestoresModeAndPendingPositionAndStartsOnTheLibraryList)
{
    Preferences::setPlayMode(PlayMode::repeatAll);
    Preferences::setLastSongTime(42);
    makePlayer();
    EXPECT_EQ(player->playMode, PlayMode::repeatAll);
    EXPECT_EQ(player->pendingPosition, 42.0);
    EXPECT_EQ(player->currentPlaylist, LibraryProvider::libraryPlaylist());
    EXPECT_EQ(PlayerProvider::i(), player);
}

// One row: a list of `songs`, a mode, the current position, an action, and what follows.
struct Transition {
    const char *name;
    int songs;
    PlayMode mode;
    // A position in the list, counted from 0. It also serves as the index into the made songs,
    // because the library is set to them in the same order.
    int current;
    bool next; // false: previous
    int expectedStart; // position started, -1 for none
    const char *message; // nullptr for none
    // List positions in the order they are to be played, holding each position once. Left empty,
    // the player's own order is not touched.
    QList<int> shuffleOrder = {};
    int lastPlayed = -1; // position whose path ends playedPaths
};

// Joins the scripted host and helpers of PlayerTest with googletest's parameter interface, so that
// each row of the table runs as a test of its own with a fresh fixture.
class PlayModeTransitions : public PlayerTest, public ::testing::WithParamInterface<Transition> {};

// Sets the player to a row's state, makes one move and checks either the started song or the
// message shown. A row expects one or the other: a start with no message, or a message with no
// start and the current song unchanged.
TEST_P(PlayModeTransitions, NextAndPrevious)
{
    const Transition &t = GetParam();
    const SongList songs = makeSongs(t.songs);
    setLibrary(songs);
    Preferences::setPlayMode(t.mode);
    makePlayer();
    // The state is written directly instead of starting the song, since a start would record the
    // song in playedPaths, and previous looks there. This way the history is empty unless the row
    // fills it.
    player->currentSong = songs[t.current];
    player->currentSongIndex = t.current;
    // Set to true so that the check further down can see it turn false when the list ends in
    // normal mode.
    player->hasLoadedTrack = true;
    if (!t.shuffleOrder.isEmpty()) {
        player->shuffleOrder = t.shuffleOrder;
        // The position has to point at the current song, or next and previous would move from
        // another place. With the order 3, 4, 0, 5, 1, 2 and song 4 current it is 1, so next gives
        // 0 and previous gives 3.
        player->shufflePosition = int(t.shuffleOrder.indexOf(t.current));
    }
    if (t.lastPlayed >= 0)
        player->playedPaths = {songs[t.lastPlayed]->path};
    host->clearCalls();

    // The capture has to exist before the move, because a previous that finds nothing writes its
    // diagnostic line to stderr during the call.
    StderrCapture err;
    run(t.next ? player->playNext() : player->playPrevious());
    const QString console = err.text();

    if (t.expectedStart >= 0) {
        EXPECT_EQ(startedPaths(), QStringList{songs[t.expectedStart]->path});
        EXPECT_EQ(player->currentSong, songs[t.expectedStart]);
        EXPECT_EQ(player->currentSongIndex, t.expectedStart);
        EXPECT_TRUE(messages().isEmpty());
        if (t.mode == PlayMode::shuffle) {
            EXPECT_EQ(player->shuffleOrder, t.shuffleOrder) << "the order is kept, not rebuilt";
        }
    } else {
        EXPECT_TRUE(startedPaths().isEmpty());
        EXPECT_EQ(messages(), QStringList{QString::fromUtf8(t.message)});
        EXPECT_EQ(player->currentSong, songs[t.current]) << "the song stays";
    }
    // At the end of the list in normal mode the track counts as unloaded, though the song stays
    // current. A later play then starts it from the beginning instead of resuming a track that has
    // run out.
    if (t.next && t.expectedStart < 0 && t.mode == PlayMode::normal) {
        EXPECT_FALSE(player->hasLoadedTrack);
    }
    // A failed previous also reports the list's size, the index and the platform of up to five
    // songs. One song gives "playlist=1, currentIndex=0" and a single "macos"; six songs still
    // give five of them.
    if (!t.next && t.expectedStart < 0) {
        QString expected = QStringLiteral("playPrevious failed: playlist=%1, currentIndex=%2, platform=macos, "
                                          "sample platforms: [")
                               .arg(t.songs)
                               .arg(t.current);
        QStringList platforms;
        for (int k = 0; k < std::min(5, t.songs); ++k)
            platforms.append(QStringLiteral("macos"));
        expected += platforms.join(QStringLiteral(", ")) + QStringLiteral("]\n");
        EXPECT_TRUE(console.contains(expected)) << console.toStdString();
    }
}

const char *const kNoNext = "No next track found.";
const char *const kNoPrevious = "No previous track found.";

// A single song in repeat-all follows itself on next but has no previous. The row with 4 as last
// played shows that previous counts from the newest recorded path: it starts 3, although the
// current position is 0. In the shuffle rows 2 ends the order and 3 begins it, so next from 2
// wraps to 3 and previous from 3 wraps to 2. The names become part of the test names, so they must
// be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayModeTransitions,
    ::testing::Values(
        Transition{"one_normal_next", 1, PlayMode::normal, 0, true, -1, kNoNext},
        Transition{"one_normal_previous", 1, PlayMode::normal, 0, false, -1, kNoPrevious},
        Transition{"one_repeatAll_next", 1, PlayMode::repeatAll, 0, true, 0, nullptr},
        Transition{"one_repeatAll_previous", 1, PlayMode::repeatAll, 0, false, -1, kNoPrevious},
        Transition{"one_repeatOne_next", 1, PlayMode::repeatOne, 0, true, 0, nullptr},
        Transition{"one_repeatOne_previous", 1, PlayMode::repeatOne, 0, false, 0, nullptr},
        Transition{"one_shuffle_next", 1, PlayMode::shuffle, 0, true, -1, kNoNext, {0}},
        Transition{"one_shuffle_previous", 1, PlayMode::shuffle, 0, false, -1, kNoPrevious, {0}},
        Transition{"several_normal_next", 6, PlayMode::normal, 2, true, 3, nullptr},
        Transition{"several_normal_next_at_end", 6, PlayMode::normal, 5, true, -1, kNoNext},
        Transition{"several_normal_previous", 6, PlayMode::normal, 3, false, 2, nullptr},
        Transition{"several_normal_previous_at_start", 6, PlayMode::normal, 0, false, -1, kNoPrevious},
        Transition{"several_normal_previous_after_played", 6, PlayMode::normal, 0, false, 3, nullptr, {}, 4},
        Transition{"several_repeatAll_next_at_end", 6, PlayMode::repeatAll, 5, true, 0, nullptr},
        Transition{"several_repeatAll_previous_at_start", 6, PlayMode::repeatAll, 0, false, 5, nullptr},
        Transition{"several_repeatAll_previous", 6, PlayMode::repeatAll, 4, false, 3, nullptr},
        Transition{"several_repeatOne_next", 6, PlayMode::repeatOne, 2, true, 2, nullptr},
        Transition{"several_repeatOne_previous", 6, PlayMode::repeatOne, 2, false, 2, nullptr},
        Transition{"several_shuffle_next", 6, PlayMode::shuffle, 4, true, 0, nullptr, {3, 4, 0, 5, 1, 2}},
        Transition{"several_shuffle_next_wraps", 6, PlayMode::shuffle, 2, true, 3, nullptr, {3, 4, 0, 5, 1, 2}},
        Transition{"several_shuffle_previous", 6, PlayMode::shuffle, 0, false, 4, nullptr, {3, 4, 0, 5, 1, 2}},
        Transition{"several_shuffle_previous_wraps", 6, PlayMode::shuffle, 3, false, 2, nullptr,
                   {3, 4, 0, 5, 1, 2}}),
    [](const ::testing::TestParamInfo<Transition> &info) { return std::string(info.param.name); });

TEST_F(PlayerTest, ShuffleOrderIsRebuiltWhenTheListLengthChanges)
{
    SongList songs = makeSongs(5);
    setLibrary(songs);
    Preferences::setPlayMode(PlayMode::shuffle);
    makePlayer();
    player->currentSong = songs[2];
    // An order of three positions cannot cover five songs, and it is this difference in length
    // that makes next build a new one. Keeping it would leave songs 3 and 4 out.
    player->shuffleOrder = {0, 1, 2}; // made for an older, shorter list
    run(player->playNext());
    ASSERT_EQ(player->shuffleOrder.size(), 5);
    EXPECT_EQ(player->shuffleOrder.first(), 2) << "the current song leads the new order";
    // The rest of the new order is random, so a sorted copy is compared: it must hold each of the
    // five positions exactly once. The copy keeps the real order for the check of the started song
    // below.
    QList<int> sorted = player->shuffleOrder;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (QList<int>{0, 1, 2, 3, 4}));
    // The new order has the current song at 0, and the same call to next then moves on by one, so
    // the started song is the one at position 1.
    EXPECT_EQ(player->shufflePosition, 1);
    EXPECT_EQ(startedPaths(), QStringList{songs[player->shuffleOrder[1]]->path});
}

TEST_F(PlayerTest, AChangedLibraryListIsFollowedByPath)
{
    SongList songs = makeSongs(4);
    setLibrary(songs);
    makePlayer();
    // The song and its index are set by hand, as if songs[1] had been started from the first
    // version of the list.
    player->currentSong = songs[1];
    player->currentSongIndex = 1;
    // A new sort moves the current song; next follows it by path.
    setLibrary({songs[3], songs[1], songs[0], songs[2]});
    run(player->playNext());
    EXPECT_EQ(startedPaths(), QStringList{songs[0]->path});
    // A filter drops the current song: the first song counts as current, so next plays the second.
    host->clearCalls();
    // The song started just above, songs[0], is the one left out here. With position 0 standing in
    // for it, next goes to position 1, which holds songs[1].
    setLibrary({songs[3], songs[1], songs[2]});
    run(player->playNext());
    EXPECT_EQ(startedPaths(), QStringList{songs[1]->path});
}

TEST_F(PlayerTest, StartRecordsTheTrackAndGoesThroughTheMediaSession)
{
    SongList songs = makeSongs(3);
    setLibrary(songs);
    makePlayer();
    host->clearCalls();
    run(player->playFromPlaylist(1, LibraryProvider::libraryPlaylist()));
    // The resume call can reach the host after the start itself has returned, so it is waited for
    // before the list of calls is compared.
    ASSERT_TRUE(waitUntil([&] { return host->callsOf(HostMethod::resume).size() == 1; }));
    // The order matters: the host must have the track before it is told to sound it. The list also
    // shows that a plain start sends no pitch or volume call when neither has changed.
    EXPECT_EQ(host->methodsCalled(), (QStringList{HostMethod::playWithLocalPath, HostMethod::resume}));
    EXPECT_TRUE(player->isPlaying);
    EXPECT_TRUE(player->hasLoadedTrack);
    EXPECT_EQ(player->playedPaths, QStringList{songs[1]->path});
    EXPECT_EQ(Preferences::lastSongPath(), songs[1]->path);
    EXPECT_EQ(Preferences::store()->value(PrefKey::lastPlaylist).toString(), QStringLiteral("LibraryPlaylist"));
    EXPECT_EQ(Preferences::store()->value(PrefKey::lastPlaylistType).toString(), QStringLiteral("all"));
    // The media item is optional, and the next line reads through it, so this has to stop the test
    // when it is empty.
    ASSERT_TRUE(MyAudioHandler::i()->mediaItem().has_value());
    EXPECT_EQ(MyAudioHandler::i()->mediaItem()->id, songs[1]->path);
    EXPECT_TRUE(MyAudioHandler::i()->playbackState().playing);

    // Out of range: nothing happens.
    host->clearCalls();
    // With three songs the valid positions are 0 to 2, so 3 is the first one past the end and -1
    // the first before the start.
    run(player->playFromPlaylist(3, LibraryProvider::libraryPlaylist()));
    run(player->playFromPlaylist(-1, LibraryProvider::libraryPlaylist()));
    EXPECT_TRUE(host->calls().isEmpty());
}

TEST_F(PlayerTest, TogglePlayPausesResumesAndRestartsAfterTheListEnded)
{
    SongList songs = makeSongs(2);
    setLibrary(songs);
    makePlayer();
    // The last of the two songs is started, so that next further down runs into the end of the
    // list.
    startLibrary(1);

    host->clearCalls();
    run(player->togglePlay());
    EXPECT_FALSE(player->isPlaying);
    EXPECT_FALSE(MyAudioHandler::i()->playbackState().playing);
    // The button at index 1 changes its label with the state: it names what a press would do, so
    // it reads "Play" while paused.
    EXPECT_EQ(MyAudioHandler::i()->playbackState().controls[1].label, QStringLiteral("Play"));
    pump(10ms);
    EXPECT_EQ(host->methodsCalled(), QStringList{HostMethod::pause});

    host->clearCalls();
    run(player->togglePlay());
    EXPECT_TRUE(player->isPlaying);
    EXPECT_EQ(host->methodsCalled(), QStringList{HostMethod::resume}) << "a loaded track resumes";
    EXPECT_EQ(MyAudioHandler::i()->playbackState().controls[1].label, QStringLiteral("Pause"));

    // At the end of the list in normal mode the track counts as unloaded: play starts it anew.
    run(player->playNext());
    // The failed next has opened a message dialog, which is closed here so that it does not stay
    // open. The player still counts as playing at this point, which is why one toggle to pause has
    // to come before the one under test.
    DialogBridge::i()->closeTop();
    run(player->togglePlay()); // pause
    host->clearCalls();
    run(player->togglePlay());
    EXPECT_EQ(startedPaths(), QStringList{songs[1]->path});
}

// The choice is random, so no fixed song can be expected. The test checks instead that the song,
// its index and the path sent to the host agree with one another.
TEST_F(PlayerTest, TogglePlayWithoutCurrentSongPicksOneOfTheList)
{
    SongList songs = makeSongs(4);
    setLibrary(songs);
    makePlayer();
    run(player->togglePlay());
    ASSERT_EQ(startedPaths().size(), 1);
    ASSERT_TRUE(player->currentSong);
    EXPECT_EQ(songs.indexOf(player->currentSong), player->currentSongIndex);
    EXPECT_EQ(startedPaths().first(), player->currentSong->path);

    // An empty list: nothing at all.
    ASSERT_TRUE(waitUntil([&] { return player->isPlaying && !host->callsOf(HostMethod::resume).isEmpty(); }));
    // Gives work the start left on the event loop time to finish before the player is reset.
    pump(20ms);
    PlayerProviderMacos::_resetForTests();
    setLibrary({});
    makePlayer();
    host->clearCalls();
    run(player->togglePlay());
    EXPECT_TRUE(host->calls().isEmpty());
}

struct RefusalCase {
    const char *name;
    int songs;
    int unplayable; // the first ones refuse
    // The number of start calls the host must see, counting both the refused ones and the one that
    // succeeds, if there is one.
    int expectedAttempts;
    bool expectMessage;
};

class RefusedStarts : public PlayerTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused start makes the player go on to the next song by itself. The chain ends either with a
// song that plays and no message, or at the limit with one message and no resume call.
TEST_P(RefusedStarts, SkipUpToTheLimitThenStopWithAMessage)
{
    const RefusalCase &c = GetParam();
    SongList songs = makeSongs(c.songs);
    setLibrary(songs);
    QSet<QString> bad;
    for (int k = 0; k < c.unplayable; ++k)
        bad.insert(songs[k]->path);
    // A refusal is an ordinary answer, the text "error", and not a failed call; a call that throws
    // takes another path, tested separately below. The set is captured by copy, so the responder
    // does not depend on the local variable.
    host->respond(HostMethod::playWithLocalPath, [bad](const QVariantMap &args) -> QVariant {
        return bad.contains(args.value(QStringLiteral("path")).toString()) ? QVariant(QStringLiteral("error"))
                                                                           : QVariant(true);
    });
    makePlayer();
    run(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
    pump(10ms);

    EXPECT_EQ(startedPaths().size(), c.expectedAttempts);
    // The count of refusals in a row is back at zero after either outcome, so the next start has
    // its full allowance again.
    EXPECT_EQ(player->failedPlayCount, 0);
    if (c.expectMessage) {
        EXPECT_EQ(messages(), QStringList{PlayerProviderMacos::kCantPlayMessage});
        EXPECT_FALSE(player->isPlaying);
        EXPECT_TRUE(host->callsOf(HostMethod::resume).isEmpty());
    } else {
        EXPECT_TRUE(messages().isEmpty());
        EXPECT_TRUE(player->isPlaying);
        // Positions count from 0, so the number of refusing songs is also the position of the
        // first playable one: five refuse, and songs[5] plays.
        EXPECT_EQ(player->currentSong, songs[c.unplayable]);
    }
}

// In the list of 30 the player gives up after 20 attempts, though 25 songs refuse; in the list of
// three it gives up after 3, so no song is tried twice. Five refusals followed by a playable song
// make 6 attempts.
INSTANTIATE_TEST_SUITE_P(Table, RefusedStarts,
                         ::testing::Values(RefusalCase{"many_in_long_list", 30, 25, 20, true},
                                           RefusalCase{"all_in_short_list", 3, 3, 3, true},
                                           RefusalCase{"few_then_playable", 30, 5, 6, false}),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST_F(PlayerTest, AFailingStartCallClearsStartingAndReachesTheCaller)
{
    SongList songs = makeSongs(2);
    setLibrary(songs);
    host->fail(HostMethod::playWithLocalPath, QStringLiteral("host gone"));
    makePlayer();
    // An error thrown by the host is not treated as an unplayable song: there is no message, and
    // the caller gets the exception. The starting flag must still be cleared on that way out, or
    // the player would go on reporting a start that has ended.
    EXPECT_THROW(run(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist())), NativeChannelError);
    EXPECT_FALSE(player->isStarting);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(PlayerTest, EndOfTrackReportsWithinASecondAdvanceOnce)
{
    SongList songs = makeSongs(4);
    setLibrary(songs);
    makePlayer();
    run(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
    // A report right after a start belongs to the previous track: ignored.
    runTask(host->callFromHost(HostMethod::songEnded));
    pump(20ms);
    EXPECT_EQ(startedPaths().size(), 1);

    passIgnoreWindow();
    runTask(host->callFromHost(HostMethod::songEnded));
    // The first report starts songs[1]. The second comes within a second of that start and must
    // not carry the player on to songs[2].
    runTask(host->callFromHost(HostMethod::songEnded));
    pump(50ms);
    EXPECT_EQ(startedPaths(), (QStringList{songs[0]->path, songs[1]->path}));

    // The advance just made was itself a start and opened a new window, which must pass before
    // another end report counts.
    passIgnoreWindow();
    runTask(host->callFromHost(HostMethod::songEnded));
    ASSERT_TRUE(waitUntil([&] { return startedPaths().size() == 3; }));
    EXPECT_EQ(startedPaths().last(), songs[2]->path);

    // Any other call from the host is answered with nothing and changes nothing.
    EXPECT_FALSE(runTask(host->callFromHost(QStringLiteral("somethingElse"))).isValid());
}

TEST_F(PlayerTest, RepeatOneReplaysTheSongAtItsEnd)
{
    SongList songs = makeSongs(3);
    setLibrary(songs);
    Preferences::setPlayMode(PlayMode::repeatOne);
    makePlayer();
    run(player->playFromPlaylist(1, LibraryProvider::libraryPlaylist()));
    passIgnoreWindow();
    runTask(host->callFromHost(HostMethod::songEnded));
    ASSERT_TRUE(waitUntil([&] { return startedPaths().size() == 2; }));
    EXPECT_EQ(startedPaths(), (QStringList{songs[1]->path, songs[1]->path}));
    // A path is not added again when it is already the newest entry, so repeating a song for hours
    // does not push the older history out.
    EXPECT_EQ(player->playedPaths, QStringList{songs[1]->path}) << "a repeated song is recorded once";
}

TEST_F(PlayerTest, ASongFromSearchPlaysOnceAndStops)
{
    SongList songs = makeSongs(3);
    setLibrary(songs);
    // A stored position left from another song; starting from search must set it back to 0, or it
    // would be applied to the wrong song.
    Preferences::setLastSongTime(12);
    makePlayer();
    player->playedPaths = {songs[2]->path};
    run(player->playFromSearch(songs[1]));
    EXPECT_EQ(startedPaths(), QStringList{songs[1]->path});
    EXPECT_EQ(Preferences::lastSongTime(), 0);
    EXPECT_EQ(player->playedPaths, QStringList{songs[1]->path}) << "the history starts again";

    passIgnoreWindow();
    int notified = 0;
    // Connected after the start, so only notifications that belong to the end of the song are
    // counted.
    QObject::connect(player, &PlayerProviderMacos::changed, [&] { ++notified; });
    runTask(host->callFromHost(HostMethod::songEnded));
    runTask(host->callFromHost(HostMethod::songEnded)); // a doubled report changes nothing
    pump(50ms);
    EXPECT_EQ(startedPaths().size(), 1) << "nothing follows a song played from search";
    EXPECT_FALSE(player->isPlaying);
    EXPECT_GE(notified, 1) << "the views learn that playback stopped";
    EXPECT_EQ(player->currentSong, songs[1]);

    // Next during a search song plays the next library song, and the first end after
    // that still does not advance.
    run(player->playFromSearch(songs[0]));
    run(player->playNext());
    EXPECT_EQ(startedPaths().last(), songs[1]->path);
    passIgnoreWindow();
    runTask(host->callFromHost(HostMethod::songEnded));
    pump(50ms);
    // Three starts so far: songs[1] and songs[0] from search, then songs[1] through next. The
    // first end after that adds none, and only the second end brings the fourth, songs[2].
    EXPECT_EQ(startedPaths().size(), 3);
    passIgnoreWindow();
    runTask(host->callFromHost(HostMethod::songEnded));
    ASSERT_TRUE(waitUntil([&] { return startedPaths().size() == 4; }));
    EXPECT_EQ(startedPaths().last(), songs[2]->path);
}

// The host is told, ahead of each end, the track the player will then start: named
// only outside the one-second window, named again whenever the choice changes, and the
// start that follows the end is the named track.
TEST_F(PlayerTest, NamesTheTrackItWillStartNextAndStartsThatOneAtTheEnd)
{
    SongList songs = makeSongs(4);
    setLibrary(songs);
    makePlayer();
    // Position 1 in normal mode, so the track to be named is songs[2], which differs from both the
    // current song and the first one.
    startLibrary(1);
    EXPECT_TRUE(nextSources().isEmpty()) << "nothing is named while end reports are ignored";
    passIgnoreWindow();
    // The name goes out from the event loop once the window has passed: waited for, so
    // a busy machine that runs the timer late does not fail the test.
    EXPECT_TRUE(waitUntil([&] { return nextSources() == QStringList{songs[2]->path}; })) << nextSources().join(u' ').toStdString();

    struct Step {
        const char *what;
        std::function<void()> change;
        QString named; // empty: none
    };
    SongPtr inserted = makeSong(9);
    // Each step works on the state left by the one before. Inserting a song moves playback to a
    // queue, and the start at position 3 returns it to the library list, where nothing follows in
    // normal mode. Repeat-all then wraps round to songs[0], which the end report below must start.
    const std::vector<Step> steps{
        {"repeat-one", [&] { run(player->setPlayMode(PlayMode::repeatOne)); }, songs[1]->path},
        {"normal again", [&] { run(player->setPlayMode(PlayMode::normal)); }, songs[2]->path},
        {"a song inserted to play next", [&] { player->addToPlayNext(inserted); }, inserted->path},
        {"the last song, normal", [&] { startLibrary(3); }, QString()},
        {"repeat-all at the last song", [&] { run(player->setPlayMode(PlayMode::repeatAll)); }, songs[0]->path},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // For the step that names nothing, the last name is still the inserted song's, so the
        // count is compared instead of the name.
        const qsizetype before = nextSources().size();
        step.change();
        passIgnoreWindow();
        if (step.named.isEmpty())
            EXPECT_EQ(nextSources().size(), before) << "a start makes the host forget; none is named";
        else
            EXPECT_TRUE(waitUntil([&] { return !nextSources().isEmpty() && nextSources().last() == step.named; }))
                << nextSources().join(u' ').toStdString();
    }
    // The end: the named track is the one started.
    runTask(host->callFromHost(HostMethod::songEnded));
    // Waits for the start to be finished as well as sent, so that the change to shuffle does not
    // fall into the middle of it.
    ASSERT_TRUE(waitUntil([&] { return !player->isStarting && startedPaths().last() == songs[0]->path; }));

    // Shuffle: whatever the order, the named song is the one that follows the end, and
    // a song played from search names nothing.
    run(player->setPlayMode(PlayMode::shuffle));
    // The order is random, so the test takes whichever song was named and expects that one to
    // start. Three rounds check that this still holds after the position in the order has moved.
    for (int end = 0; end < 3; ++end) {
        // Counted before the window passes, so the wait below is met by a new name for the current
        // song and not by the one sent for the song before.
        const qsizetype sent = nextSources().size();
        passIgnoreWindow();
        ASSERT_TRUE(waitUntil([&] { return nextSources().size() > sent; }));
        const QString named = nextSources().last();
        EXPECT_NE(named, player->currentSong->path);
        runTask(host->callFromHost(HostMethod::songEnded));
        ASSERT_TRUE(waitUntil([&] { return !player->isStarting && startedPaths().last() == named; }))
            << "named " << named.toStdString() << ", started " << startedPaths().last().toStdString();
    }
    const qsizetype named = nextSources().size();
    run(player->playFromSearch(songs[2]));
    passIgnoreWindow();
    EXPECT_EQ(nextSources().size(), named);
}

// A position asked for and the one the host must receive, both in whole seconds.
struct SeekCase {
    int requested;
    int sent;
};

TEST_F(PlayerTest, SeekClampsToTheLastWholeSecondAndLetsOneThroughPer200ms)
{
    // The first song is 185000 ms long, which is 185 s, so its last whole second is 184. The
    // second is made without a length, for the case that has no upper limit.
    SongList songs{makeSong(0, 185000), makeSong(1)};
    setLibrary(songs);
    makePlayer();
    player->currentSong = songs[0];
    // Asking for the full length, 185, already gives 184, as does anything beyond it. 184 itself
    // and 60 pass unchanged, and -3 is raised to 0.
    const QList<SeekCase> cases{{185, 184}, {1000, 184}, {184, 184}, {-3, 0}, {60, 60}};
    for (const SeekCase &c : cases) {
        host->clearCalls();
        run(player->seekPosition(c.requested));
        ASSERT_EQ(host->callsOf(HostMethod::seek).size(), 1);
        EXPECT_EQ(host->callsOf(HostMethod::seek)[0].arguments.value(QStringLiteral("seconds")).toInt(), c.sent)
            << "requested " << c.requested;
        // Every seek closes the gate, so without this wait the next case's seek would be dropped
        // and its count would be 0.
        ASSERT_TRUE(waitUntil([&] { return !player->seekInProgress; }));
    }

    // A song without a length is not clamped.
    player->currentSong = songs[1];
    host->clearCalls();
    run(player->seekPosition(500));
    EXPECT_EQ(host->callsOf(HostMethod::seek)[0].arguments.value(QStringLiteral("seconds")).toInt(), 500);

    // While the gate is closed, seeks are dropped; it opens again 200 ms later.
    run(player->seekPosition(10));
    // The seek to 500 just above closed the gate, so both 10 and 11 are dropped and the count
    // stays at the one call for 500.
    run(player->seekPosition(11));
    EXPECT_EQ(host->callsOf(HostMethod::seek).size(), 1);
    pump(PlayerProviderMacos::kSeekGate + 50ms);
    run(player->seekPosition(12));
    EXPECT_EQ(host->callsOf(HostMethod::seek).size(), 2);

    // The gate also opens after a failed seek.
    pump(PlayerProviderMacos::kSeekGate + 50ms);
    host->fail(HostMethod::seek, QStringLiteral("broken"));
    EXPECT_THROW(run(player->seekPosition(20)), NativeChannelError);
    // A failed call must not leave the gate closed, since every later seek would then be dropped
    // without a word. The limit of one second leaves ample room beyond the 200 ms.
    EXPECT_TRUE(waitUntil([&] { return !player->seekInProgress; }, 1s));
}

// The track named to follow carries its own offset, so that the host can switch to it
// exactly where the track begins; a change of that offset names it again.
TEST_F(PlayerTest, TheNamedNextTrackCarriesItsOwnOffset)
{
    using R = MeasuredPitch::Result;
    Preferences::setFrequencyIndex(4);
    Preferences::setTuneFromRecording(true);
    SongList songs = makeSongs(2);
    songs[0]->measuredPitch = MeasuredPitch{R::pitched, 11.76, 0.9};
    songs[1]->measuredPitch = MeasuredPitch{R::pitched, -20.0, 0.9};
    setLibrary(songs);
    makePlayer();
    startLibrary(0);
    passIgnoreWindow();
    // Gives an empty map until the first naming, so the waits below can ask again and again
    // without taking the last element of an empty list.
    auto lastNamed = [&] {
        const auto calls = host->callsOf(HostMethod::setNextSource);
        return calls.isEmpty() ? QVariantMap() : calls.last().arguments;
    };
    // At 432 Hz songs[1] gets -31.767 + 20 = -11.767, unlike the playing song's -43.527. Entry 5
    // has 0 cents, so the second step gives 20, and turning the option off leaves 0. The steps
    // build on one another.
    const struct {
        const char *what;
        std::function<void()> change;
        double pitch; // of songs[1]
    } steps[] = {
        {"named after the start", [] {}, kFrequencyTable[4].cents + 20.0},
        {"another frequency", [&] { player->setPitch(5); }, kFrequencyTable[5].cents + 20.0},
        {"option off", [&] { player->setTuneFromRecording(false); }, kFrequencyTable[5].cents},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The new name goes out from the event loop after the change, so the value is polled. The
        // tolerance allows for rounding in the subtraction.
        EXPECT_TRUE(waitUntil([&] {
            return std::abs(lastNamed().value(QStringLiteral("pitch")).toDouble() - step.pitch) < 1e-9;
        })) << lastNamed().value(QStringLiteral("pitch")).toDouble();
        EXPECT_EQ(lastNamed().value(QStringLiteral("path")).toString(), songs[1]->path);
    }
    // Nothing changed: named once per change, not again.
    const qsizetype named = host->callsOf(HostMethod::setNextSource).size();
    // Asks for the naming again with the same track and the same offset; the count must stay, so
    // the player compares with what it last sent.
    player->refreshNextSource();
    pump(50ms);
    EXPECT_EQ(host->callsOf(HostMethod::setNextSource).size(), named);
}

TEST_F(PlayerTest, ASeekAnsweredNotPlayingIsAppliedByTheNextPlayBeforeResume)
{
    SongList songs{makeSong(0, 300000)};
    setLibrary(songs);
    makePlayer();
    startLibrary(0);
    run(player->togglePlay()); // pause
    // The host says it has nothing playing to seek in. The position is then not lost: it is kept
    // as pending and also stored as the last song time.
    host->answer(HostMethod::seek, QStringLiteral("not_playing"));
    run(player->seekPosition(42));
    EXPECT_EQ(player->pendingPosition, 42.0);
    EXPECT_EQ(Preferences::lastSongTime(), 42);

    // From here on a seek is answered with an empty value, which counts as done, so the pending
    // position can be applied by the next play.
    host->answer(HostMethod::seek, QVariant());
    pump(20ms);
    host->clearCalls();
    run(player->togglePlay());
    // The seek has to come before resume, or the old position would be heard for a moment.
    // Afterwards the pending position is 0 again, so a later play does not jump back to 42.
    EXPECT_EQ(host->methodsCalled(), (QStringList{HostMethod::seek, HostMethod::resume}));
    EXPECT_EQ(host->calls()[0].arguments.value(QStringLiteral("seconds")).toInt(), 42);
    EXPECT_EQ(player->pendingPosition, 0.0);
    EXPECT_TRUE(player->isPlaying);
}

TEST_F(PlayerTest, TrackPositionIsTheHostsAnswerOrNothing)
{
    makePlayer();
    // The answers are used in order, one per call. An empty QVariant would convert to 0.0, so the
    // second call checks that no answer is told apart from the start of the track.
    host->queueAnswers(HostMethod::trackPosition, {QVariant(12.5), QVariant()});
    EXPECT_EQ(runTask(player->trackPosition()), std::optional<double>(12.5));
    EXPECT_EQ(runTask(player->trackPosition()), std::nullopt);
}

TEST_F(PlayerTest, PlayNextOnTheLibraryListMakesAPlayingQueueAndLeavesTheLibraryAlone)
{
    SongList songs = makeSongs(3);
    setLibrary(songs);
    makePlayer();
    player->currentSong = songs[1];
    player->currentSongIndex = 1;
    const SongPtr extra = makeSong(9);
    // The current list is the library's own, so the player copies it into a new queue and inserts
    // there. With position 1 current, the song lands at 2.
    player->addToPlayNext(extra);

    EXPECT_EQ(*LibraryProvider::filteredSongList(), songs) << "the library list is untouched";
    ASSERT_NE(player->currentPlaylist, LibraryProvider::libraryPlaylist());
    EXPECT_EQ(player->currentPlaylist->name, QStringLiteral("Playing Queue"));
    EXPECT_EQ(player->currentPlaylist->type, PlaylistType::playlist);
    EXPECT_EQ(*player->currentPlaylist->songList, (SongList{songs[0], songs[1], extra, songs[2]}));
    EXPECT_TRUE(host->callsOf(HostMethod::playWithLocalPath).isEmpty()) << "nothing starts";

    // The queue is now changed in place; next plays the inserted song.
    const PlaylistPtr queue = player->currentPlaylist;
    const SongPtr another = makeSong(10);
    player->addToPlayNext(another);
    EXPECT_EQ(player->currentPlaylist, queue);
    // The newest song goes directly behind the current one, ahead of the song inserted earlier, so
    // the last one added plays first.
    EXPECT_EQ(*queue->songList, (SongList{songs[0], songs[1], another, extra, songs[2]}));
    run(player->playNext());
    EXPECT_EQ(startedPaths(), QStringList{another->path});
    // A position counts as selected only together with the name of the playlist being played. The
    // position 99 lies past the end and gives false.
    EXPECT_TRUE(player->isSongSelected(QStringLiteral("Playing Queue"), 2));
    EXPECT_FALSE(player->isSongSelected(QStringLiteral("LibraryPlaylist"), 2));
    EXPECT_FALSE(player->isSongSelected(QStringLiteral("Playing Queue"), 99));
}

TEST_F(PlayerTest, PlayNextInShuffleRebuildsTheOrderOverTheNewCount)
{
    SongList songs = makeSongs(3);
    setLibrary(songs);
    Preferences::setPlayMode(PlayMode::shuffle);
    makePlayer();
    player->currentSong = songs[0];
    player->currentSongIndex = 0;
    // Inserting makes the list four songs long, so the order must hold the positions 0 to 3. The
    // current song stays at 0 in the list, and shufflePosition must point at the entry holding
    // that 0.
    player->addToPlayNext(makeSong(7));
    QList<int> sorted = player->shuffleOrder;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(player->shuffleOrder[player->shufflePosition], 0);

    // Into an empty list the song becomes its only song.
    PlaylistPtr empty = Playlist::create(QStringLiteral("Empty"), PlaylistType::playlist);
    // Put in place directly, with no start. This list belongs to an ordinary playlist and not to
    // the library, so the insertion changes it in place.
    player->currentPlaylist = empty;
    player->addToPlayNext(songs[2]);
    EXPECT_EQ(*empty->songList, SongList{songs[2]});
}

TEST_F(PlayerTest, PlayedPathsKeepTheLatestThousand)
{
    SongList songs = makeSongs(2);
    setLibrary(songs);
    makePlayer();
    // Fills the history exactly to its limit, from /old/0 to /old/999. The next recorded start
    // must then push out one entry, the oldest, which leaves /old/1 first.
    for (int k = 0; k < PlayerProviderMacos::kMaxPlayedPaths; ++k)
        player->playedPaths.append(QStringLiteral("/old/%1").arg(k));
    run(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
    ASSERT_EQ(player->playedPaths.size(), 1000);
    EXPECT_EQ(player->playedPaths.first(), QStringLiteral("/old/1"));
    EXPECT_EQ(player->playedPaths.last(), songs[0]->path);
    run(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
    EXPECT_EQ(player->playedPaths.size(), 1000) << "the same path twice in a row is kept once";
    EXPECT_EQ(player->playedPaths.first(), QStringLiteral("/old/1"));
}

TEST_F(PlayerTest, ChoosingShuffleStartsAnotherSongAtOnce)
{
    SongList songs = makeSongs(5);
    setLibrary(songs);
    makePlayer();
    player->currentSong = songs[3];
    player->currentSongIndex = 3;
    run(player->setPlayMode(PlayMode::shuffle));
    EXPECT_EQ(Preferences::playMode(), PlayMode::shuffle);
    // The new order begins with the song now current, and the start uses position 1. Because each
    // song is in the order once, the started song cannot be songs[3] again.
    EXPECT_EQ(player->shuffleOrder.first(), 3);
    EXPECT_EQ(player->shufflePosition, 1);
    ASSERT_EQ(startedPaths().size(), 1);
    EXPECT_NE(startedPaths().first(), songs[3]->path);

    host->clearCalls();
    // Unlike the change to shuffle, this one only stores the mode and leaves playback alone.
    run(player->setPlayMode(PlayMode::repeatAll));
    EXPECT_EQ(Preferences::playMode(), PlayMode::repeatAll);
    EXPECT_TRUE(startedPaths().isEmpty());
}

TEST_F(PlayerTest, PlaylistSwitchRestartsHistoryAndLastSongIsFoundAfterLoad)
{
    SongList songs = makeSongs(3);
    setLibrary(songs);
    // Only the path is stored. The player has to look it up in the library list to get the song
    // and its position, 2, which is why the library is filled first.
    Preferences::setLastSongPath(songs[2]->path);
    makePlayer();
    player->loadLastPlayedSong();
    EXPECT_EQ(player->currentSong, songs[2]);
    EXPECT_EQ(player->currentSongIndex, 2);

    // Puts songs[2] into the history, so that the check after the switch to the album can see it
    // dropped.
    run(player->playFromPlaylist(2, LibraryProvider::libraryPlaylist()));
    // The album lists the songs in the other order, so its position 1 is songs[0]; a start that
    // still used the library's positions would play songs[1].
    PlaylistPtr album = Playlist::create(QStringLiteral("Album"), PlaylistType::album, {songs[1], songs[0]});
    run(player->playFromPlaylist(1, album));
    EXPECT_EQ(player->currentPlaylist, album);
    EXPECT_EQ(player->playedPaths, QStringList{songs[0]->path});
    EXPECT_EQ(Preferences::store()->value(PrefKey::lastPlaylist).toString(), QStringLiteral("Album"));
    EXPECT_EQ(Preferences::store()->value(PrefKey::lastPlaylistType).toString(), QStringLiteral("album"));
}

TEST_F(PlayerTest, SetSourceOnlyWhenNotPlayingAndItsErrorsGoToTheConsole)
{
    SongList songs = makeSongs(2);
    setLibrary(songs);
    makePlayer();
    player->currentSong = songs[1];
    host->clearCalls();
    run(player->setCurrentSongSource());
    ASSERT_EQ(host->callsOf(HostMethod::setSource).size(), 1);
    EXPECT_EQ(host->callsOf(HostMethod::setSource)[0].arguments.value(QStringLiteral("path")).toString(),
              songs[1]->path);

    host->fail(HostMethod::setSource, QStringLiteral("no such file"));
    StderrCapture err;
    // Here the failure does not reach the caller, unlike that of a start or a seek: it is caught
    // and written to stderr with the name of the failed method and its text.
    run(player->setCurrentSongSource());
    EXPECT_TRUE(err.text().contains(QStringLiteral("setCurrentSongSource error: setSource: no such file")));

    // Set by hand, so no start is involved. While a track plays, handing another source to the
    // host would disturb it, so not one call may go out.
    player->isPlaying = true;
    host->clearCalls();
    run(player->setCurrentSongSource());
    EXPECT_TRUE(host->calls().isEmpty());
}

TEST_F(PlayerTest, ClearStatePausesAndReturnsToTheLibraryList)
{
    SongList songs = makeSongs(3);
    setLibrary(songs);
    makePlayer();
    player->currentPlaylist = Playlist::create(QStringLiteral("Mine"), PlaylistType::playlist, {songs[0]});
    player->playedPaths = {songs[0]->path};
    host->clearCalls();
    // This returns without being waited for, so the pause it causes is given time to arrive before
    // the calls are compared.
    player->clearState();
    pump(10ms);
    EXPECT_EQ(host->methodsCalled(), QStringList{HostMethod::pause});
    EXPECT_EQ(player->currentPlaylist, LibraryProvider::libraryPlaylist());
    EXPECT_TRUE(player->playedPaths.isEmpty());
    EXPECT_TRUE(songs.contains(player->currentSong));
    EXPECT_EQ(player->currentSongIndex, 0);
}

// Play resumes only the song the host holds. A song made current under a paused track
// without being handed to the host (the library rebuilt, or a rescan that lost the
// paused song, before any "setSource") starts from its beginning instead of resuming
// the other track.
TEST_F(PlayerTest, PlayResumesOnlyTheSongTheHostHolds)
{
    SongList songs = makeSongs(2);
    setLibrary(songs);
    makePlayer();
    // The calls tell the two ways apart: a song the host does not hold is started with its path,
    // and a held one is only resumed. The last row is a copy at another address with the same
    // path, so the comparison must go by path and not by pointer, as after a scan that makes new
    // records.
    const struct {
        const char *name;
        SongPtr madeCurrent;
        bool handedToHost;
        QStringList calls;
    } cases[] = {
        {"another song", songs[1], false, {HostMethod::playWithLocalPath, HostMethod::resume}},
        {"another song handed to the host", songs[1], true, {HostMethod::resume}},
        {"the same song in a new record", std::make_shared<Song>(*songs[0]), false, {HostMethod::resume}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts and pauses songs[0] first, so the host holds that song whatever the
        // case before left behind.
        startLibrary(0);
        run(player->togglePlay());
        ASSERT_FALSE(player->isPlaying);
        player->currentSong = c.madeCurrent; // as a scan settles it
        if (c.handedToHost)
            run(player->setCurrentSongSource());
        pump(10ms);
        host->clearCalls();
        run(player->togglePlay());
        ASSERT_TRUE(waitUntil([&] { return !host->callsOf(HostMethod::resume).isEmpty(); }));
        EXPECT_EQ(transportCalls(), c.calls);
        EXPECT_EQ(player->currentSong->path, c.madeCurrent->path);
        pump(20ms);
    }
}

TEST_F(PlayerTest, StopPausesTheHostWithoutSendingStop)
{
    SongList songs = makeSongs(1);
    setLibrary(songs);
    makePlayer();
    startLibrary(0);
    host->clearCalls();
    // Stopping is sent to the host as a pause; the exact list below would show a separate stop
    // call as well.
    player->stop();
    pump(10ms);
    EXPECT_EQ(host->methodsCalled(), QStringList{HostMethod::pause});
    EXPECT_FALSE(player->isPlaying);
}

} // namespace

namespace {

// Opening an album or an artist in the library hands its songs to this player.
TEST_F(PlayerTest, OpeningAnAlbumPlaysItAndOpeningAnArtistOnlyShowsIt)
{
    makePlayer();
    LibraryProvider *library = LibraryProvider::i();
    // The library loads by itself, so its songs are replaced only after that has finished; a load
    // ending later could overwrite them.
    ASSERT_TRUE(waitUntil([&] { return library->loaded; }));
    SongList songs = makeSongs(3);
    for (int k = 0; k < 3; ++k) {
        songs[k]->artistNames = QStringLiteral("Band");
        // The track numbers run against the list, 3, 2, 1, so the album's order differs from the
        // order in allSongList.
        songs[k]->trackNumber = 3 - k;
    }
    // Takes this song out of the album but leaves it with the artist. The album then has songs[1]
    // as track 2 and songs[0] as track 3, while the artist still has three songs.
    songs[2]->albumName = QStringLiteral("Other");
    library->allSongList = songs;
    // Assigning the list directly tells nobody, so the library is told here, before it is asked
    // for an album.
    library->_songsChanged();
    host->clearCalls();

    library->showAlbumSongs(nullptr, Album{QStringLiteral("Album"), QStringLiteral("Band"), {}, {}});
    ASSERT_TRUE(player->selectedAlbumPlaylist);
    EXPECT_EQ(*player->selectedAlbumPlaylist->songList, (SongList{songs[1], songs[0]})) << "in track order";
    // showAlbumSongs is not waited for and the start follows on the event loop. Waiting until it
    // is finished keeps it from mixing with the artist check below.
    ASSERT_TRUE(waitUntil([&] { return startedPaths().size() == 1 && !player->isStarting; }));
    EXPECT_EQ(startedPaths().first(), songs[1]->path);
    EXPECT_EQ(player->currentPlaylist, player->selectedAlbumPlaylist);
    pump(20ms);

    host->clearCalls();
    runTask(library->showArtistSongs(Artist{QStringLiteral("Band"), std::nullopt, std::nullopt}));
    ASSERT_TRUE(player->selectedArtistPlaylist);
    EXPECT_EQ(player->selectedArtistPlaylist->songList->size(), 3);
    pump(20ms);
    EXPECT_TRUE(startedPaths().isEmpty()) << "opening an artist does not start playback";

    // This test filled the library singleton with its own songs, so the library and its database
    // are reset to keep them out of the tests that follow.
    LibraryProvider::_resetForTests();
    LibraryDatabase::_resetForTests();
}

} // namespace
