// Retuned tones must land on their target pitch: every offset of the frequency table,
// at the source rates and channel counts users' files have.

#include "platform/audio/offline_render.h"
#include "platform/audio/tone_analysis.h"
#include "test_audio.h"
#include "utilities/frequency.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

// The parameters are the sample rate and the channel count. Each pair is a separate test that runs
// through the whole frequency table.
class RetuneAccuracy : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RetuneAccuracy, EveryTableOffsetLandsWithinATenthOfACent)
{
    const auto [rate, channels] = GetParam();
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeToneWav(tone, rate, channels, 440.0, 2.5));

    for (size_t index = 0; index < kFrequencyTable.size(); ++index) {
        const double cents = kFrequencyTable[index].cents;
        std::vector<float> out;
        AudioFormat format;
        QString error;
        ASSERT_TRUE(renderFileToMemory(tone, cents, &out, &format, &error)) << error.toStdString();
        // The render must keep the source's format: the sample counts and windows below are worked
        // out from the source's rate and channels.
        ASSERT_EQ(format.sampleRate, rate);
        ASSERT_EQ(format.channels, channels);
        // The copy keeps the length of the original.
        ASSERT_EQ(out.size(), size_t(std::llround(2.5 * rate)) * size_t(channels));

        // 1200 cents are an octave, so an offset of 100 cents would give about 466.16 Hz.
        const double target = 440.0 * std::exp2(cents / 1200.0);
        // Each channel is taken out of the interleaved samples and measured alone, so an error in
        // one cannot be hidden by the other.
        for (int c = 0; c < channels; ++c) {
            std::vector<float> one(out.size() / size_t(channels));
            for (size_t i = 0; i < one.size(); ++i)
                one[i] = out[i * size_t(channels) + size_t(c)];
            // Measures from 0.25 s to 2.25 s of the 2.5 s tone, clear of the edges. At 48 kHz
            // these are samples 12000 to 108000.
            const double measured = measureToneFrequency(one, 1, rate, size_t(rate / 4), size_t(rate * 9 / 4));
            // At 440 Hz a tenth of a cent is about 0.025 Hz. A miss does not end the loop, so one
            // run lists every offset that is off.
            EXPECT_NEAR(centsBetween(measured, target), 0.0, 0.1)
                << "index " << index << " (" << cents << " cents), channel " << c << ": measured " << measured
                << " Hz, target " << target << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SourceFormats, RetuneAccuracy,
                         ::testing::Combine(::testing::Values(44100, 48000, 96000), ::testing::Values(1, 2)),
                         [](const auto &info) {
                             // Gives names such as "44100_mono" and "96000_stereo".
                             return std::to_string(std::get<0>(info.param))
                                 + (std::get<1>(info.param) == 1 ? "_mono" : "_stereo");
                         });

TEST(ToneAnalysis, MeasuresAKnownToneToAHundredthOfACent)
{
    // The measuring tool itself must be trusted before it judges the retuner.
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeToneWav(tone, 48000, 1, 444.49, 2.0));
    std::vector<float> out;
    AudioFormat format;
    QString error;
    // An offset of 0 cents leaves the pitch as written, so what is measured can be held against
    // the known 444.49 Hz. The limit is ten times tighter than the one for retuned tones.
    ASSERT_TRUE(renderFileToMemory(tone, 0.0, &out, &format, &error));
    EXPECT_NEAR(centsBetween(measureToneFrequency(out, 1, 48000, 12000, 84000), 444.49), 0.0, 0.01);
}
