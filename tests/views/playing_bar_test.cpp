// The playing bar and the frequency chooser, offscreen over real state objects.

#include "view_test_support.h"

#include "providers/menu_provider.h"
#include "utilities/frequency.h"

#include <QWheelEvent>

#include <cmath>

using namespace halvera::test;
using namespace std::chrono_literals;

namespace {

QList<TrackSpec> tracks()
{
    return {{QStringLiteral("First"), QStringLiteral("Ann"), QStringLiteral("Jazz"), 200000},
            {QStringLiteral("Second"), QStringLiteral("Bob"), QStringLiteral("Jazz"), 0},
            {QStringLiteral("Third"), std::nullopt, QStringLiteral("Folk"), 95000}};
}

QQuickItem *rowTitled(ViewHarness &view, const QString &title)
{
    for (QQuickItem *row : view.findAll(QStringLiteral("songRow")))
        if (row->property("trackName").toString() == title)
            return row;
    return nullptr;
}

void playFromSongsList(ViewHarness &view, const QString &title)
{
    Preferences::setIsListView(true);
    view.clickSection(QStringLiteral("Songs"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("songListViewList")));
    QQuickItem *row = rowTitled(view, title);
    ASSERT_NE(row, nullptr) << title.toStdString();
    view.click(row);
    ASSERT_TRUE(waitUntil([&] { return PlayerProviderMacos::i()->isPlaying; }));
}

// Without a song: "No track selected", no favourite or playlist button, dimmed
// transport buttons, no slider; the frequency and play-mode buttons still work.
TEST(PlayingBar, WithoutASong)
{
    ViewHarness view;
    view.storeLibrary(tracks());
    view.start();
    EXPECT_EQ(view.text(view.find(QStringLiteral("noTrackLabel"))), QStringLiteral("No track selected"));
    EXPECT_EQ(view.find(QStringLiteral("favoriteButton")), nullptr);
    EXPECT_EQ(view.find(QStringLiteral("currentAddToPlaylist")), nullptr);
    EXPECT_EQ(view.find(QStringLiteral("progressBar")), nullptr);
    for (const QString &name : {QStringLiteral("previousButton"), QStringLiteral("playButton"),
                               QStringLiteral("nextButton")}) {
        QQuickItem *button = view.find(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        EXPECT_FALSE(button->isEnabled()) << name.toStdString();
    }

    view.click(view.find(QStringLiteral("playModeButton")));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("playModeMenu")); }));
    QQuickItem *repeatAll = view.findByText(QStringLiteral("  Repeat all"));
    ASSERT_NE(repeatAll, nullptr);
    view.click(repeatAll);
    EXPECT_EQ(PlayerProviderMacos::i()->playMode, PlayMode::repeatAll);
    EXPECT_EQ(view.find(QStringLiteral("playModeButton"))->property("iconName").toString(), QStringLiteral("repeat"));

    view.click(view.find(QStringLiteral("frequencyButton")));
    EXPECT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("frequenciesDialog")); }));
}

// While retuning from the recordings' own pitch, the bar says what is known of the
// playing song's pitch and the frequency chooser how the song reaches the reference.
TEST(PlayingBar, TellsTheRecordingsOwnPitchWhileTuningFromIt)
{
    using R = MeasuredPitch::Result;
    ViewHarness view;
    QList<TrackSpec> library = tracks();
    library[0].measuredPitch = MeasuredPitch{R::pitched, 1200.0 * std::log2(443.0 / 440.0), 0.9};
    library[2].measuredPitch = MeasuredPitch{R::noClearPitch};
    view.storeLibrary(library);
    Preferences::setTuneFromRecording(true);
    view.start();

    // Started through the player: the songs list's clicks are the other tests' concern.
    const auto playTitled = [](const QString &title) {
        const SongList &songs = *LibraryProvider::filteredSongList();
        for (qsizetype k = 0; k < songs.size(); ++k)
            if (songs[k]->trackName == title)
                runTask(PlayerProviderMacos::i()->playFromPlaylist(int(k), LibraryProvider::libraryPlaylist()));
    };
    const struct {
        const char *title;
        const char *line;
        const char *heard;
    } cases[] = {
        {"First", "Recorded at A4 = 443.0 Hz", "This song is heard at 396 Hz from its own A4 = 443.0 Hz"},
        {"Second", "Recording's pitch not measured yet",
         "This song is heard at 396 Hz from A4 = 440 Hz: its pitch is not measured yet"},
        {"Third", "Recording has no clear pitch", "This song is heard at 396 Hz from A4 = 440 Hz: it has no clear pitch"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        playTitled(QString::fromUtf8(c.title));
        ASSERT_TRUE(waitUntil([&] { return view.text(view.find(QStringLiteral("nowPlayingTitle"))) == QString::fromUtf8(c.title); }));
        ASSERT_TRUE(view.waitFor(QStringLiteral("nowPlayingRecordingPitch")));
        QQuickItem *line = view.find(QStringLiteral("nowPlayingRecordingPitch"));
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(view.text(line), QString::fromUtf8(c.line));
        EXPECT_EQ(ViewHarness::accessibleName(line), QString::fromUtf8(c.line));

    }
    // The chooser, open while the songs change, follows the playing one.
    view.click(view.find(QStringLiteral("frequencyButton")));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("frequenciesDialog")); }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        playTitled(QString::fromUtf8(c.title));
        QQuickItem *heard = view.find(QStringLiteral("heardReferenceLine"));
        ASSERT_NE(heard, nullptr);
        EXPECT_TRUE(waitUntil([&] { return ViewHarness::accessibleName(heard) == QString::fromUtf8(c.heard); }))
            << ViewHarness::accessibleName(heard).toStdString();
        EXPECT_TRUE(heard->isVisible());
    }
    view.click(view.find(QStringLiteral("doneButton")));
    ASSERT_TRUE(waitUntil([&] { return !view.isOpen(QStringLiteral("frequenciesDialog")); }));
    // The measured song was sent with its own deviation taken off.
    playTitled(QStringLiteral("First"));
    ASSERT_EQ(PlayerProviderMacos::i()->currentSong->trackName, QStringLiteral("First"));
    EXPECT_NEAR(PlayerProviderMacos::i()->sentPitchOffset(),
                kFrequencyTable[kHomeFrequencyIndex].cents - 1200.0 * std::log2(443.0 / 440.0), 1e-9);

    // With the option off the line goes.
    PlayerProviderMacos::i()->setTuneFromRecording(false);
    EXPECT_TRUE(waitUntil([&] { return view.find(QStringLiteral("nowPlayingRecordingPitch")) == nullptr; }));
}

// A playing song: its title and artist, the heart, and the times. The position shows
// 0 during the first second after the start whatever the host says, then follows
// the host every 300 ms while playing and stops being asked while paused.
TEST(PlayingBar, FollowsThePlayingSong)
{
    ViewHarness view;
    view.storeLibrary(tracks());
    view.host().answer(HostMethod::trackPosition, 65.4);
    view.start();
    playFromSongsList(view, QStringLiteral("First"));
    EXPECT_EQ(view.host().callsOf(HostMethod::playWithLocalPath).last().arguments.value(QStringLiteral("path")),
              PlayerProviderMacos::i()->currentSong->path);
    ASSERT_TRUE(view.waitFor(QStringLiteral("nowPlayingTitle")));
    EXPECT_EQ(view.text(view.find(QStringLiteral("nowPlayingTitle"))), QStringLiteral("First"));
    EXPECT_EQ(view.text(view.find(QStringLiteral("nowPlayingArtist"))), QStringLiteral("Ann"));
    EXPECT_EQ(view.text(view.find(QStringLiteral("remainingLabel"))), QStringLiteral("3:20"));

    // The first second: whatever the polls answer, the bar shows 0.
    PlayerProviderMacos *player = PlayerProviderMacos::i();
    while (player->ignoreSongEnded) {
        EXPECT_EQ(view.text(view.find(QStringLiteral("elapsedLabel"))), QStringLiteral("--:--"));
        pump(20ms);
    }
    ASSERT_TRUE(waitUntil([&] { return view.text(view.find(QStringLiteral("elapsedLabel"))) == QStringLiteral("1:05"); }));
    EXPECT_EQ(view.text(view.find(QStringLiteral("remainingLabel"))), QStringLiteral("2:15"));
    EXPECT_EQ(ViewHarness::accessibleName(view.find(QStringLiteral("positionSlider"))), QStringLiteral("Position 1:05"));

    // Paused: no more position requests.
    view.click(view.find(QStringLiteral("playButton")));
    ASSERT_TRUE(waitUntil([&] { return !player->isPlaying; }));
    pump(350ms);
    const auto asked = view.host().callsOf(HostMethod::trackPosition).size();
    pump(1000ms);
    EXPECT_EQ(view.host().callsOf(HostMethod::trackPosition).size(), asked);
    EXPECT_EQ(view.text(view.find(QStringLiteral("elapsedLabel"))), QStringLiteral("1:05"));

    // The heart.
    QQuickItem *heart = view.find(QStringLiteral("favoriteButton"));
    ASSERT_NE(heart, nullptr);
    EXPECT_EQ(heart->property("toolTipText").toString(), QStringLiteral("Add to favorites"));
    view.click(heart);
    EXPECT_TRUE(PlaylistProvider::i()->favoritesInclude(player->currentSong));
    EXPECT_EQ(heart->property("toolTipText").toString(), QStringLiteral("Remove from favorites"));
}

// A song without a length: the slider is disabled and both times read "--:--".
TEST(PlayingBar, SongWithoutALength)
{
    ViewHarness view;
    view.storeLibrary(tracks());
    view.start();
    playFromSongsList(view, QStringLiteral("Second"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("positionSlider")));
    EXPECT_FALSE(view.find(QStringLiteral("positionSlider"))->isEnabled());
    EXPECT_EQ(view.find(QStringLiteral("positionSlider"))->property("to").toDouble(), 1.0);
    EXPECT_EQ(view.text(view.find(QStringLiteral("elapsedLabel"))), QStringLiteral("--:--"));
    EXPECT_EQ(view.text(view.find(QStringLiteral("remainingLabel"))), QStringLiteral("--:--"));
}

// The chooser retunes at once, stays open, and the title and button follow.
TEST(FrequenciesDialog, ChoosingALineRetunesAndStaysOpen)
{
    ViewHarness view;
    view.storeLibrary(tracks());
    view.start();
    view.click(view.find(QStringLiteral("frequencyTitle")));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("frequenciesDialog")); }));
    pump(100ms);
    const auto lines = view.findAll(QStringLiteral("frequencyLine"));
    ASSERT_EQ(lines.size(), 11);
    QStringList labels;
    for (QQuickItem *line : lines)
        labels.append(view.text(line));
    EXPECT_EQ(labels, (QStringList{"174 Hz", "285 Hz", "396 Hz", "417 Hz", "432 Hz", "440 Hz", "528 Hz", "639 Hz",
                                   "741 Hz", "852 Hz", "963 Hz"}));
    auto selected = [&] {
        QStringList out;
        for (QQuickItem *line : view.findAll(QStringLiteral("frequencyLine")))
            if (line->property("selected").toBool())
                out.append(view.text(line));
        return out;
    };
    EXPECT_EQ(selected(), QStringList{QStringLiteral("396 Hz")});

    view.host().clearCalls();
    view.click(lines[4]);
    ASSERT_EQ(view.host().callsOf(HostMethod::setPitch).size(), 1);
    EXPECT_DOUBLE_EQ(view.host().callsOf(HostMethod::setPitch).first().arguments.value("pitch").toDouble(), -31.767);
    EXPECT_TRUE(view.isOpen(QStringLiteral("frequenciesDialog")));
    EXPECT_EQ(selected(), QStringList{QStringLiteral("432 Hz")});
    EXPECT_EQ(view.text(view.find(QStringLiteral("frequencyButton"))), QStringLiteral("432 Hz"));
    EXPECT_EQ(view.text(view.find(QStringLiteral("frequencyTitle"))), QStringLiteral("432 Hz"));

    // The keyboard: the selected line has the focus; Down and Enter choose the next.
    view.key(Qt::Key_Down);
    view.key(Qt::Key_Return);
    EXPECT_EQ(selected(), QStringList{QStringLiteral("440 Hz")});
    EXPECT_EQ(PlayerProviderMacos::i()->frequencyIndex, frequencyIndexOf(440));

    view.click(view.find(QStringLiteral("doneButton")));
    EXPECT_TRUE(waitUntil([&] { return !view.isOpen(QStringLiteral("frequenciesDialog")); }));
}

// The volume beside the transport controls: it fits a 1024 px wide window with a song
// and its buttons shown, mutes and unmutes on click, and steps by 5 points with the
// arrow keys and the wheel; a screen reader finds "Volume", "Mute" and "Unmute".
TEST(PlayingBar, VolumeControlFitsMutesAndSteps)
{
    ViewHarness view;
    view.storeLibrary(tracks());
    view.start();
    runTask(PlayerProviderMacos::i()->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
    ASSERT_TRUE(view.waitFor(QStringLiteral("favoriteButton")));
    view.window()->resize(1024, 700);
    pump(200ms);

    QQuickItem *bar = view.find(QStringLiteral("playingBar"));
    QQuickItem *control = view.find(QStringLiteral("volumeControl"));
    QQuickItem *slider = view.find(QStringLiteral("volumeSlider"));
    QQuickItem *mute = view.find(QStringLiteral("muteButton"));
    ASSERT_TRUE(bar && control && slider && mute);
    const auto rect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    EXPECT_TRUE(rect(bar).contains(rect(control)));
    for (const char *other : {"searchBox", "nowPlayingInfo"})
        EXPECT_FALSE(rect(control).intersects(rect(view.find(QString::fromLatin1(other))))) << other;

    PlayerProviderMacos *player = PlayerProviderMacos::i();
    EXPECT_EQ(ViewHarness::accessibleName(slider), QStringLiteral("Volume"));
    EXPECT_EQ(ViewHarness::accessibleName(mute), QStringLiteral("Mute"));
    EXPECT_EQ(mute->property("iconName").toString(), QStringLiteral("volume_up"));
    view.click(mute);
    EXPECT_TRUE(player->isMuted());
    EXPECT_EQ(ViewHarness::accessibleName(mute), QStringLiteral("Unmute"));
    EXPECT_EQ(mute->property("iconName").toString(), QStringLiteral("volume_off"));
    view.click(mute);
    EXPECT_FALSE(player->isMuted());

    slider->forceActiveFocus();
    view.key(Qt::Key_Left);
    view.key(Qt::Key_Left);
    EXPECT_NEAR(player->currentVolume(), 0.90, 1e-9);
    view.key(Qt::Key_Right);
    EXPECT_NEAR(player->currentVolume(), 0.95, 1e-9);
    EXPECT_NEAR(slider->property("value").toDouble(), 0.95, 1e-9);

    const QPointF at = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
    const auto wheel = [&](int notches) {
        QWheelEvent event(at, view.window()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.window(), &event);
        pump(30ms);
    };
    wheel(-3);
    EXPECT_NEAR(player->currentVolume(), 0.80, 1e-9);
    wheel(1);
    EXPECT_NEAR(player->currentVolume(), 0.85, 1e-9);
    // Low volume shows the low icon; the slider follows a change from elsewhere.
    player->setVolume(0.3);
    pump(30ms);
    EXPECT_EQ(mute->property("iconName").toString(), QStringLiteral("volume_down"));
    EXPECT_NEAR(slider->property("value").toDouble(), 0.3, 1e-9);
}

} // namespace
