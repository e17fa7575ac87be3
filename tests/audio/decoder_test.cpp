// Decoding real files of every accepted format, the duration probe, seeking, and
// damaged input.

#include "platform/audio/audio_decoder.h"
#include "platform/audio/tone_analysis.h"
#include "test_audio.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

namespace {
// Collects interleaved samples from the decoder's current position until a read returns 0, so
// after a seek it yields only the remainder. Callers divide the size by the channel count to get
// frames.
std::vector<float> decodeAll(AudioDecoder &decoder)
{
    std::vector<float> all;
    // read() counts in frames, not samples, so the buffer needs 1000 times the channel count: 2000
    // floats for stereo.
    std::vector<float> chunk(size_t(1000) * decoder.outputFormat().channels);
    // A read may return fewer frames than asked for. Only the first got * channels samples are
    // appended, since the rest of the chunk still holds data from an earlier read.
    while (const int got = decoder.read(chunk.data(), 1000))
        all.insert(all.end(), chunk.begin(), chunk.begin() + got * decoder.outputFormat().channels);
    return all;
}
} // namespace

// The parameter is the name of a fixture file, so one test body covers each container and codec in
// the list below.
class EveryFormat : public ::testing::TestWithParam<const char *> {};

TEST_P(EveryFormat, DecodesToTheOutputFormatAtTheRightPitchAndLength)
{
    const QString path = audioFixture(QString::fromLatin1(GetParam()));
    const std::optional<double> probed = probeDurationSeconds(path);
    ASSERT_TRUE(probed.has_value());
    EXPECT_NEAR(*probed, 1.0, 0.06);

    AudioDecoder decoder;
    QString error;
    ASSERT_TRUE(decoder.open(path, {48000, 2}, &error)) << error.toStdString();
    EXPECT_EQ(decoder.outputFormat(), (AudioFormat{48000, 2}));
    const std::vector<float> all = decodeAll(decoder);
    // decodeAll() stops at the first read of 0 and cannot say why, so the end and fault flags are
    // checked separately.
    EXPECT_TRUE(decoder.atEnd());
    EXPECT_FALSE(decoder.faulted());
    // Lossy codecs pad their last block; the length stays within a few hundredths.
    EXPECT_NEAR(double(all.size() / 2) / 48000.0, 1.0, 0.06);
    // The measured window leaves out both ends of the tone, where a codec's padding would disturb
    // the result.
    const double hz = measureToneFrequency(all, 2, 48000, 9600, 38400);
    EXPECT_NEAR(centsBetween(hz, 440.0), 0.0, 0.05) << hz << " Hz";

    // The same bytes decoded from memory (as the fuzzing harness decodes them) give the same samples.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    AudioDecoder fromMemory;
    ASSERT_TRUE(fromMemory.openMemory(file.readAll(), path, {48000, 2}, &error)) << error.toStdString();
    // This compares float by float, without a tolerance: both ways of opening must give identical
    // samples, not just the same pitch.
    EXPECT_EQ(decodeAll(fromMemory), all);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryFormat,
                         ::testing::Values("tone.ogg", "tone.oga", "tone.ogx", "tone.aac", "tone.m4a", "tone.mp3",
                                           "tone.wma", "tone.wav", "tone.aiff", "tone.flac", "tone.opus",
                                           "surround.flac"),
                         [](const auto &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "tone.ogg" becomes "tone_ogg".
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(AudioDecoder, KeepsTheFilesOwnFormatWhenAskedTo)
{
    AudioDecoder decoder;
    QString error;
    // An empty format leaves both the rate and the channel count to the file, here 48 kHz and six
    // channels.
    ASSERT_TRUE(decoder.open(audioFixture(QStringLiteral("surround.flac")), {}, &error));
    EXPECT_EQ(decoder.outputFormat(), (AudioFormat{48000, 6}));
    // The same decoder is opened again without being closed. A channel count of 0 keeps the file's
    // own two channels while the rate is given.
    ASSERT_TRUE(decoder.open(audioFixture(QStringLiteral("tone.aiff")), {44100, 0}, &error));
    EXPECT_EQ(decoder.outputFormat(), (AudioFormat{44100, 2}));
}

TEST(AudioDecoder, SeeksToTheExactFrame)
{
    for (const char *name : {"tone.wav", "tone.flac", "tone.mp3", "tone.ogg", "tone.m4a"}) {
        SCOPED_TRACE(name);
        // One decoder plays from the start as the reference and the other jumps. Both are mono, so
        // sample indices are also frame numbers.
        AudioDecoder whole, jumped;
        QString error;
        ASSERT_TRUE(whole.open(audioFixture(QString::fromLatin1(name)), {48000, 1}, &error));
        ASSERT_TRUE(jumped.open(audioFixture(QString::fromLatin1(name)), {48000, 1}, &error));
        const std::vector<float> all = decodeAll(whole);
        // Positions are in frames of the output format: 24000 at 48 kHz is 0.5 s.
        ASSERT_TRUE(jumped.seek(24000));
        EXPECT_EQ(jumped.position(), 24000);
        const std::vector<float> rest = decodeAll(jumped);
        // The rest is the second half of the track: same length, and lined up with it to
        // the sample (lossy codecs to within two samples of their own decoding).
        EXPECT_NEAR(double(rest.size()), double(all.size() - 24000), 48.0);
        // Finds the shift at which the two decodings match best. A positive lag means that the
        // jump landed later than asked, a negative one earlier. A 440 Hz tone repeats about every
        // 109 samples at 48 kHz, so a search of 8 either way cannot match a neighbouring period.
        int bestLag = 0;
        double bestDiff = 1e9;
        for (int lag = -8; lag <= 8; ++lag) {
            double diff = 0.0;
            // Comparing from 50 ms after the seek point keeps a lossy codec's restart out of the
            // sum. The highest index used in the reference is 24000 + 8 + 4799 = 28807.
            for (size_t i = 2400; i < 4800; ++i)
                diff += std::abs(double(rest[i]) - double(all[size_t(24000 + lag) + i]));
            if (diff < bestDiff) {
                bestDiff = diff;
                bestLag = lag;
            }
        }
        const bool lossless = QString::fromLatin1(name).endsWith(QLatin1String("wav"))
            || QString::fromLatin1(name).endsWith(QLatin1String("flac"));
        EXPECT_LE(std::abs(bestLag), lossless ? 0 : 2);
    }
}

TEST(AudioDecoder, RefusesWhatCannotBeDecoded)
{
    for (const char *name : {"not_audio.flac", "empty.ogg", "no_such_file.mp3"}) {
        SCOPED_TRACE(name);
        const QString path = audioFixture(QString::fromLatin1(name));
        AudioDecoder decoder;
        QString error;
        EXPECT_FALSE(decoder.open(path, {48000, 2}, &error));
        EXPECT_FALSE(error.isEmpty());
        // A decoder that refused its file must still accept a read call and report no frames.
        EXPECT_EQ(decoder.read(nullptr, 0), 0);
        EXPECT_FALSE(probeDurationSeconds(path).has_value());
    }
}

TEST(AudioDecoder, DamageInsideAFileEndsOrSkipsCleanly)
{
    // Cut off after 40% of three seconds: plays what is there, then ends.
    AudioDecoder truncated;
    QString error;
    ASSERT_TRUE(truncated.open(audioFixture(QStringLiteral("truncated.mp3")), {48000, 2}, &error));
    const double seconds = double(decodeAll(truncated).size() / 2) / 48000.0;
    // 40% of three seconds is 1.2 s, so the limits leave 0.2 s either way for whole codec frames
    // and padding.
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 1.4);
    EXPECT_TRUE(truncated.atEnd());

    // Garbage in the middle: the damaged part is skipped, the rest still plays.
    AudioDecoder garbage;
    ASSERT_TRUE(garbage.open(audioFixture(QStringLiteral("garbage_inside.mp3")), {48000, 2}, &error));
    const double length = double(decodeAll(garbage).size() / 2) / 48000.0;
    // The lower limit fails a decoder that gives up at the garbage; the upper one fails a decoder
    // that adds sound in its place.
    EXPECT_GT(length, 2.0);
    EXPECT_LT(length, 3.2);
}
