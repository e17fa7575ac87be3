// End to end with the real audio host: a desktop client presses play-pause over MPRIS,
// the player starts the current song, and what the sound server plays is recorded from
// the test sink's monitor and measured. At the home frequency a 440 Hz tone must be
// heard at 440 × 2^(17.616/1200) Hz.

#include "player_test_support.h"

#include "../support/sink_recording.h"

#include "platform/audio/audio_host.h"
#include "platform/audio/tone_analysis.h"
#include "platform/mpris/mpris_service.h"
#include "utilities/frequency.h"

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kRate = halvera::test::kSinkRate;

// A stereo 44.1 kHz 16-bit WAV of one sine at half scale, made by sox.
void writeSine(const QString &path, double hz, double seconds)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                      QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                      QStringLiteral("16"), path, QStringLiteral("synth"), QString::number(seconds),
                                      QStringLiteral("sine"), QString::number(hz), QStringLiteral("vol"),
                                      QStringLiteral("0.5")});
    ASSERT_TRUE(sox.waitForFinished(10000) && sox.exitCode() == 0) << sox.readAllStandardError().toStdString();
}

class MprisSoundServerTest : public PlayerTest {};

TEST_F(MprisSoundServerTest, PlayPauseFromTheDesktopIsHeardRetuned)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run this test under dbus-run-session";
    auto audio = std::make_shared<AudioHost>();
    if (audio->usesNullOutput())
        GTEST_SKIP() << "no sound server reachable (PULSE_SERVER unset or down): nothing to record";
    NativeChannel::setInstance(audio);

    const QString tone = m_root.filePath(QStringLiteral("a440.wav"));
    ASSERT_NO_FATAL_FAILURE(writeSine(tone, 440, 2.5));

    SongPtr song = makeSong(0, 2500);
    song->path = tone;
    setLibrary({song});
    Preferences::setFrequencyIndex(kHomeFrequencyIndex);
    Preferences::setLastSongPath(tone);
    makePlayer();
    player->loadLastPlayedSong();
    ASSERT_NE(MprisService::start(player), nullptr);

    halvera::test::MonitorRecorder recorder;
    // Press play only once the recording runs.
    ASSERT_TRUE(recorder.started()) << "the monitor recording did not start";

    QProcess playerctl;
    playerctl.start(QStringLiteral("playerctl"), {QStringLiteral("--player=halvera"), QStringLiteral("play-pause")});
    ASSERT_TRUE(playerctl.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return playerctl.state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(playerctl.exitCode(), 0);

    // The track plays to its end; the player then moves on and finds no next track.
    ASSERT_TRUE(waitUntil([&] { return player->isPlaying; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return !messages().isEmpty(); }, 10s)) << "the end of the track was not reported";
    EXPECT_EQ(messages(), QStringList{PlayerProviderMacos::kNoNextMessage});
    pump(300ms);

    const std::vector<float> heard = recorder.samples();
    const auto [first, last] = halvera::test::toneSpan(heard);
    ASSERT_LT(first, last) << "nothing was heard";
    std::printf("recorded %.3f s, tone from %.3f s to %.3f s\n", double(heard.size()) / kRate, double(first) / kRate,
                double(last) / kRate);
    // The song was heard from its start to its end (the audio host's own tests hold the
    // exact timing; a loaded machine may stretch the span a little).
    EXPECT_NEAR(double(last - first) / kRate, 2.5, 0.2);
    const double target = 440.0 * std::exp2(kFrequencyTable[kHomeFrequencyIndex].cents / 1200.0);
    const double hz = measureToneFrequency(heard, 1, kRate, first + kRate / 4, last - kRate / 4);
    std::printf("heard %.4f Hz, target %.4f Hz\n", hz, target);
    EXPECT_NEAR(centsBetween(hz, target), 0.0, 0.1);

    // Stop the host before it goes, as the window close does.
    PlayerProviderMacos::_resetForTests();
    player = nullptr;
}

// A recording tuned to A4 = 445 Hz, measured so, played toward 432 Hz: with the option
// on its A4 is heard at 432 Hz; with it off the table's offset is applied as to any
// song, so its A4 lands where 445 Hz shifted by that offset lands.
class RecordingPitchSoundTest : public PlayerTest {};

TEST_F(RecordingPitchSoundTest, AMeasuredRecordingIsHeardOnTheChosenGrid)
{
    auto audio = std::make_shared<AudioHost>();
    if (audio->usesNullOutput())
        GTEST_SKIP() << "no sound server reachable (PULSE_SERVER unset or down): nothing to record";
    NativeChannel::setInstance(audio);

    const QString tone = m_root.filePath(QStringLiteral("a445.wav"));
    ASSERT_NO_FATAL_FAILURE(writeSine(tone, 445, 2));

    SongPtr song = makeSong(0, 2000);
    song->path = tone;
    song->measuredPitch = MeasuredPitch{MeasuredPitch::Result::pitched, 1200.0 * std::log2(445.0 / 440.0), 0.9};
    setLibrary({song});
    const int at432 = frequencyIndexOf(432);
    Preferences::setFrequencyIndex(at432);
    makePlayer();

    const double tableCents = kFrequencyTable[at432].cents;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "option on" : "option off");
        player->setTuneFromRecording(on);
        while (!messages().isEmpty())
            DialogBridge::i()->closeTop();
        halvera::test::MonitorRecorder recorder;
        ASSERT_TRUE(recorder.started()) << "the monitor recording did not start";
        run(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
        ASSERT_TRUE(waitUntil([&] { return !messages().isEmpty(); }, 10s)) << "the end of the track was not reported";
        pump(300ms);

        const std::vector<float> heard = recorder.samples();
        const auto [first, last] = halvera::test::toneSpan(heard);
        ASSERT_LT(first + kRate, last) << "too little was heard";
        const double hz = measureToneFrequency(heard, 1, kRate, first + kRate / 4, last - kRate / 4);
        const double expected = on ? 432.0 : 445.0 * std::exp2(tableCents / 1200.0);
        std::printf("%s: heard %.4f Hz, expected %.4f Hz\n", on ? "on" : "off", hz, expected);
        EXPECT_NEAR(centsBetween(hz, expected), 0.0, 0.5);
        // The two differ by the recording's own deviation, far beyond the tolerance.
        EXPECT_GT(std::abs(centsBetween(hz, on ? 445.0 * std::exp2(tableCents / 1200.0) : 432.0)), 15.0);
    }

    PlayerProviderMacos::_resetForTests();
    player = nullptr;
}

// Levelling and volume as heard: a copy tagged -6 dB plays 6 dB below the untagged one
// when levelling by track (also where one runs on into the other), the same with
// levelling off; a volume change is heard at the slider's gain.
class LoudnessSoundTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        audio = std::make_shared<AudioHost>();
        if (audio->usesNullOutput())
            GTEST_SKIP() << "no sound server reachable (PULSE_SERVER unset or down): nothing to record";
        NativeChannel::setInstance(audio);
    }

    // A FLAC copy of a tone, tagged with `gain` when given.
    QString flacTone(const QString &name, double seconds, const QString &gain = {})
    {
        const QString wav = m_root.filePath(name + QStringLiteral(".wav"));
        writeSine(wav, 440, seconds);
        const QString flac = m_root.filePath(name + QStringLiteral(".flac"));
        QStringList args{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                         QStringLiteral("-i"), wav};
        if (!gain.isEmpty())
            args << QStringLiteral("-metadata") << QStringLiteral("REPLAYGAIN_TRACK_GAIN=") + gain;
        args << flac;
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        EXPECT_TRUE(ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0);
        return flac;
    }

    // The level of [from, to): the median of its 20 ms levels, so that a moment the
    // sound server was starved on a busy machine does not count.
    static double levelDb(const std::vector<float> &x, size_t from, size_t to)
    {
        std::vector<double> levels;
        for (size_t at = from; at + kRate / 50 <= to; at += kRate / 50) {
            double sum = 0.0;
            for (size_t i = at; i < at + kRate / 50; ++i)
                sum += double(x[i]) * x[i];
            levels.push_back(10.0 * std::log10(sum / double(kRate / 50) + 1e-20));
        }
        std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
        return levels[levels.size() / 2];
    }

    std::shared_ptr<AudioHost> audio;
};

TEST_F(LoudnessSoundTest, ATrackTaggedSixDecibelsDownIsHeardSoWhenLevelling)
{
    constexpr double kSeconds = 2.0;
    const QStringList paths{flacTone(QStringLiteral("plain"), kSeconds),
                            flacTone(QStringLiteral("tagged"), kSeconds, QStringLiteral("-6.00 dB"))};
    SongList songs;
    for (int k = 0; k < 2; ++k) {
        songs.append(makeSong(k, qint64(kSeconds * 1000)));
        songs[k]->path = paths[k];
    }
    setLibrary(songs);
    makePlayer();
    for (const int mode : {1, 0}) {
        SCOPED_TRACE(mode == 1 ? "by track" : "off");
        player->setReplayGainMode(mode);
        while (!messages().isEmpty())
            DialogBridge::i()->closeTop();
        halvera::test::MonitorRecorder recorder;
        ASSERT_TRUE(recorder.started()) << "the monitor recording did not start";
        run(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
        ASSERT_TRUE(waitUntil([&] { return !messages().isEmpty(); }, 15s)) << "the end was not reported";
        EXPECT_EQ(player->playedPaths.mid(player->playedPaths.size() - 2), paths);
        pump(300ms);

        const std::vector<float> heard = recorder.samples();
        const auto [first, last] = halvera::test::toneSpan(heard);
        ASSERT_LT(first + size_t(2 * kSeconds * kRate) - kRate / 10, last) << "too little was heard";
        // The middle second of each track.
        const double plain = levelDb(heard, first + kRate / 2, first + 3 * kRate / 2);
        const double tagged = levelDb(heard, first + 5 * kRate / 2, first + 7 * kRate / 2);
        std::printf("%s: untagged %.2f dB, tagged %.2f dB\n", mode == 1 ? "by track" : "off", plain, tagged);
        EXPECT_NEAR(tagged - plain, mode == 1 ? -6.0 : 0.0, 0.25);
    }
}

TEST_F(LoudnessSoundTest, AVolumeChangeIsHeardAtTheSlidersGain)
{
    const QString path = flacTone(QStringLiteral("tone"), 3.0);
    SongPtr song = makeSong(0, 3000);
    song->path = path;
    setLibrary({song});
    makePlayer();
    halvera::test::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.started()) << "the monitor recording did not start";
    run(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
    ASSERT_TRUE(waitUntil([&] { return runTask(player->trackPosition()).value_or(0.0) >= 1.2; }, 10s));
    player->setVolume(0.5);
    ASSERT_TRUE(waitUntil([&] { return !messages().isEmpty(); }, 10s)) << "the end was not reported";
    pump(300ms);

    const std::vector<float> heard = recorder.samples();
    // Down to the quieter end: a tone at an eighth of its level.
    const auto [first, last] = halvera::test::toneSpan(heard, 0.01f);
    ASSERT_LT(first + 2 * kRate, last) << "too little was heard";
    const double before = levelDb(heard, first + kRate / 5, first + kRate);
    const double after = levelDb(heard, last - kRate, last - kRate / 5);
    const double expected = 20.0 * std::log10(PlayerProviderMacos::gainForVolume(0.5));
    std::printf("full volume %.2f dB, at half the slider %.2f dB (expected %.2f dB lower)\n", before, after,
                expected);
    EXPECT_NEAR(after - before, expected, 0.3);
}

} // namespace
