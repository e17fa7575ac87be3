// The recording-pitch estimator on real files of synthetic music whose tuning is known:
// accuracy modulo one semitone, no answer where there is nothing tonal, and input that
// is broken, odd or huge.

#include "platform/audio/recording_pitch.h"
#include "audio_file_writer.h"
#include "synthetic_music.h"
#include "test_audio.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// The default rate for the synthetic music and for write(). Tests of other rates pass their own to
// both, as the two must agree for the pitch to be right.
constexpr int kRate = 22050;
constexpr double kSeconds = 20.0;

// The deviation of an A4 from the 440 Hz grid, folded into [-50, 50).
double foldedCents(double a4Hz)
{
    // 415 Hz is -101.27 cents from 440 Hz and 466 Hz is +99.39.
    const double cents = 1200.0 * std::log2(a4Hz / 440.0);
    // Subtracts the nearest whole number of semitones: -101.27 becomes -1.27 and 99.39 becomes
    // -0.61. Exactly +50 rounds up and becomes -50, which keeps the range half open.
    return cents - 100.0 * std::floor(cents / 100.0 + 0.5);
}

// The distance between two deviations on the circle of one semitone.
double centsApart(double a, double b)
{
    const double d = a - b;
    // Deviations of 49 and -49 differ by 98 but are only 2 cents apart, because the circle closes
    // at 50. A plain difference would fail good estimates near that edge.
    return std::abs(d - 100.0 * std::floor(d / 100.0 + 0.5));
}

using Material = std::function<std::vector<float>(double a4Hz)>;

const Material kChords = [](double a4) { return synth::chords(kRate, a4, kSeconds); };
const Material kPlucked = [](double a4) { return synth::pluckedLine(kRate, a4, kSeconds); };
const Material kVibrato = [](double a4) { return synth::vibratoVoice(kRate, a4, kSeconds); };
Material withDrums(Material music)
{
    // The music is captured by value, so the returned function owns its copy and stays usable
    // after the argument is gone.
    return [music](double a4) { return synth::withDrumsAndNoise(music(a4), kRate); };
}

// Gives each test its own temporary directory, which is removed together with the fixture.
class RecordingPitchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Returns the path even when writing fails, since ASSERT macros cannot be used in a function
    // that returns a value. The failure is recorded and the caller's check on decoding then stops
    // the test. Callers in loops pass the same name each time and rely on the new file replacing
    // the old one.
    QString write(const QString &name, const std::vector<float> &samples, int rate = kRate)
    {
        const QString path = m_dir.filePath(name);
        QString error;
        EXPECT_TRUE(writeAudioFile(path, samples, rate, 1, &error)) << error.toStdString();
        return path;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(RecordingPitchTest, FindsTheTuningOfTonalMusicWithinACentModuloASemitone)
{
    struct Case {
        const char *name;
        Material material;
        double a4Hz;
    };
    // 415 and 466 Hz lie about a semitone either side of 440 Hz, so their expected answers are
    // near 0. The others, such as 432 Hz at about -31.8 cents, need a clear deviation to be found.
    const Case cases[] = {
        {"chords", kChords, 415.0},
        {"chords", kChords, 443.0},
        {"chords", kChords, 466.0},
        {"plucked", kPlucked, 432.0},
        {"plucked", kPlucked, 440.0},
        {"plucked", kPlucked, 446.0},
        {"vibrato", kVibrato, 415.0},
        {"vibrato", kVibrato, 440.0},
        {"vibrato", kVibrato, 466.0},
        {"chords, drums, noise", withDrums(kChords), 432.0},
        {"plucked, drums, noise", withDrums(kPlucked), 466.0},
        {"vibrato, drums, noise", withDrums(kVibrato), 443.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.a4Hz));
        const RecordingPitchOfFile result = estimateRecordingPitchOfFile(write(QStringLiteral("music.flac"), c.material(c.a4Hz)));
        ASSERT_TRUE(result.decoded) << result.error.toStdString();
        ASSERT_TRUE(result.pitch.has_value());
        EXPECT_LT(centsApart(result.pitch->cents, foldedCents(c.a4Hz)), 1.0) << result.pitch->cents;
        EXPECT_GE(result.pitch->cents, -50.0);
        EXPECT_LT(result.pitch->cents, 50.0);
        // The reported A4 follows from the folded deviation, not from the tuning the music was
        // made with: for music at 466 Hz it is about 439.85 Hz.
        EXPECT_NEAR(result.pitch->a4Hz, 440.0 * std::pow(2.0, result.pitch->cents / 1200.0), 1e-9);
        EXPECT_GT(result.pitch->confidence, 0.5);
        EXPECT_LE(result.pitch->confidence, 1.0);
    }
}

TEST_F(RecordingPitchTest, GivesNoAnswerWhereNothingIsTonal)
{
    struct Case {
        const char *name;
        std::vector<float> samples;
    };
    const Case cases[] = {
        {"silence", std::vector<float>(size_t(kSeconds * kRate), 0.0f)},
        {"white noise", synth::whiteNoise(kRate, kSeconds, 0.2)},
        {"drums", synth::drums(kRate, kSeconds)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingPitchOfFile result = estimateRecordingPitchOfFile(write(QStringLiteral("x.flac"), c.samples));
        ASSERT_TRUE(result.decoded) << result.error.toStdString();
        // The streamed values are evaluated only when the expectation fails, which is when the
        // pitch exists, so reading through it here is valid.
        EXPECT_FALSE(result.pitch.has_value()) << result.pitch->cents << " " << result.pitch->confidence;
        // The same from the samples themselves, and from nothing at all.
        EXPECT_FALSE(estimateRecordingPitch(c.samples, kRate).has_value());
    }
    // A null pointer with a length of 0 is accepted as input and gives no answer.
    EXPECT_FALSE(estimateRecordingPitch(nullptr, 0, kRate).has_value());
    // Samples that are not numbers (a damaged float file) give no evidence and spoil
    // none of the rest.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(estimateRecordingPitch(std::vector<float>(size_t(5 * kRate), nan), kRate).has_value());
    std::vector<float> spoilt = synth::chords(kRate, 443.0, kSeconds);
    // Spoils the sixth of the 20 seconds. If a NaN got into a running sum it would spread to the
    // whole result, so the accuracy check below shows that it is kept out.
    std::fill(spoilt.begin() + 5 * kRate, spoilt.begin() + 6 * kRate, nan);
    const std::optional<RecordingPitch> fromSpoilt = estimateRecordingPitch(spoilt, kRate);
    ASSERT_TRUE(fromSpoilt.has_value());
    EXPECT_LT(centsApart(fromSpoilt->cents, foldedCents(443.0)), 1.0) << fromSpoilt->cents;
    // 100 samples are about 4.5 ms, far too short to hold a pitch, and the constant level has no
    // tone in it either.
    EXPECT_FALSE(estimateRecordingPitch(std::vector<float>(100, 0.5f), kRate).has_value());
}

TEST_F(RecordingPitchTest, FilesThatCannotBeDecodedAreReportedAsSuch)
{
    QFile text(m_dir.filePath(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are not the notes you are looking for\n");
    text.close();
    QFile empty(m_dir.filePath(QStringLiteral("empty.flac")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // Four ways to fail: text under an audio name, a file of no bytes, a path that does not exist
    // and a directory.
    for (const QString &path : {text.fileName(), empty.fileName(), m_dir.filePath(QStringLiteral("missing.ogg")),
                                m_dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        const RecordingPitchOfFile result = estimateRecordingPitchOfFile(path);
        // A false flag means that the file could not be read as audio. It is kept apart from a
        // file that decodes but has no pitch, as silence does above.
        EXPECT_FALSE(result.decoded);
        EXPECT_FALSE(result.pitch.has_value());
        EXPECT_TRUE(result.error.contains(path)) << result.error.toStdString();
    }
}

TEST_F(RecordingPitchTest, OddFormatsAndTinyFilesGetAnAnswerOrNone)
{
    // A mono 8 kHz file and a 192 kHz 24-bit one of the same chords, at 443 Hz.
    const QString low = write(QStringLiteral("low.wav"), synth::chords(8000, 443.0, kSeconds), 8000);
    const QString source = write(QStringLiteral("source.flac"), synth::chords(48000, 443.0, kSeconds), 48000);
    const QString high = m_dir.filePath(QStringLiteral("high.flac"));
    QProcess ffmpeg;
    // Resamples the 48 kHz source to 192 kHz and copies it to two channels. FLAC takes its 24-bit
    // samples in the s32 format.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), source,
                                            QStringLiteral("-ar"), QStringLiteral("192000"), QStringLiteral("-ac"),
                                            QStringLiteral("2"), QStringLiteral("-sample_fmt"), QStringLiteral("s32"),
                                            QStringLiteral("-c:a"), QStringLiteral("flac"), high});
    // Also false when ffmpeg could not be started, so the exit code is only looked at after a real
    // run.
    ASSERT_TRUE(ffmpeg.waitForFinished(120000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    for (const QString &path : {low, high}) {
        SCOPED_TRACE(path.toStdString());
        const RecordingPitchOfFile result = estimateRecordingPitchOfFile(path);
        ASSERT_TRUE(result.decoded) << result.error.toStdString();
        ASSERT_TRUE(result.pitch.has_value());
        EXPECT_LT(centsApart(result.pitch->cents, foldedCents(443.0)), 1.0) << result.pitch->cents;
    }

    // One click in a second of silence: decoded, and nothing to go on.
    std::vector<float> click(size_t(kRate), 0.0f);
    click[size_t(kRate / 2)] = 0.9f;
    const RecordingPitchOfFile clicked = estimateRecordingPitchOfFile(write(QStringLiteral("click.wav"), click));
    ASSERT_TRUE(clicked.decoded) << clicked.error.toStdString();
    EXPECT_FALSE(clicked.pitch.has_value());
}

namespace {
// Bytes this process has read from files so far (the kernel's own count).
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The rchar count covers what read calls returned, even when it came from the page cache. A
    // file written a moment ago is therefore still counted when it is read back.
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}
} // namespace

TEST_F(RecordingPitchTest, ATenHourFileIsAnalysedFromItsStartOnly)
{
    // Ten hours of 8 kHz mono: four minutes of chords at 446 Hz, then silence left as
    // a hole in the file, so that it takes 576 MB of file but little of the disk.
    const int rate = 8000;
    std::vector<float> part = synth::chords(rate, 446.0, 12.0);
    synth::setRms(part, 0.1);
    const QString path = m_dir.filePath(QStringLiteral("long.wav"));
    // 8000 x 36000 s is 288,000,000 frames, and two bytes each make 576,000,000 bytes, which still
    // fits the 32-bit size fields of a WAV header.
    const qint64 frames = qint64(rate) * 3600 * 10;
    const qint64 dataBytes = frames * 2;
    QByteArray header;
    auto le32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); header.append(b, 4); };
    auto le16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); header.append(b, 2); };
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes long, so 36 are added
    // to the data. The format chunk says 16-bit PCM with one channel.
    header.append("RIFF", 4); le32(quint32(36 + dataBytes)); header.append("WAVEfmt ", 8); le32(16); le16(1);
    le16(1); le32(quint32(rate)); le32(quint32(rate * 2)); le16(2); le16(16); header.append("data", 4);
    le32(quint32(dataBytes));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header);
    QByteArray pcm;
    for (float v : part) {
        char b[2];
        qToLittleEndian(qint16(std::lrint(v * 32767.0f)), b);
        pcm.append(b, 2);
    }
    for (int i = 0; i < 20; ++i) // 20 x 12 s
        file.write(pcm);
    // Growing the file past the written part makes the gap read as zeros, which are silence in
    // 16-bit PCM. The size must match the header for the file to count as complete.
    ASSERT_TRUE(file.resize(header.size() + dataBytes));
    file.close();
    // Makes sure the header is understood as ten hours; otherwise a small read count could just
    // mean that the file looked short.
    ASSERT_NEAR(probeDurationSeconds(path).value_or(0.0), 36000.0, 1.0);

    // Taken after the probe, so that only the analysis is counted. Reading the counter itself adds
    // a few hundred bytes, which is nothing against the limit.
    const qint64 before = bytesRead();
    const RecordingPitchOfFile result = estimateRecordingPitchOfFile(path);
    const qint64 read = bytesRead() - before;
    ASSERT_TRUE(result.decoded) << result.error.toStdString();
    ASSERT_TRUE(result.pitch.has_value());
    EXPECT_LT(centsApart(result.pitch->cents, foldedCents(446.0)), 1.0) << result.pitch->cents;
    // The first four minutes are 3.8 MB; reading much more means it went on decoding.
    EXPECT_LT(read, 16 * 1024 * 1024) << read;
}

TEST_F(RecordingPitchTest, SettingCancelStopsTheAnalysis)
{
    const QString path = write(QStringLiteral("music.flac"), kChords(440.0));
    // The flag is set before the call, so the outcome does not depend on timing or on a second
    // thread.
    const std::atomic<bool> cancel{true};
    const RecordingPitchOfFile result = estimateRecordingPitchOfFile(path, &cancel);
    // A cancelled analysis reports the file as not decoded, although the file itself is sound.
    EXPECT_FALSE(result.decoded);
    EXPECT_FALSE(result.pitch.has_value());
}
