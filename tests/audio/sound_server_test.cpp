// End to end through the real sound server: the host plays a 440 Hz file through
// QAudioSink into the test server's null sink, the sink's monitor is recorded, and the
// recording is measured: pitch, a live pitch change (how soon it is heard, and that it
// neither drops out nor clicks) and the reported position against what was heard.

#include "platform/audio/audio_host.h"
#include "platform/audio/tone_analysis.h"
#include "test_audio.h"
#include "../support/sink_recording.h"
#include "utilities/async.h"
#include "utilities/frequency.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <tuple>

namespace {

using halvera::test::magnitudeAt;
using halvera::test::MonitorRecorder;
using halvera::test::toneSpan;
constexpr int kRate = halvera::test::kSinkRate;

class SoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_shared<AudioHost>();
        if (host->usesNullOutput())
            GTEST_SKIP() << "no sound server reachable (PULSE_SERVER unset or down): nothing to record";
        keepAlive = std::make_unique<SinkKeepAlive>();
        host->setMethodCallHandler([this](const QString &method, const QVariantMap &) -> QCoro::Task<QVariant> {
            if (method == HostMethod::songEnded)
                ++songEnded;
            co_return QVariant();
        });
        ASSERT_TRUE(dir.isValid());
    }
    QVariant call(const QString &method, const QVariantMap &arguments = {})
    {
        return QCoro::waitFor(host->invokeMethod(method, arguments));
    }
    void setPitch(double cents) { call(HostMethod::setPitch, {{QStringLiteral("pitch"), cents}}); }

    QTemporaryDir dir;
    std::unique_ptr<SinkKeepAlive> keepAlive;
    std::shared_ptr<AudioHost> host;
    int songEnded = 0;
};

} // namespace

TEST_F(SoundServer, ATrackIsHeardRetunedToTheChosenFrequency)
{
    const QString path = dir.filePath(QStringLiteral("a440.wav"));
    ASSERT_TRUE(writeToneWav(path, 44100, 2, 440.0, 2.5));
    for (const int index : {2, 5}) {
        SCOPED_TRACE(index);
        const double target = 440.0 * std::exp2(kFrequencyTable[size_t(index)].cents / 1200.0);
        setPitch(kFrequencyTable[size_t(index)].cents);
        // A sound server starved by a busy machine plays a stretch of silence into the
        // tone, which lengthens it and bends the measured pitch; such a run is tried
        // again, up to three times. Lost sound or a wrong pitch fails every run.
        double heardSeconds = 0.0, hz = 0.0;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            MonitorRecorder recorder;
            ASSERT_TRUE(recorder.started()) << "parec did not record";
            songEnded = 0;
            ASSERT_EQ(call(HostMethod::playWithLocalPath, {{QStringLiteral("path"), path}}), QVariant(true));
            ASSERT_TRUE(QTest::qWaitFor([this] { return songEnded > 0; }, 8000));
            QTest::qWait(300);
            const std::vector<float> heard = recorder.samples();
            const auto [first, last] = toneSpan(heard);
            ASSERT_LT(first, last) << "nothing was heard";
            heardSeconds = double(last - first) / kRate;
            hz = measureToneFrequency(heard, 1, kRate, first + kRate / 4, last - kRate / 4);
            std::printf("index %d, attempt %d: heard %.4f s at %.4f Hz (target %.4f Hz)\n", index, attempt,
                        heardSeconds, hz, target);
            if (heardSeconds <= 2.5 + 0.02)
                break;
        }
        // The whole track was heard, with nothing dropped.
        EXPECT_NEAR(heardSeconds, 2.5, 0.02);
        EXPECT_NEAR(centsBetween(hz, target), 0.0, 0.1) << "heard " << hz << " Hz, wanted " << target << " Hz";
    }
}

TEST_F(SoundServer, APitchChangeWhilePlayingIsHeardPromptlyWithoutABreak)
{
    const QString path = dir.filePath(QStringLiteral("a440_long.wav"));
    ASSERT_TRUE(writeToneWav(path, 44100, 2, 440.0, 3.0));
    const double from = 440.0, to = 440.0 * std::exp2(kFrequencyTable[8].cents / 1200.0);
    // A sound server starved by a busy machine plays a stretch of silence into the tone,
    // which lengthens what is heard; such a run is tried again, up to three times. A
    // break the player makes, a late change or a click fails every run.
    std::vector<float> heard;
    size_t first = 0, last = 0;
    double heardAtChange = 0.0;
    qint64 recordedAtChange = 0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        setPitch(0.0);
        songEnded = 0;
        MonitorRecorder recorder;
        ASSERT_TRUE(recorder.started()) << "parec did not record";
        ASSERT_EQ(call(HostMethod::playWithLocalPath, {{QStringLiteral("path"), path}}), QVariant(true));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                heardAtChange = call(HostMethod::trackPosition).toDouble();
                return heardAtChange >= 1.5;
            },
            6000));
        recordedAtChange = recorder.frames();
        setPitch(kFrequencyTable[8].cents);
        ASSERT_TRUE(QTest::qWaitFor([this] { return songEnded > 0; }, 8000));
        QTest::qWait(300);
        heard = recorder.samples();
        std::tie(first, last) = toneSpan(heard);
        ASSERT_LT(first, last);
        std::printf("attempt %d: heard %.4f s\n", attempt, double(last - first) / kRate);
        if (double(last - first) / kRate <= 3.0 + 0.02)
            break;
    }
    EXPECT_NEAR(double(last - first) / kRate, 3.0, 0.02);

    // The position reported at the change is where the recording was then.
    const double recordedSeconds = double(recordedAtChange - qint64(first)) / kRate;
    std::printf("position %.4f s, recording at %.4f s of the track\n", heardAtChange, recordedSeconds);
    EXPECT_NEAR(heardAtChange, recordedSeconds, 0.05);

    // When the new pitch takes over: 100 ms windows, the first whose new tone outweighs
    // the old one marks the change at its centre.
    const size_t window = kRate / 10;
    double changeAt = -1.0;
    for (size_t at = first + kRate / 2; at + window < last; at += kRate / 400) {
        if (magnitudeAt(heard, at, window, to) > magnitudeAt(heard, at, window, from)) {
            changeAt = double(at + window / 2 - first) / kRate;
            break;
        }
    }
    ASSERT_GT(changeAt, 0.0) << "the pitch never changed";
    std::printf("pitch change asked at %.4f s of the track, heard at %.4f s\n", heardAtChange, changeAt);
    EXPECT_GE(changeAt, heardAtChange - 0.05);
    EXPECT_LE(changeAt, heardAtChange + 0.1);

    // No break: the level never sags, and no sample jumps as a click would. The level is
    // checked up to 20 ms before the end: the tone stops dead at full level, and the
    // retuned stream fades over its last ten milliseconds or so.
    double peak = 0.0;
    for (size_t i = first; i <= last; ++i)
        peak = std::max(peak, double(std::abs(heard[i])));
    const size_t step = kRate / 200; // 5 ms
    for (size_t at = first + step; at + step + kRate / 50 < last; at += step) {
        double energy = 0.0;
        for (size_t i = at; i < at + step; ++i)
            energy += double(heard[i]) * heard[i];
        const double rms = std::sqrt(energy / double(step));
        ASSERT_GT(rms, 0.5 * peak / std::sqrt(2.0)) << "the level drops at " << double(at - first) / kRate << " s";
    }
    const double steepest = 2.0 * std::numbers::pi * from / kRate * peak; // a sine's largest step
    double jump = 0.0;
    size_t jumpAt = first;
    for (size_t i = first + 1; i <= last; ++i) {
        const double d = std::abs(heard[i] - heard[i - 1]);
        if (d > jump) {
            jump = d;
            jumpAt = i;
        }
    }
    EXPECT_LT(jump, 1.6 * steepest) << "a click: a step of " << jump << " at "
                                    << double(jumpAt - first) / kRate << " s of the track";
}

TEST_F(SoundServer, ANextTrackTakenBackAtTheLastMomentIsNeverHeard)
{
    const QString a = dir.filePath(QStringLiteral("a440.wav")), b = dir.filePath(QStringLiteral("b660.wav"));
    ASSERT_TRUE(writeToneWav(a, kRate, 2, 440.0, 2.0));
    ASSERT_TRUE(writeToneWav(b, kRate, 2, 660.0, 2.0));
    setPitch(0.0);
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.started()) << "parec did not record";
    ASSERT_EQ(call(HostMethod::playWithLocalPath, {{QStringLiteral("path"), a}}), QVariant(true));
    call(HostMethod::setNextSource, {{QStringLiteral("path"), b}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return call(HostMethod::trackPosition).toDouble() >= 0.5; }, 5000));
    // Hold 50 ms before the end with the next track's first frames written out but not
    // heard: play on from there for 25 ms without letting anything else run (the output
    // keeps 90 ms written ahead), then hold. Tried again should the machine stall so
    // long in between that the end is heard.
    call(HostMethod::pause);
    double held = 2.0;
    for (int attempt = 0; attempt < 3 && held >= 2.0; ++attempt) {
        call(HostMethod::seek, {{QStringLiteral("seconds"), 1.95}});
        halvera::spawn(host->invokeMethod(HostMethod::resume));
        QThread::msleep(25);
        halvera::spawn(host->invokeMethod(HostMethod::pause));
        held = call(HostMethod::trackPosition).toDouble();
    }
    ASSERT_LT(held, 2.0) << "the end was heard before the next track could be taken back";
    call(HostMethod::setNextSource, {{QStringLiteral("path"), QString()}});
    call(HostMethod::resume);
    ASSERT_TRUE(QTest::qWaitFor([this] { return songEnded > 0; }, 5000));
    QTest::qWait(600);
    EXPECT_EQ(songEnded, 1);
    EXPECT_NEAR(call(HostMethod::trackPosition).toDouble(), 2.0, 0.01);

    // No 100 ms stretch of the recording has the second track's tone in it (the stream
    // replaced in a hurry may click, which is spread thin over every frequency).
    const std::vector<float> heard = recorder.samples();
    const auto [first, last] = toneSpan(heard);
    ASSERT_LT(first, last) << "nothing was heard";
    const size_t window = kRate / 10;
    double strongest660 = 0.0, strongest440 = 0.0;
    for (size_t at = 0; at + window < heard.size(); at += window / 2) {
        strongest660 = std::max(strongest660, magnitudeAt(heard, at, window, 660.0));
        strongest440 = std::max(strongest440, magnitudeAt(heard, at, window, 440.0));
    }
    std::printf("strongest 100 ms at 440 Hz: %.2f, at 660 Hz: %.2f\n", strongest440, strongest660);
    EXPECT_LT(strongest660, 0.1 * strongest440);
}

namespace {

// A 16-bit WAV of `channels` equal channels: a 440 Hz sine at half scale, with a faint
// 7 kHz sine above it so that the track has high frequencies of its own to compare with.
bool writeTrebleToneWav(const QString &path, int channels, double seconds, double phase = 0.0)
{
    const qint64 frames = qint64(std::llround(seconds * kRate));
    QByteArray out;
    auto le32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto le16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    const quint32 dataBytes = quint32(frames * channels * 2);
    out.append("RIFF", 4); le32(36 + dataBytes); out.append("WAVEfmt ", 8); le32(16); le16(1);
    le16(quint16(channels)); le32(quint32(kRate)); le32(quint32(kRate * channels * 2));
    le16(quint16(channels * 2)); le16(16); out.append("data", 4); le32(dataBytes);
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double v = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t + phase)
            + 0.005 * std::sin(2.0 * std::numbers::pi * 7000.0 * t);
        for (int c = 0; c < channels; ++c)
            le16(quint16(qint16(std::lrint(v * 32767.0))));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

// The recording through a 4th-order Butterworth high-pass at 5 kHz.
std::vector<double> aboveFiveKilohertz(const std::vector<float> &x)
{
    std::vector<double> y(x.begin(), x.end());
    // Two cascaded biquads (Q of a 4th-order Butterworth).
    for (const double q : {0.54119610, 1.30656296}) {
        const double w = 2.0 * std::numbers::pi * 5000.0 / kRate;
        const double alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0;
        const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double &v : y) {
            const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = v; y2 = y1; y1 = out;
            v = out;
        }
    }
    return y;
}

double rmsOf(const std::vector<float> &x, size_t from, size_t to)
{
    double energy = 0.0;
    for (size_t i = from; i < to; ++i)
        energy += double(x[i]) * x[i];
    return std::sqrt(energy / double(to - from));
}

} // namespace

// Every place where the sound starts or stops (play, pause, resume, two seeks, a change
// of track, a change of volume, stop) adds no more above 5 kHz than the track's own
// treble: measured in 4 ms windows of the recording, none may hold more than twice the
// typical window at full level. A cut at full level splashes ten to fifty times that.
// A machine so busy that the output runs dry for a moment makes a break of its own
// somewhere in the recording, so the run is tried up to three times: an edge without
// its ramp fails every one.
TEST_F(SoundServer, NoEdgeClicks)
{
    const QString a = dir.filePath(QStringLiteral("a.wav")), b = dir.filePath(QStringLiteral("b.wav"));
    ASSERT_TRUE(writeTrebleToneWav(a, 2, 4.0));
    ASSERT_TRUE(writeTrebleToneWav(b, 2, 4.0, 2.0)); // another phase: no accidental continuity
    setPitch(kFrequencyTable[2].cents);
    const auto seek = [this](double seconds) { call(HostMethod::seek, {{QStringLiteral("seconds"), seconds}}); };
    const auto volume = [this](double v) { call(HostMethod::setVolume, {{QStringLiteral("volume"), v}}); };

    double ratio = 0.0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        volume(1.0);
        MonitorRecorder recorder;
        ASSERT_TRUE(recorder.started()) << "parec did not record";
        ASSERT_EQ(call(HostMethod::playWithLocalPath, {{QStringLiteral("path"), a}}), QVariant(true));
        QTest::qWait(400);
        EXPECT_EQ(call(HostMethod::pause), QVariant(true));
        QTest::qWait(300);
        call(HostMethod::resume);
        QTest::qWait(400);
        seek(0.3);
        QTest::qWait(400);
        seek(2.5);
        QTest::qWait(400);
        ASSERT_EQ(call(HostMethod::playWithLocalPath, {{QStringLiteral("path"), b}}), QVariant(true));
        QTest::qWait(500);
        const qint64 beforeVolume = recorder.frames();
        volume(0.5);
        QTest::qWait(500);
        const qint64 afterVolume = recorder.frames();
        EXPECT_EQ(call(HostMethod::stop), QVariant(true));
        QTest::qWait(300);

        const std::vector<float> heard = recorder.samples();
        const auto [first, last] = toneSpan(heard);
        ASSERT_LT(first + kRate, last) << "too little was heard";
        const std::vector<double> treble = aboveFiveKilohertz(heard);
        const size_t window = kRate / 250;
        std::vector<double> full, all;
        for (size_t at = 0; at + window <= heard.size(); at += window / 2) {
            double e = 0.0, level = 0.0;
            for (size_t i = at; i < at + window; ++i) {
                e += treble[i] * treble[i];
                level = std::max(level, double(std::abs(heard[i])));
            }
            all.push_back(e);
            if (level > 0.4)
                full.push_back(e);
        }
        ASSERT_GT(full.size(), 100u);
        std::nth_element(full.begin(), full.begin() + full.size() / 2, full.end());
        const double typical = full[full.size() / 2];
        const auto worst = std::max_element(all.begin(), all.end());
        ratio = *worst / typical;
        std::printf("attempt %d: treble per 4 ms: typical %.3g, largest %.3g (x%.2f) at %.3f s\n", attempt,
                    typical, *worst, ratio, double(size_t(worst - all.begin()) * window / 2) / kRate);

        // The volume change is heard: half the level, settled within a tenth of a second.
        const double before = rmsOf(heard, size_t(beforeVolume) - kRate / 5, size_t(beforeVolume));
        const double after = rmsOf(heard, size_t(afterVolume) - kRate / 5, size_t(afterVolume));
        std::printf("level before the volume change %.4f, after %.4f\n", before, after);
        EXPECT_NEAR(after / before, 0.5, 0.03);
        if (ratio <= 2.0)
            break;
    }
    EXPECT_LE(ratio, 2.0) << "an edge clicks";
}

// A mono file, its stereo copy and a six-channel (5.1) copy, each a -6 dBFS tone on
// every channel, are heard at the same level and none clips: the peak stays at half
// scale and the 3rd harmonic that clipping makes stays out of hearing.
TEST_F(SoundServer, EveryChannelLayoutIsHeardAtItsLevelWithoutClipping)
{
    setPitch(0.0);
    for (const int channels : {1, 2, 6}) {
        SCOPED_TRACE(channels);
        const QString path = dir.filePath(QStringLiteral("tone%1.wav").arg(channels));
        ASSERT_TRUE(writeToneWav(path, kRate, channels, 440.0, 1.5));
        MonitorRecorder recorder;
        ASSERT_TRUE(recorder.started()) << "parec did not record";
        songEnded = 0;
        ASSERT_EQ(call(HostMethod::playWithLocalPath, {{QStringLiteral("path"), path}}), QVariant(true));
        ASSERT_TRUE(QTest::qWaitFor([this] { return songEnded > 0; }, 8000));
        QTest::qWait(200);
        const std::vector<float> heard = recorder.samples();
        const auto [first, last] = toneSpan(heard);
        ASSERT_LT(first + kRate, last) << "too little was heard";
        const size_t from = first + kRate / 5, to = last - kRate / 5;
        double peak = 0.0;
        for (size_t i = from; i < to; ++i)
            peak = std::max(peak, double(std::abs(heard[i])));
        const double rms = rmsOf(heard, from, to);
        const double harmonic = magnitudeAt(heard, from, kRate / 2, 1320.0) / magnitudeAt(heard, from, kRate / 2, 440.0);
        std::printf("%d channels: peak %.4f, rms %.4f, 3rd harmonic %.1f dB\n", channels, peak, rms,
                    20.0 * std::log10(harmonic));
        EXPECT_NEAR(peak, 0.5, 0.02);
        EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02);
        EXPECT_LT(20.0 * std::log10(harmonic), -60.0);
    }
}
