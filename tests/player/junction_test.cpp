// Where one track meets the next, as heard: the player with the real audio host plays
// into the test sound server, the sink's monitor is recorded, and the recording is
// measured. An album cut from one continuous tone must come out as one unbroken tone;
// whatever the player chooses next (repeat-one, shuffle, a choice changed at the last
// moment) is what is heard next, with nothing skipped.

#include "player_test_support.h"

#include "../audio/test_audio.h"
#include "../support/sink_recording.h"

#include "platform/audio/audio_host.h"
#include "platform/audio/tone_analysis.h"
#include "utilities/frequency.h"

#include <QProcess>

#include <cmath>
#include <cstdio>

namespace {

using halvera::test::largestStep;
using halvera::test::afterHeardFrames;
using halvera::test::longestSilentRun;
using halvera::test::SilentRun;
using halvera::test::silentRuns;
using halvera::test::magnitudeAt;
using halvera::test::MonitorRecorder;
using halvera::test::Step;
using halvera::test::toneSpan;
constexpr int kRate = halvera::test::kSinkRate;
constexpr double kTrackSeconds = 2.5;

double seconds(size_t frames)
{
    return double(frames) / kRate;
}

// The pitch a tone is heard at, at the home frequency.
double retuned(double hz)
{
    return hz * std::exp2(kFrequencyTable[kHomeFrequencyIndex].cents / 1200.0);
}

class JunctionTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        audio = std::make_shared<AudioHost>();
        if (audio->usesNullOutput())
            GTEST_SKIP() << "no sound server reachable (PULSE_SERVER unset or down): nothing to record";
        NativeChannel::setInstance(audio);
        Preferences::setFrequencyIndex(kHomeFrequencyIndex);
        keepAlive = std::make_unique<SinkKeepAlive>();
    }

    // A tone file of kTrackSeconds; FLAC unless `rate` asks for a WAV at another rate.
    // `firstFrame` continues a tone that earlier files began.
    QString toneFile(const QString &name, double hz, int rate = kRate, qint64 firstFrame = 0)
    {
        const QString wav = m_root.filePath(name + QStringLiteral(".wav"));
        EXPECT_TRUE(writeToneWav(wav, rate, 2, hz, kTrackSeconds, 0.0, firstFrame));
        const QString flac = m_root.filePath(name + QStringLiteral(".flac"));
        QProcess sox;
        sox.start(QStringLiteral("sox"), {wav, flac});
        EXPECT_TRUE(sox.waitForFinished(10000) && sox.exitCode() == 0) << sox.readAllStandardError().toStdString();
        return flac;
    }

    // Songs for the files, as the library list.
    SongList library(const QStringList &paths)
    {
        SongList songs;
        for (qsizetype k = 0; k < paths.size(); ++k) {
            SongPtr song = makeSong(int(k), qint64(kTrackSeconds * 1000));
            song->path = paths[k];
            songs.append(song);
        }
        setLibrary(songs);
        return songs;
    }

    // Makes the player and counts the times it notifies while stopped: while it plays
    // and nobody pauses it, those are the end-of-track reports it accepted, each of
    // which stops it before it moves on.
    void makeCountingPlayer()
    {
        makePlayer();
        QObject::connect(player, &PlayerProviderMacos::changed, player, [this] {
            if (!player->isPlaying)
                ++stops;
        });
    }

    void play(int index) { run(player->playFromPlaylist(index, LibraryProvider::libraryPlaylist())); }

    double position()
    {
        const std::optional<double> p = runTask(player->trackPosition());
        return p.value_or(-1.0);
    }

    // Waits until the current track has been heard up to `at` seconds.
    bool waitForPosition(double at)
    {
        return waitUntil([&] { return position() >= at; }, 10s);
    }

    std::shared_ptr<AudioHost> audio;
    std::unique_ptr<SinkKeepAlive> keepAlive;
    int stops = 0;
};

// A tone heard in a recording: which one, from which frame, for how many frames in all.
struct Heard {
    int tone = -1;
    size_t at = 0;
    size_t length = 0;
};

// Which of the tones `hz` sounds in each 50 ms of [from, to): the loudest of them, or
// none where the recording is quiet. Runs shorter than 100 ms are left out, and so are
// quiet runs, so the answer is the order in which the tones were heard; a tone heard
// again after a pause is one entry.
std::vector<Heard> tonesHeard(const std::vector<float> &x, size_t from, size_t to, const std::vector<double> &hz)
{
    const size_t window = kRate / 20;
    std::vector<Heard> runs;
    for (size_t at = from; at + window <= to; at += window) {
        double energy = 0.0;
        for (size_t i = at; i < at + window; ++i)
            energy += double(x[i]) * x[i];
        int loudest = -1;
        if (std::sqrt(energy / double(window)) > 0.05) {
            double best = 0.0;
            for (size_t k = 0; k < hz.size(); ++k) {
                const double m = magnitudeAt(x, at, window, hz[k]);
                if (m > best) {
                    best = m;
                    loudest = int(k);
                }
            }
        }
        if (!runs.empty() && runs.back().tone == loudest)
            runs.back().length += window;
        else
            runs.push_back({loudest, at, window});
    }
    std::vector<Heard> order;
    for (const Heard &run : runs) {
        if (run.tone < 0 || run.length < size_t(kRate) / 10)
            continue;
        if (!order.empty() && order.back().tone == run.tone)
            order.back().length += run.length;
        else
            order.push_back(run);
    }
    return order;
}

std::vector<int> tonesOf(const std::vector<Heard> &heard)
{
    std::vector<int> out;
    for (const Heard &h : heard)
        out.push_back(h.tone);
    return out;
}

} // namespace

TEST_F(JunctionTest, AnAlbumCutFromOneToneIsHeardAsOneUnbrokenTone)
{
    // Three FLAC files cut from one 440 Hz tone at exact sample boundaries.
    const qint64 trackFrames = qint64(kTrackSeconds * kRate);
    const QStringList paths{toneFile(QStringLiteral("part1"), 440.0, kRate, 0),
                            toneFile(QStringLiteral("part2"), 440.0, kRate, trackFrames),
                            toneFile(QStringLiteral("part3"), 440.0, kRate, 2 * trackFrames)};
    library(paths);
    makePlayer();

    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.started()) << "parec did not record";
    play(0);
    // Each junction is reported as heard: the new song is current, at a position from 0.
    std::vector<double> positionsAtChange;
    for (int k = 1; k < 3; ++k) {
        ASSERT_TRUE(waitUntil([&] { return player->currentSong && player->currentSong->path == paths[k]; }, 10s));
        positionsAtChange.push_back(position());
    }
    ASSERT_TRUE(waitUntil([&] { return !messages().isEmpty(); }, 10s)) << "the album's end was not reported";
    EXPECT_EQ(messages(), QStringList{PlayerProviderMacos::kNoNextMessage});
    EXPECT_EQ(player->playedPaths, paths);
    pump(300ms);

    const std::vector<float> heard = recorder.samples();
    const auto [first, last] = toneSpan(heard);
    ASSERT_LT(first, last) << "nothing was heard";
    // Where the junctions are heard: two and five seconds of sound after the first,
    // whatever silence a machine too busy to feed the sound server left elsewhere.
    const std::vector<SilentRun> gaps = silentRuns(heard, first, last, kRate / 1000);
    size_t silence = 0;
    for (const SilentRun &gap : gaps)
        silence += gap.length;
    const size_t junctions[2] = {afterHeardFrames(first, size_t(trackFrames), gaps),
                                 afterHeardFrames(first, size_t(2 * trackFrames), gaps)};
    std::printf("tone heard for %.4f s (%zu silent runs elsewhere); positions when the songs changed: %.3f s, "
                "%.3f s\n",
                seconds(last - first - silence), gaps.size(), positionsAtChange[0], positionsAtChange[1]);
    // All of it was heard, nothing dropped (the stream's own fading last milliseconds
    // aside; a sound server starved by a busy machine may play a few frames twice).
    EXPECT_GT(seconds(last - first - silence), 3 * kTrackSeconds - 0.02);
    EXPECT_LT(seconds(last - first - silence), 3 * kTrackSeconds + 0.1);
    for (const double p : positionsAtChange) {
        EXPECT_GE(p, 0.0);
        EXPECT_LT(p, 0.3);
    }

    // Not one millisecond of silence at a junction.
    const size_t near = kRate / 200;
    for (const size_t junction : junctions) {
        for (const SilentRun &gap : gaps)
            EXPECT_FALSE(gap.at < junction + near && gap.at + gap.length + near > junction)
                << "a silence of " << gap.length << " frames at the junction at " << seconds(junction - first)
                << " s";
    }
    // No step at a junction larger than the tone's own steps elsewhere.
    const size_t margin = kRate / 20;
    Step inside;
    for (int k = 0; k < 3; ++k) {
        const size_t from = (k == 0 ? first : junctions[k - 1]) + margin;
        const size_t to = (k == 2 ? last - kRate / 50 : junctions[k]) - margin;
        const Step s = largestStep(heard, from, to);
        if (s.size > inside.size)
            inside = s;
    }
    for (const size_t junction : junctions) {
        const Step s = largestStep(heard, junction - margin, junction + margin);
        std::printf("junction at %.4f s: largest step %.5f (inside the tracks %.5f)\n", seconds(junction - first),
                    s.size, inside.size);
        EXPECT_LE(s.size, inside.size * 1.05) << "a click at " << seconds(s.at - first) << " s";
    }
    // The pitch is the retuned one on both sides of each junction.
    for (const size_t junction : junctions) {
        const double before = measureToneFrequency(heard, 1, kRate, junction - kRate / 2, junction);
        const double after = measureToneFrequency(heard, 1, kRate, junction, junction + kRate / 2);
        EXPECT_NEAR(centsBetween(before, retuned(440.0)), 0.0, 0.5);
        EXPECT_NEAR(centsBetween(after, retuned(440.0)), 0.0, 0.5);
    }
}

TEST_F(JunctionTest, AMixedRatePairJoinsWithinFiftyMilliseconds)
{
    const QStringList paths{toneFile(QStringLiteral("cd"), 440.0, 44100), toneFile(QStringLiteral("dat"), 660.0)};
    library(paths);
    makePlayer();
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.started()) << "parec did not record";
    play(0);
    ASSERT_TRUE(waitUntil([&] { return !messages().isEmpty(); }, 15s)) << "the end was not reported";
    EXPECT_EQ(player->playedPaths, paths);
    pump(300ms);

    const std::vector<float> heard = recorder.samples();
    const auto [first, last] = toneSpan(heard);
    ASSERT_LT(first, last) << "nothing was heard";
    const std::vector<Heard> tones = tonesHeard(heard, first, last, {retuned(440.0), retuned(660.0)});
    ASSERT_EQ(tonesOf(tones), (std::vector<int>{0, 1}));
    const auto silent = longestSilentRun(heard, tones[1].at - kRate / 7, tones[1].at + kRate / 7);
    std::printf("longest silence between the tracks: %.2f ms\n", 1000.0 * seconds(silent.length));
    EXPECT_LT(seconds(silent.length), 0.050);
}

// What the player picks at each end is what is heard next, without a gap.
TEST_F(JunctionTest, RepeatOneAndShuffleJunctionsPlayWhatThePlayerChose)
{
    const std::vector<double> hz{330.0, 440.0, 550.0};
    const QStringList paths{toneFile(QStringLiteral("low"), hz[0]), toneFile(QStringLiteral("middle"), hz[1]),
                            toneFile(QStringLiteral("high"), hz[2])};
    std::vector<double> heardHz;
    for (const double f : hz)
        heardHz.push_back(retuned(f));

    for (const PlayMode mode : {PlayMode::repeatOne, PlayMode::shuffle}) {
        SCOPED_TRACE(int(mode));
        PlayerProviderMacos::_resetForTests();
        library(paths);
        Preferences::setPlayMode(mode);
        makeCountingPlayer();
        MonitorRecorder recorder;
        ASSERT_TRUE(recorder.started()) << "parec did not record";
        // Shuffle starts playing the next song of its order when chosen; repeat-one
        // starts with the first song.
        if (mode == PlayMode::shuffle)
            run(player->setPlayMode(PlayMode::shuffle));
        else
            play(0);
        ASSERT_TRUE(waitUntil([&] { return player->isPlaying; }, 10s));
        stops = 0;
        // Three songs, two junctions; then stop. The player picks the next song as soon
        // as it accepts an end, before the host answers.
        QStringList chosen{player->currentSong->path};
        for (int k = 1; k < 3; ++k) {
            ASSERT_TRUE(waitUntil([&] { return stops >= k; }, 10s)) << "no end reported";
            chosen.append(player->currentSong->path);
        }
        ASSERT_TRUE(waitUntil([&] { return player->isPlaying; }, 10s));
        ASSERT_TRUE(waitForPosition(1.0));
        player->stop();
        pump(300ms);

        std::vector<int> expected;
        for (const QString &path : chosen)
            expected.push_back(int(paths.indexOf(path)));
        // Repeating one song is one tone throughout.
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        const std::vector<float> heard = recorder.samples();
        const auto [first, last] = toneSpan(heard);
        ASSERT_LT(first, last) << "nothing was heard";
        EXPECT_EQ(tonesOf(tonesHeard(heard, first, last, heardHz)), expected)
            << "the player chose " << chosen.join(QStringLiteral(", ")).toStdString();
        // Two songs and a second heard; not one millisecond of silence where they meet.
        const std::vector<SilentRun> gaps = silentRuns(heard, first, last, kRate / 1000);
        size_t silence = 0;
        for (const SilentRun &gap : gaps)
            silence += gap.length;
        EXPECT_NEAR(seconds(last - first - silence), 2 * kTrackSeconds + 1.0, 0.15);
        for (int k = 1; k < 3; ++k) {
            const size_t junction = afterHeardFrames(first, size_t(k * kTrackSeconds * kRate), gaps);
            for (const SilentRun &gap : gaps)
                EXPECT_FALSE(gap.at < junction + kRate / 200 && gap.at + gap.length + kRate / 200 > junction)
                    << "a silence of " << gap.length << " frames at the junction at " << seconds(junction - first)
                    << " s";
        }
    }
}

// In the last half second before a junction: a seek, a pitch change, a pause, or a
// new choice of what follows. The junction still plays exactly what the player chooses
// then, nothing skipped; only the new choice may cost a pause at the junction.
TEST_F(JunctionTest, LastSecondChangesNeverPlayTheWrongTrackOrSkipOne)
{
    const std::vector<double> hz{retuned(440.0), retuned(660.0)};
    const QStringList paths{toneFile(QStringLiteral("a"), 440.0), toneFile(QStringLiteral("b"), 660.0)};
    struct Case {
        const char *name;
        std::function<void(PlayerProviderMacos *)> act;
        std::vector<int> heard; // the order of the tones heard
        // How long the first tone is heard in all, from the position of the change.
        std::function<double(double)> firstToneSeconds;
        bool gapless;
    };
    const std::vector<Case> cases{
        {"seek back", [](PlayerProviderMacos *p) { runTask(p->seekPosition(1)); }, {0, 1},
         [](double at) { return at + kTrackSeconds - 1.0; }, true},
        {"pitch change", [](PlayerProviderMacos *p) { p->setPitch(5); }, {0, 1},
         [](double) { return kTrackSeconds; }, true},
        {"pause and resume",
         [](PlayerProviderMacos *p) {
             runTask(p->togglePlay());
             pump(400ms);
             runTask(p->togglePlay());
         },
         {0, 1}, [](double) { return kTrackSeconds; }, true},
        {"repeat-one chosen", [](PlayerProviderMacos *p) { runTask(p->setPlayMode(PlayMode::repeatOne)); }, {0},
         [](double) { return kTrackSeconds + 1.0; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlayerProviderMacos::_resetForTests();
        library(paths);
        Preferences::setPlayMode(PlayMode::normal);
        Preferences::setFrequencyIndex(kHomeFrequencyIndex);
        makeCountingPlayer();
        MonitorRecorder recorder;
        ASSERT_TRUE(recorder.started()) << "parec did not record";
        play(0);
        // By now the next track's first frames are read in after the first one's last.
        ASSERT_TRUE(waitForPosition(kTrackSeconds - 0.4));
        const double changedAt = position();
        c.act(player);
        stops = 0;
        // Past the junction, and one second into what follows.
        ASSERT_TRUE(waitUntil([&] { return stops > 0; }, 10s)) << "no end reported";
        ASSERT_TRUE(waitUntil([&] { return player->isPlaying; }, 10s)) << "nothing followed";
        ASSERT_TRUE(waitForPosition(1.0));
        const QString followed = player->currentSong->path;
        player->stop();
        pump(300ms);

        const std::vector<float> heard = recorder.samples();
        const auto [first, last] = toneSpan(heard);
        ASSERT_LT(first, last) << "nothing was heard";
        const std::vector<Heard> tones = tonesHeard(heard, first, last, hz);
        ASSERT_EQ(tonesOf(tones), c.heard);
        EXPECT_EQ(followed, paths[c.heard.back()]);
        // Nothing skipped: the first track is heard to its end, what follows for the
        // second that passed.
        std::printf("%s at %.3f s: first tone heard for %.3f s\n", c.name, changedAt, seconds(tones[0].length));
        // (A busy machine can make the sound server play a few frames twice, never fewer.)
        EXPECT_GT(seconds(tones[0].length), c.firstToneSeconds(changedAt) - 0.15);
        EXPECT_LT(seconds(tones[0].length), c.firstToneSeconds(changedAt) + 0.3);
        if (tones.size() > 1) {
            EXPECT_GT(seconds(tones[1].length), 1.0 - 0.15);
            EXPECT_LT(seconds(tones[1].length), 1.0 + 0.3);
        }
        if (c.gapless) {
            // Where the second tone takes over, to the millisecond.
            size_t junction = tones[1].at;
            const size_t window = kRate / 50;
            for (size_t at = junction - kRate / 5; at + window < junction + kRate / 5; at += kRate / 1000) {
                if (magnitudeAt(heard, at, window, hz[1]) > magnitudeAt(heard, at, window, hz[0])) {
                    junction = at + window / 2;
                    break;
                }
            }
            const auto gap = longestSilentRun(heard, junction - kRate / 30, junction + kRate / 30);
            EXPECT_LT(gap.length, size_t(kRate / 1000))
                << "a silence of " << gap.length << " frames at the junction, " << seconds(junction - first) << " s";
        }
    }
}

// Two recordings measured at different pitches, each retuned from its own: where one
// runs on into the other, the second is heard at its own shift from its first moments
// (not at the first one's until the player catches up), with no silence between them.
TEST_F(JunctionTest, EachRecordingIsHeardAtItsOwnShiftFromTheJunction)
{
    const qint64 trackFrames = qint64(kTrackSeconds * kRate);
    const QStringList paths{toneFile(QStringLiteral("sharp"), 440.0, kRate, 0),
                            toneFile(QStringLiteral("flat"), 440.0, kRate, trackFrames)};
    SongList songs = library(paths);
    // Measured at A4 = 452 Hz and 432 Hz: the same tone is taken down by one and up by
    // the other, 77 cents apart.
    songs[0]->measuredPitch = MeasuredPitch{MeasuredPitch::Result::pitched, 1200.0 * std::log2(452.0 / 440.0), 0.9};
    songs[1]->measuredPitch = MeasuredPitch{MeasuredPitch::Result::pitched, 1200.0 * std::log2(432.0 / 440.0), 0.9};
    Preferences::setTuneFromRecording(true);
    makePlayer();
    const double expected[2] = {440.0 * std::exp2(player->pitchOffsetFor(songs[0]) / 1200.0),
                                440.0 * std::exp2(player->pitchOffsetFor(songs[1]) / 1200.0)};
    ASSERT_GT(std::abs(centsBetween(expected[0], expected[1])), 70.0);

    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.started()) << "parec did not record";
    play(0);
    ASSERT_TRUE(waitUntil([&] { return !messages().isEmpty(); }, 15s)) << "the end was not reported";
    EXPECT_EQ(player->playedPaths, paths);
    pump(300ms);

    const std::vector<float> heard = recorder.samples();
    const auto [first, last] = toneSpan(heard);
    ASSERT_LT(first, last) << "nothing was heard";
    const std::vector<SilentRun> gaps = silentRuns(heard, first, last, kRate / 1000);
    const size_t junction = afterHeardFrames(first, size_t(trackFrames), gaps);
    for (const SilentRun &gap : gaps)
        EXPECT_FALSE(gap.at < junction + kRate / 200 && gap.at + gap.length + kRate / 200 > junction)
            << "a silence of " << gap.length << " frames at the junction";
    // The last and the first 200 ms on either side, a few milliseconds off the junction
    // itself; and later in the second track, after the player has named its shift again.
    const size_t edge = kRate / 200;
    const size_t span = kRate / 5;
    const double before = measureToneFrequency(heard, 1, kRate, junction - edge - span, junction - edge);
    const double after = measureToneFrequency(heard, 1, kRate, junction + edge, junction + edge + span);
    const double later = measureToneFrequency(heard, 1, kRate, junction + kRate, junction + 2 * kRate);
    std::printf("before the junction %.3f Hz (expected %.3f), after %.3f Hz and later %.3f Hz (expected %.3f)\n",
                before, expected[0], after, later, expected[1]);
    EXPECT_NEAR(centsBetween(before, expected[0]), 0.0, 2.0);
    EXPECT_NEAR(centsBetween(after, expected[1]), 0.0, 2.0);
    EXPECT_NEAR(centsBetween(later, expected[1]), 0.0, 0.5);
}
