// The host as the player meets it: real files, real threads, and a real output (the
// sound server, or the silent clock when the run has no sound device).
//
// The same tests run twice: against the test sound server, and with no sound server
// at all (HALVERA_EXPECT_NULL_OUTPUT=1), where the silent clock must keep every
// behaviour.

#include "platform/audio/audio_host.h"
#include "platform/audio/playback_engine.h"
#include "test_audio.h"
#include "utilities/async.h"
#include "utilities/frequency.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <memory>
#include <optional>

namespace {

// The context switches so far of this process's threads of that name (each time a
// thread slept and was woken, or was made to give way).
long long threadSwitches(const QString &name)
{
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name)
            continue;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

bool expectNullOutput()
{
    return qEnvironmentVariableIntValue("HALVERA_EXPECT_NULL_OUTPUT") == 1;
}

// How far the heard position may drift from the wall clock. The silent clock is exact.
// A sound server on a loaded machine starts streams late and plays behind the wall
// clock, and the heard position rightly follows it; there the recording test checks
// the position against what was actually played.
double slack()
{
    return expectNullOutput() ? 0.05 : 2.0;
}
int slackMs()
{
    return int(slack() * 1000);
}

class AudioHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_shared<AudioHost>();
        if (expectNullOutput()) {
            ASSERT_TRUE(host->usesNullOutput()) << "a sound device was found although none should be reachable";
        } else if (host->usesNullOutput()) {
            GTEST_SKIP() << "no sound server reachable (PULSE_SERVER unset or down); the null-output run covers "
                            "these behaviours";
        } else {
            keepAlive = std::make_unique<SinkKeepAlive>();
        }
        host->setMethodCallHandler([this](const QString &method, const QVariantMap &) -> QCoro::Task<QVariant> {
            if (method == HostMethod::songEnded) {
                ++songEnded;
                endedAt = clock.elapsed();
            }
            co_return QVariant();
        });
        clock.start();
        ASSERT_TRUE(dir.isValid());
    }

    // Calls the host and waits for its answer; a failed call throws here.
    QVariant call(const QString &method, const QVariantMap &arguments = {})
    {
        std::exception_ptr failure;
        auto guarded = [&]() -> QCoro::Task<QVariant> {
            try {
                co_return co_await host->invokeMethod(method, arguments);
            } catch (...) {
                failure = std::current_exception();
            }
            co_return QVariant();
        };
        const QVariant answer = QCoro::waitFor(guarded());
        if (failure)
            std::rethrow_exception(failure);
        return answer;
    }
    QVariant play(const QString &path) { return call(HostMethod::playWithLocalPath, {{QStringLiteral("path"), path}}); }
    double position()
    {
        const QVariant p = call(HostMethod::trackPosition);
        EXPECT_TRUE(p.isValid());
        return p.toDouble();
    }
    QString tone(double seconds, double hz = 440.0)
    {
        const QString path = dir.filePath(QStringLiteral("tone_%1_%2.wav").arg(seconds).arg(hz));
        if (!QFile::exists(path)) {
            EXPECT_TRUE(writeToneWav(path, 44100, 2, hz, seconds));
        }
        return path;
    }
    static void wait(int ms) { QTest::qWait(ms); }
    bool waitForEnd(int ms) { return QTest::qWaitFor([this] { return songEnded > 0; }, ms); }

    QTemporaryDir dir;
    std::unique_ptr<SinkKeepAlive> keepAlive;
    std::shared_ptr<AudioHost> host;
    int songEnded = 0;
    qint64 endedAt = -1;
    QElapsedTimer clock;
};

} // namespace

TEST_F(AudioHostTest, PlaysATrackToItsEndAndReportsItOnceAfterTheLastSampleIsHeard)
{
    call(HostMethod::setPitch, {{QStringLiteral("pitch"), kFrequencyTable[2].cents}});
    const QString path = tone(1.0);
    const qint64 start = clock.elapsed();
    EXPECT_EQ(play(path), QVariant(true));
    wait(500);
    const double midway = position();
    EXPECT_GT(midway, std::max(0.0, 0.35 - slack()));
    EXPECT_LT(midway, 0.6);
    ASSERT_TRUE(waitForEnd(3000 + slackMs()));
    // The end comes after the whole second has been played, not when decoding finished.
    EXPECT_GE(endedAt - start, 1000);
    EXPECT_LT(endedAt - start, 1400 + slackMs());
    EXPECT_NEAR(position(), 1.0, 0.03);
    wait(400);
    EXPECT_EQ(songEnded, 1);
}

TEST_F(AudioHostTest, PositionFollowsPlaybackAndSeeks)
{
    const QString path = tone(6.0);
    EXPECT_EQ(play(path), QVariant(true));
    wait(300);
    QElapsedTimer span;
    span.start();
    const double p1 = position();
    wait(700);
    const double p2 = position();
    const double elapsed = span.elapsed() / 1000.0;
    EXPECT_NEAR(p2 - p1, elapsed, slack());

    // A seek moves the heard position at once and playing goes on from there, once what
    // the output still held of the old place has faded out.
    EXPECT_EQ(call(HostMethod::seek, {{QStringLiteral("seconds"), 4}}), QVariant(true));
    EXPECT_NEAR(position(), 4.0, 0.05);
    span.restart();
    wait(500);
    const double queued = (OutputWorker::kOutputBufferMs + OutputWorker::kRampMs) / 1000.0;
    EXPECT_NEAR(position(), 4.0 + span.elapsed() / 1000.0 - queued, 0.05 + slack());

    // Out of range: clamped to the track.
    EXPECT_EQ(call(HostMethod::seek, {{QStringLiteral("seconds"), -3}}), QVariant(true));
    EXPECT_NEAR(position(), 0.0, 0.05);
    EXPECT_EQ(call(HostMethod::seek, {{QStringLiteral("seconds"), 600}}), QVariant(true));
    ASSERT_TRUE(waitForEnd(2000 + slackMs())); // seeking to the end ends the track
    EXPECT_NEAR(position(), 6.0, 0.05);
    EXPECT_EQ(songEnded, 1);
}

TEST_F(AudioHostTest, PauseHoldsThePositionAndNoEndIsReportedWhilePaused)
{
    EXPECT_EQ(play(tone(1.0)), QVariant(true));
    wait(600);
    call(HostMethod::pause);
    wait(100);
    const double held = position();
    EXPECT_GT(held, std::max(0.0, 0.5 - slack()));
    wait(1200);
    EXPECT_EQ(songEnded, 0);
    EXPECT_NEAR(position(), held, 0.005);
    EXPECT_EQ(call(HostMethod::resume), QVariant(true));
    ASSERT_TRUE(waitForEnd(2500 + slackMs()));
    EXPECT_EQ(songEnded, 1);

    // Play after the end starts the track again from its beginning.
    songEnded = 0;
    EXPECT_EQ(call(HostMethod::resume), QVariant(true));
    wait(300);
    const double again = position();
    EXPECT_GT(again, std::max(0.0, 0.25 - slack()));
    EXPECT_LT(again, 0.5);
}

TEST_F(AudioHostTest, StopAndANewTrackSilenceTheEndOfTheOldOne)
{
    EXPECT_EQ(play(tone(1.0)), QVariant(true));
    wait(800);
    EXPECT_EQ(call(HostMethod::stop), QVariant(true));
    wait(800);
    EXPECT_EQ(songEnded, 0);
    EXPECT_FALSE(call(HostMethod::trackPosition).isValid());
    EXPECT_EQ(call(HostMethod::seek, {{QStringLiteral("seconds"), 0}}), QVariant(QStringLiteral("not_playing")));

    // A track replaced near its end reports nothing; the new one reports its own end.
    EXPECT_EQ(play(tone(1.0)), QVariant(true));
    wait(850);
    const qint64 second = clock.elapsed();
    EXPECT_EQ(play(tone(1.0, 660.0)), QVariant(true));
    ASSERT_TRUE(waitForEnd(3000 + slackMs()));
    EXPECT_GE(endedAt - second, 1000);
    wait(300);
    EXPECT_EQ(songEnded, 1);
}

TEST_F(AudioHostTest, ANamedNextTrackRunsOnFromTheEndAndItsStartConfirmsIt)
{
    const QString first = tone(1.5), second = tone(1.5, 660.0);
    const auto next = [&](const QString &path) {
        EXPECT_EQ(call(HostMethod::setNextSource, {{QStringLiteral("path"), path}}), QVariant(true));
    };
    const qint64 start = clock.elapsed();
    EXPECT_EQ(play(first), QVariant(true));
    next(second);
    ASSERT_TRUE(waitForEnd(3000 + slackMs()));
    // The end is reported once the first track has been heard whole; the position is
    // the next track's from then on.
    EXPECT_GE(endedAt - start, 1500);
    EXPECT_LT(position(), 0.2);
    wait(400);
    const double before = position();
    EXPECT_GT(before, std::max(0.0, 0.35 - slack()));
    // Starting the track that runs on confirms it: it goes on where it is.
    EXPECT_EQ(play(second), QVariant(true));
    EXPECT_GE(position(), before);
    ASSERT_TRUE(QTest::qWaitFor([this] { return songEnded == 2; }, 3000 + slackMs()));
    EXPECT_GE(endedAt - start, 3000);
    EXPECT_LT(endedAt - start, 3400 + slackMs());
    EXPECT_NEAR(position(), 1.5, 0.03);
    wait(300);
    EXPECT_EQ(songEnded, 2);

    // Taken back, or a file that cannot play: the track ends and nothing follows.
    for (const QString &path : {QString(), audioFixture(QStringLiteral("not_audio.flac"))}) {
        SCOPED_TRACE(path.toStdString());
        songEnded = 0;
        EXPECT_EQ(play(first), QVariant(true));
        next(second);
        wait(200);
        next(path);
        ASSERT_TRUE(waitForEnd(3000 + slackMs()));
        wait(500);
        EXPECT_EQ(songEnded, 1);
        EXPECT_NEAR(position(), 1.5, 0.03);
    }

    // Taken back with its first frames written out but not heard: held 50 ms before the
    // end after playing on for 25 ms with nothing else running (the output keeps 90 ms
    // written ahead); tried again should the machine stall so long that the end is heard.
    songEnded = 0;
    EXPECT_EQ(call(HostMethod::setSource, {{QStringLiteral("path"), first}}), QVariant(true));
    next(second);
    double held = 1.5;
    for (int attempt = 0; attempt < 3 && held >= 1.5; ++attempt) {
        call(HostMethod::seek, {{QStringLiteral("seconds"), 1.45}});
        halvera::spawn(host->invokeMethod(HostMethod::resume));
        QThread::msleep(25);
        halvera::spawn(host->invokeMethod(HostMethod::pause));
        held = position();
    }
    ASSERT_LT(held, 1.5) << "the end was heard before the next track could be taken back";
    next(QString());
    EXPECT_EQ(call(HostMethod::resume), QVariant(true));
    ASSERT_TRUE(waitForEnd(2000 + slackMs()));
    wait(500);
    EXPECT_EQ(songEnded, 1);
    EXPECT_NEAR(position(), 1.5, 0.01);
}

TEST_F(AudioHostTest, SetSourceLoadsWithoutPlaying)
{
    EXPECT_EQ(call(HostMethod::setSource, {{QStringLiteral("path"), tone(2.0)}}), QVariant(true));
    wait(400);
    EXPECT_NEAR(position(), 0.0, 0.001);
    EXPECT_EQ(call(HostMethod::seek, {{QStringLiteral("seconds"), 1}}), QVariant(true));
    EXPECT_NEAR(position(), 1.0, 0.001);
    EXPECT_EQ(call(HostMethod::resume), QVariant(true));
    wait(400);
    EXPECT_GT(position(), std::max(1.0, 1.4 - slack()));
    ASSERT_TRUE(waitForEnd(2500 + slackMs()));
}

// Paused or stopped, once the output has let its stream go, the decoder and output
// threads sleep until they are needed (they used to wake a hundred times a second each);
// whatever comes next wakes them.
TEST_F(AudioHostTest, TheAudioThreadsSleepWhilePausedOrStoppedAndWakeForWhatComesNext)
{
    const QStringList threads{QStringLiteral("audio decoder"), QStringLiteral("audio output")};
    auto expectAsleep = [&](const char *state) {
        // Past the few seconds the output keeps its stream running with silence.
        wait(OutputWorker::kKeepRunningMs + 700);
        for (const QString &thread : threads) {
            const long long before = threadSwitches(thread);
            wait(1000);
            EXPECT_LE(threadSwitches(thread) - before, 2) << qPrintable(thread) << " woke while " << state;
        }
    };

    EXPECT_EQ(play(tone(20.0)), QVariant(true));
    wait(500);
    EXPECT_EQ(call(HostMethod::pause), QVariant(true));
    const double held = position();
    expectAsleep("paused");
    EXPECT_NEAR(position(), held, 0.005);
    // A pause asked again, a seek and a resume are all carried out.
    EXPECT_EQ(call(HostMethod::pause), QVariant(true));
    EXPECT_EQ(call(HostMethod::seek, {{QStringLiteral("seconds"), 5}}), QVariant(true));
    EXPECT_EQ(call(HostMethod::resume), QVariant(true));
    wait(600);
    EXPECT_GT(position(), std::max(5.0, 5.5 - slack()));

    EXPECT_EQ(call(HostMethod::stop), QVariant(true));
    expectAsleep("stopped");
    // A track loaded without playing, then played, with its end reported.
    EXPECT_EQ(call(HostMethod::setSource, {{QStringLiteral("path"), tone(1.0)}}), QVariant(true));
    EXPECT_EQ(call(HostMethod::resume), QVariant(true));
    ASSERT_TRUE(waitForEnd(2500 + slackMs()));
    EXPECT_EQ(songEnded, 1);
    expectAsleep("after the end");
}

TEST_F(AudioHostTest, UnplayableFilesAnswerErrorAndDamagedOnesEndCleanly)
{
    for (const char *name : {"not_audio.flac", "empty.ogg", "vanished.mp3"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(play(audioFixture(QString::fromLatin1(name))), QVariant(QStringLiteral("error")));
        EXPECT_EQ(call(HostMethod::seek, {{QStringLiteral("seconds"), 1}}), QVariant(QStringLiteral("not_playing")));
        EXPECT_EQ(call(HostMethod::setSource, {{QStringLiteral("path"), audioFixture(QString::fromLatin1(name))}}),
                  QVariant(QStringLiteral("error")));
    }
    // Cut off at 40% of three seconds: plays what is there, then ends as usual.
    const qint64 start = clock.elapsed();
    EXPECT_EQ(play(audioFixture(QStringLiteral("truncated.mp3"))), QVariant(true));
    ASSERT_TRUE(waitForEnd(4000 + slackMs()));
    EXPECT_GT(endedAt - start, 1000);
    if (expectNullOutput()) {
        EXPECT_LT(endedAt - start, 1700);
    }
}

TEST_F(AudioHostTest, AFileThatShrinksOrVanishesWhilePlayingEndsTheTrack)
{
    const QString path = dir.filePath(QStringLiteral("going.wav"));
    ASSERT_TRUE(writeToneWav(path, 44100, 2, 440.0, 30.0));
    EXPECT_EQ(play(path), QVariant(true));
    wait(300);
    // Cut the file to ten seconds under the player, as a failing disk or a sync tool
    // might, and remove it; then jump past what is still read ahead.
    ASSERT_TRUE(QFile::resize(path, 44 + 44100 * 4 * 10));
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(call(HostMethod::seek, {{QStringLiteral("seconds"), 9}}), QVariant(true));
    ASSERT_TRUE(waitForEnd(3000 + slackMs()));
    EXPECT_LT(position(), 10.05);
    // Past the end of what is left (the headers still say thirty seconds).
    songEnded = 0;
    EXPECT_EQ(call(HostMethod::seek, {{QStringLiteral("seconds"), 20}}), QVariant(true));
    EXPECT_EQ(call(HostMethod::resume), QVariant(true));
    ASSERT_TRUE(waitForEnd(3000 + slackMs()));
}

TEST_F(AudioHostTest, DurationsCatalogueAndBadCalls)
{
    for (const char *name : {"tone.ogg", "tone.oga", "tone.ogx", "tone.aac", "tone.m4a", "tone.mp3", "tone.wma",
                             "tone.wav", "tone.aiff", "tone.flac", "tone.opus"}) {
        const QVariant seconds = call(HostMethod::audioDuration, {{QStringLiteral("path"), audioFixture(QString::fromLatin1(name))}});
        EXPECT_NEAR(seconds.toDouble(), 1.0, 0.06) << name;
    }
    EXPECT_FALSE(call(HostMethod::audioDuration, {{QStringLiteral("path"), audioFixture(QStringLiteral("not_audio.flac"))}}).isValid());
    EXPECT_EQ(call(HostMethod::requestMusicAuthorization), QVariant(false));
    EXPECT_FALSE(call(HostMethod::fetchAlbumArtwork, {{QStringLiteral("albumName"), QStringLiteral("A")},
                                                     {QStringLiteral("artistName"), QStringLiteral("B")}})
                     .isValid());
    EXPECT_FALSE(call(HostMethod::fetchArtistImages, {{QStringLiteral("artistName"), QStringLiteral("B")}}).isValid());
    EXPECT_THROW(call(QStringLiteral("launchRocket")), NativeChannelError);
    const QVariantMap wordPitch{{QStringLiteral("pitch"), QStringLiteral("high")}};
    EXPECT_THROW(call(HostMethod::setPitch, wordPitch), NativeChannelError);
    EXPECT_THROW(call(HostMethod::playWithLocalPath), NativeChannelError);
    EXPECT_THROW(call(HostMethod::setNextSource), NativeChannelError);
}
