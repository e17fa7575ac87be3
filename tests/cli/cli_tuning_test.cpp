// halvera-cli tuning: its lines, its JSON and its exit statuses, on real files.

#include "cli_test_support.h"
#include "support/audio_file_writer.h"
#include "support/synthetic_music.h"

#include "platform/audio/recording_pitch.h"
#include "utilities/frequency.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// Given both to the sound generators and to the file writer; were the two to differ, the chords
// would no longer sound at A4 = 443 Hz.
constexpr int kRate = 22050;

class CliTuningTest : public CliTest {
protected:
    // Writes the inputs anew for each test, since the temporary folder belongs to the fixture
    // object. The base SetUp comes first because path() builds on the folder it checks.
    void SetUp() override
    {
        CliTest::SetUp();
        QString error;
        m_tuned = path(QStringLiteral("tuned 443.flac"));
        ASSERT_TRUE(writeAudioFile(m_tuned, synth::chords(kRate, 443.0, 16.0), kRate, 1, &error))
            << error.toStdString();
        m_noise = path(QStringLiteral("noise.ogg"));
        ASSERT_TRUE(writeAudioFile(m_noise, synth::whiteNoise(kRate, 8.0, 0.2), kRate, 1, &error))
            << error.toStdString();
        m_broken = path(QStringLiteral("broken.mp3"));
        // Plain bytes under an .mp3 name: the file exists but holds no audio. The QFile is
        // destroyed when SetUp returns, which flushes and closes it before the program reads it.
        QFile broken(m_broken);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'x'));
    }

    QString m_tuned, m_noise, m_broken;
};

// 443 Hz is 11.76 cents above the 440 Hz grid: A4 with two decimals, signed cents with
// one, confidence with two (the JSON test checks the values closely).
const QString kTunedFields = QStringLiteral("\t44[23]\\.\\d\\d\t\\+1[12]\\.\\d\t(0\\.[5-9]\\d|1\\.00)");

} // namespace

TEST_F(CliTuningTest, PrintsOneLinePerFileAndFailsOnlyForTheFilesItCannotDecode)
{
    struct Case {
        QStringList files;
        int status;
        QStringList lines; // patterns, in order
        bool errorNamesBroken;
    };
    const QString tuned = QRegularExpression::escape(m_tuned), noise = QRegularExpression::escape(m_noise);
    // In the mixed case the broken file stands first, so the line for the tuned one shows that a
    // failure does not stop the files after it.
    const Case cases[] = {
        {{m_tuned, m_noise}, 0, {tuned + kTunedFields, noise + QStringLiteral("\tnone\tnone\t0\\.00")}, false},
        {{m_broken, m_tuned}, 1, {tuned + kTunedFields}, true},
        {{m_broken}, 1, {}, true},
    };
    for (const Case &c : cases) {
        const CliRun run = cli(QStringList{QStringLiteral("tuning")} + c.files);
        EXPECT_EQ(run.status, c.status) << describe(run);
        // Output ending in a newline splits into its lines plus one empty string, which takeLast
        // checks and removes. Empty output splits into just that string, so the broken-only case
        // is left with zero lines.
        QStringList lines = run.out.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.takeLast(), QString()) << describe(run);
        ASSERT_EQ(lines.size(), c.lines.size()) << describe(run);
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + c.lines[i] + QStringLiteral("$")).match(lines[i]).hasMatch())
                << lines[i].toStdString() << "\n" << describe(run);
        EXPECT_EQ(run.err.contains(m_broken), c.errorNamesBroken) << describe(run);
    }
}

TEST_F(CliTuningTest, JsonHasOneObjectPerDecodedFileWithNullForNoAnswer)
{
    const CliRun run = cli({QStringLiteral("tuning"), QStringLiteral("--json"), m_tuned, m_broken, m_noise});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_TRUE(run.err.contains(m_broken)) << describe(run);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &parseError);
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << describe(run);
    const QJsonArray entries = document.array();
    ASSERT_EQ(entries.size(), 2) << describe(run);

    const QJsonObject tuned = entries[0].toObject();
    EXPECT_EQ(tuned.value(QStringLiteral("path")).toString(), m_tuned);
    // 0.3 Hz at 443 Hz is about 1.2 cents, near the 1 cent allowed below and well short of the 3
    // Hz that separate the recording from 440 Hz.
    EXPECT_NEAR(tuned.value(QStringLiteral("a4Hz")).toDouble(), 443.0, 0.3);
    EXPECT_NEAR(tuned.value(QStringLiteral("cents")).toDouble(), 11.76, 1.0);
    EXPECT_GT(tuned.value(QStringLiteral("confidence")).toDouble(), 0.5);

    const QJsonObject noise = entries[1].toObject();
    EXPECT_EQ(noise.value(QStringLiteral("path")).toString(), m_noise);
    // A missing key would read as undefined, for which isNull() is false, so the key must be
    // present and hold null.
    EXPECT_TRUE(noise.value(QStringLiteral("a4Hz")).isNull());
    EXPECT_TRUE(noise.value(QStringLiteral("cents")).isNull());
    // The default of -1 makes a missing or non-numeric confidence fail, where the usual default of
    // 0 would let it pass.
    EXPECT_EQ(noise.value(QStringLiteral("confidence")).toDouble(-1.0), 0.0);
}

// No file, no file after an option, and an unknown option before a good file: status 2 sets these
// apart from the 1 of a file that cannot be decoded.
TEST_F(CliTuningTest, WrongCommandLinesEndWithStatusTwo)
{
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("tuning")}, QStringList{QStringLiteral("tuning"), QStringLiteral("--json")},
          QStringList{QStringLiteral("tuning"), QStringLiteral("--fast"), m_tuned}}) {
        const CliRun run = cli(arguments);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_TRUE(run.out.isEmpty()) << describe(run);
    }
}

// render --from-recording-pitch measures the source first: the recording at A4 = 443 Hz
// written toward 432 Hz has its own A4 at 432 Hz (the copy measures on 432 Hz's grid),
// where without the flag it keeps its 11.76 cents above the table's target; a source
// with no clear pitch gets the table's offset.
TEST_F(CliTuningTest, RenderFromRecordingPitchPutsTheRecordingsOwnA4OnTheTarget)
{
    // About -31.77 cents, measured from 440 Hz. To bring a recording at +11.76 cents there, the
    // flag must shift it by about -43.53, which the note's pattern -4[234] accepts; without the
    // flag the copy ends near -31.77 + 11.76 = -20.0.
    const double grid432 = 1200.0 * std::log2(432.0 / 440.0);
    const struct {
        const char *name;
        bool flag;
        double expectedCents;
        const char *note;
    } cases[] = {
        {"from-recording.flac", true, grid432, "; recorded at A4 = 44[23]\\.\\d Hz, shifted by -4[234]\\.\\d+ cents\n"},
        {"from-440.flac", false, kFrequencyTable[4].cents + 1200.0 * std::log2(443.0 / 440.0), "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The output name is relative; cli() runs the program in the test's folder, so the copy
        // lands where path() looks for it below.
        QStringList arguments{QStringLiteral("render"), m_tuned, QString::fromLatin1(c.name),
                              QStringLiteral("--frequency"), QStringLiteral("432")};
        if (c.flag)
            arguments.append(QStringLiteral("--from-recording-pitch"));
        const CliRun run = cli(arguments);
        ASSERT_EQ(run.status, 0) << describe(run);
        const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(QString::fromLatin1(c.name)) +
                                      QStringLiteral(": retuned to 432 Hz \\(-31\\.767 cents\\)") +
                                      QString::fromLatin1(c.note) + QStringLiteral("$"));
        EXPECT_TRUE(line.match(run.out).hasMatch()) << describe(run);
        // Measures the written audio itself rather than relying on the printed shift. The two
        // cases expect results 11.76 cents apart, so with 1 cent of tolerance a flag without
        // effect cannot pass.
        const RecordingPitchOfFile copy = estimateRecordingPitchOfFile(path(QString::fromLatin1(c.name)));
        ASSERT_TRUE(copy.pitch.has_value());
        EXPECT_NEAR(copy.pitch->cents, c.expectedCents, 1.0);
    }

    // Finding no pitch is not a failure: the status stays 0 and the shift printed equals the
    // table's offset.
    const CliRun noise = cli({QStringLiteral("render"), m_noise, QStringLiteral("noise.flac"), QStringLiteral("--frequency"),
                              QStringLiteral("432"), QStringLiteral("--from-recording-pitch")});
    ASSERT_EQ(noise.status, 0) << describe(noise);
    EXPECT_EQ(noise.out, QStringLiteral("noise.flac: retuned to 432 Hz (-31.767 cents); no clear recorded pitch, "
                                        "shifted by -31.767 cents\n"))
        << describe(noise);
}
