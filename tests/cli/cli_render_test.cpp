// halvera-cli render: the pitch heard in each written format, the tags and picture
// carried over, a folder tree with a damaged file in it, what happens to files that
// are already there, and a render stopped halfway.

#include "cli/cli_test_support.h"

#include "audio/test_audio.h"
#include "platform/audio/tone_analysis.h"
#include "platform/tags/tag_reader.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/tag.h>
#include <taglib/xiphcomment.h>

#include <csignal>
#include <cmath>

namespace {

// Renders audio files with halvera-cli and then reads the results back: the codec, the decoded
// length, the measured pitch and the tags. One table of formats drives the pitch test and the tag
// test, so both cover the same set. The remaining tests look at the folder afterwards, using a
// listing that includes hidden files. A name containing ".halvera-" marks a file still being
// written, and none may be left once a command has ended. Status 0 means everything was written, 1
// that something was refused or skipped, and 130 that the render was interrupted.
struct FormatCase {
    const char *extension;
    const char *codec;
    int sampleRate;
};

// Opus is the one format written at 48000 Hz, as the codec has no 44100 Hz mode. Lengths and
// measuring positions must therefore be worked out from the rate in this table and not from the
// source's.
const FormatCase kFormats[] = {
    {"wav", "pcm_s16le", 44100}, {"flac", "flac", 44100}, {"mp3", "mp3", 44100},
    {"ogg", "vorbis", 44100},    {"opus", "opus", 48000}, {"m4a", "aac", 44100},
};

// Every file below `folder`, relative to it, hidden ones included.
QStringList filesBelow(const QString &folder)
{
    // Only files are listed, so an empty folder leaves no trace in the result, and a folder that
    // does not exist gives an empty list.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order, and callers compare with lists written in sorted order.
    files.sort();
    return files;
}

TEST_F(CliTest, EachFormatIsWrittenRetunedToTheFrequencyAsked)
{
    constexpr double kSeconds = 2.0;
    const QString source = path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeToneWav(source, 44100, 2, 440.0, kSeconds));
    // The entry's cents, not its name, define the shift: 440 * 2^(-31.767 / 1200) is 432.0 Hz.
    const double target = 440.0 * std::exp2(-31.767 / 1200.0); // 432 Hz's entry of the table
    for (const FormatCase &f : kFormats) {
        SCOPED_TRACE(f.extension);
        const QString name = QStringLiteral("tone-432.") + QString::fromLatin1(f.extension);
        // The output name is relative, so it lands in the folder the command runs in. The message
        // must repeat the name as it was typed, not the full path.
        const CliRun run = cli({QStringLiteral("render"), source, name, QStringLiteral("--frequency"),
                                QStringLiteral("432")});
        ASSERT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.out, name + QStringLiteral(": retuned to 432 Hz (-31.767 cents)\n"));
        EXPECT_TRUE(run.err.isEmpty()) << describe(run);

        const QString written = path(name);
        EXPECT_EQ(audioCodecOf(written), QString::fromLatin1(f.codec));
        const DecodedAudio decoded = decodeAll(written);
        ASSERT_EQ(decoded.format.sampleRate, f.sampleRate);
        ASSERT_EQ(decoded.format.channels, 2);
        // The samples of both channels are counted together, so half of them is the length in
        // frames: 176400 samples are 88200 frames, or 2.0 seconds at 44100 Hz.
        const double seconds = double(decoded.samples.size() / 2) / f.sampleRate;
        // The length is kept, up to the encoders' own frame padding (FFmpeg decodes an
        // MPEG-4 file's last AAC frame of 1024 samples whole).
        EXPECT_NEAR(seconds, kSeconds, 1024.0 / 44100.0);
        // The positions follow the file's own rate, 22050 and 66150 at 44100 Hz but 24000 and
        // 72000 for Opus, so the same stretch of time is measured in each format.
        const double measured = measureToneFrequency(decoded.samples, 2, f.sampleRate, size_t(f.sampleRate / 2),
                                                     size_t(f.sampleRate * 3 / 2));
        // Comparing in cents makes the tolerance relative to the pitch. Half a cent at 432 Hz is
        // about 0.12 Hz.
        EXPECT_NEAR(centsBetween(measured, target), 0.0, 0.5) << "measured " << measured << " Hz";
    }

    // The quality option reaches the encoder: the best MP3 is larger than the smallest.
    ASSERT_EQ(cli({QStringLiteral("render"), source, QStringLiteral("best.mp3"), QStringLiteral("--quality=0")}).status, 0);
    ASSERT_EQ(cli({QStringLiteral("render"), source, QStringLiteral("small.mp3"), QStringLiteral("--quality=9")}).status, 0);
    EXPECT_GT(QFileInfo(path(QStringLiteral("best.mp3"))).size(), QFileInfo(path(QStringLiteral("small.mp3"))).size());
    // Without a frequency the copy is tuned to the home frequency.
    const CliRun home = cli({QStringLiteral("render"), source, QStringLiteral("home.flac")});
    // The cents are again what counts: +17.616 raises the 440 Hz tone to about 444.5 Hz and does
    // not bring it down to 396 Hz.
    EXPECT_EQ(home.out, QStringLiteral("home.flac: retuned to 396 Hz (+17.616 cents)\n")) << describe(home);
    // The value begins with a dash and must still be taken as the value of --cents, not as another
    // option. No entry of the table is involved, so the message names no frequency.
    const CliRun byCents = cli({QStringLiteral("render"), source, QStringLiteral("cents.flac"), QStringLiteral("--cents"),
                                QStringLiteral("-12.5")});
    EXPECT_EQ(byCents.out, QStringLiteral("cents.flac: retuned by -12.5 cents\n")) << describe(byCents);
    // The index counts from 0, so 8 is the ninth entry, 741 Hz.
    const CliRun byIndex = cli({QStringLiteral("render"), source, QStringLiteral("index.flac"),
                                QStringLiteral("--frequency-index"), QStringLiteral("8")});
    EXPECT_EQ(byIndex.out, QStringLiteral("index.flac: retuned to 741 Hz (-97.1 cents)\n")) << describe(byIndex);
}

TEST_F(CliTest, TagsAndThePictureAreCarriedIntoEveryFormat)
{
    // The FLAC fixture has two artists and a picture; a track number is added here.
    const QString source = copy(kScanFixtures + QStringLiteral("/tagged.flac"), QStringLiteral("tagged.flac"));
    {
        // The inner scope closes this file before anything else reads it. The field is added to
        // the copy, so the shared fixture stays as it is.
        TagLib::FLAC::File file(QFile::encodeName(source).constData());
        ASSERT_TRUE(file.isValid());
        file.xiphComment(true)->addField("TRACKNUMBER", "7");
        ASSERT_TRUE(file.save());
    }
    // Read after the track number is saved and before any render. The same reader is used on the
    // results, so both sides of each comparison are seen in the same way.
    const TagRecord original = tag_reader::readTags(source);
    // If the source had no picture, two empty values would compare equal below and the picture
    // check would prove nothing.
    ASSERT_TRUE(original.picture.has_value());

    for (const FormatCase &f : kFormats) {
        SCOPED_TRACE(f.extension);
        const QString written = path(QStringLiteral("copy.") + QString::fromLatin1(f.extension));
        const CliRun run = cli({QStringLiteral("render"), source, written});
        ASSERT_EQ(run.status, 0) << describe(run);
        const TagRecord tags = tag_reader::readTags(written);
        EXPECT_EQ(tags.title, original.title);
        // The names are written out instead of being taken from the source's tags, so losing or
        // joining the second artist fails even if the reader treats both files alike.
        EXPECT_EQ(tags.artists, (QStringList{QStringLiteral("Artist One"), QStringLiteral("Artist Two")}));
        EXPECT_EQ(tags.album, original.album);
        EXPECT_EQ(tags.albumArtist, original.albumArtist);
        EXPECT_EQ(tags.genre, original.genre);
        EXPECT_EQ(tags.picture, original.picture);
        // FileRef picks the TagLib class that fits the file and gives the track number through one
        // interface for all six formats. It may hold no file at all, so that is checked before the
        // tag is used.
        const TagLib::FileRef file(QFile::encodeName(written).constData());
        ASSERT_FALSE(file.isNull());
        EXPECT_EQ(file.tag()->track(), 7u);
    }

    // A container the tag library cannot open gives its tags through FFmpeg.
    const QString aac = copy(kScanFixtures + QStringLiteral("/tagged.aac"), QStringLiteral("tagged.aac"));
    ASSERT_EQ(cli({QStringLiteral("render"), aac, QStringLiteral("from-aac.mp3")}).status, 0);
    const TagRecord fromAac = tag_reader::readTags(path(QStringLiteral("from-aac.mp3")));
    EXPECT_EQ(fromAac.title, QStringLiteral("AAC Title"));
    EXPECT_EQ(fromAac.artists, QStringList{QStringLiteral("Artist AAC")});
}

// The input folder is rendered four times, each run building on what the one before left in it or
// in the output.
TEST_F(CliTest, AFolderIsMirroredAndWhatCannotBeDecodedIsSkippedWithOneLine)
{
    copy(kAudioFixtures + QStringLiteral("/tone.wav"), QStringLiteral("in/a/tone.wav"));
    copy(kAudioFixtures + QStringLiteral("/tone.mp3"), QStringLiteral("in/a/b/tone.mp3"));
    copy(kAudioFixtures + QStringLiteral("/tone.aiff"), QStringLiteral("in/a/tone.aiff"));
    copy(kAudioFixtures + QStringLiteral("/tone.aac"), QStringLiteral("in/c/tone.aac"));
    copy(kScanFixtures + QStringLiteral("/garbage.m4a"), QStringLiteral("in/c/garbage.m4a"));
    // This is MP3 data under a name that is not an audio file's. The total of 5 leaves it out and
    // no error line mentions it, so files are chosen by their names.
    copy(kScanFixtures + QStringLiteral("/Folder Album/no.album.tags.mp3"), QStringLiteral("in/notes.txt"));
    const QString in = path(QStringLiteral("in"));

    // Each file keeps its format where it can; .aiff becomes .flac, .aac becomes .m4a,
    // and the .wav beside the .aiff keeps its own name.
    CliRun run = cli({QStringLiteral("render"), in, QStringLiteral("out"), QStringLiteral("--frequency"),
                      QStringLiteral("528"), QStringLiteral("--jobs"), QStringLiteral("2")});
    // One file that cannot be decoded makes the status 1, although the other four were written.
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(run.out, QStringLiteral("rendered 4 of 5 audio files from %1 into out, retuned to 528 Hz (+15.667 cents); "
                                      "1 could not be rendered\n")
                           .arg(in));
    const QStringList errLines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(errLines.size(), 1) << describe(run);
    EXPECT_TRUE(errLines[0].startsWith(QStringLiteral("halvera-cli render: skipped c/garbage.m4a: "))) << describe(run);
    EXPECT_FALSE(run.err.contains(QLatin1Char('\r'))) << "no progress drawn when stderr is not a terminal";
    // Written in sorted order to match the listing. The damaged file has no counterpart here, so a
    // failed render must not leave a partial output.
    const QStringList expected = {QStringLiteral("a/b/tone.mp3"), QStringLiteral("a/tone.flac"),
                                  QStringLiteral("a/tone.wav"), QStringLiteral("c/tone.m4a")};
    EXPECT_EQ(filesBelow(path(QStringLiteral("out"))), expected);
    for (const QString &name : expected) {
        const DecodedAudio decoded = decodeAll(path(QStringLiteral("out/") + name));
        const double measured = measureToneFrequency(decoded.samples, decoded.format.channels,
                                                     decoded.format.sampleRate, size_t(decoded.format.sampleRate / 4),
                                                     size_t(decoded.format.sampleRate * 3 / 4));
        // The entry for 528 Hz is +15.667 cents, so the 440 Hz tone must come out at about 444.0
        // Hz. The tolerance is one cent, twice that of the longer tone in the format test.
        EXPECT_NEAR(centsBetween(measured, 440.0 * std::exp2(15.667 / 1200.0)), 0.0, 1.0) << name.toStdString();
    }

    // Again: what is there is kept, byte for byte, unless --overwrite is given.
    const QString kept = path(QStringLiteral("out/a/tone.flac"));
    // Four bytes that are no FLAC data take the place of the rendered file, so any rewriting would
    // show. The file is closed before the command runs so that the bytes are on disk by then.
    QFile marker(kept);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("kept");
    marker.close();
    run = cli({QStringLiteral("render"), in, QStringLiteral("out"), QStringLiteral("--frequency=528")});
    EXPECT_EQ(run.status, 1) << describe(run);
    // The numbers still add up to the 5 files found: none rendered, 4 kept, and the damaged one.
    EXPECT_TRUE(run.out.contains(QStringLiteral("rendered 0 of 5 audio files"))) << describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("4 already there and kept (--overwrite replaces them)")));
    QFile check(kept);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("kept"));
    check.close();

    run = cli({QStringLiteral("render"), in, QStringLiteral("out"), QStringLiteral("--frequency=528"),
               QStringLiteral("--overwrite")});
    EXPECT_TRUE(run.out.contains(QStringLiteral("rendered 4 of 5 audio files"))) << describe(run);
    // Finding FLAC data again proves that the marker was replaced and not just counted as
    // rendered.
    EXPECT_EQ(audioCodecOf(kept), QStringLiteral("flac"));
    EXPECT_EQ(filesBelow(path(QStringLiteral("out"))), expected) << "no temporary file is left behind";

    // --format writes every file in one format; .aac and .m4a both become "tone.opus",
    // so the two keep their own extension in the name.
    copy(kAudioFixtures + QStringLiteral("/tone.m4a"), QStringLiteral("in/c/tone.m4a"));
    run = cli({QStringLiteral("render"), in, QStringLiteral("opus"), QStringLiteral("--format"), QStringLiteral("opus"),
               QStringLiteral("--quality"), QStringLiteral("48")});
    EXPECT_EQ(run.status, 1) << describe(run);
    // Names clash in two folders. In "a" the .wav and the .aiff would both become tone.opus, so
    // each keeps its old extension as well, and so do the two in "c". The file alone in "a/b"
    // needs no such addition. In the first run the .wav and the .aiff became different formats, so
    // nothing clashed there.
    EXPECT_EQ(filesBelow(path(QStringLiteral("opus"))),
              (QStringList{QStringLiteral("a/b/tone.opus"), QStringLiteral("a/tone.aiff.opus"),
                           QStringLiteral("a/tone.wav.opus"), QStringLiteral("c/tone.aac.opus"),
                           QStringLiteral("c/tone.m4a.opus")}));
}

TEST_F(CliTest, ASingleFileThatExistsIsReplacedOnlyWithOverwrite)
{
    const QString source = copy(kAudioFixtures + QStringLiteral("/tone.flac"), QStringLiteral("tone.flac"));
    const QString target = path(QStringLiteral("out.wav"));
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();

    CliRun run = cli({QStringLiteral("render"), source, target});
    // An existing target is found on disk, not in the command line, so the status is 1.
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(run.err, QStringLiteral("halvera-cli render: %1 exists; give --overwrite to replace it\n").arg(target));
    EXPECT_TRUE(run.out.isEmpty());
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("mine"));
    existing.close();

    run = cli({QStringLiteral("render"), source, target, QStringLiteral("--overwrite")});
    EXPECT_EQ(run.status, 0) << describe(run);
    // The four bytes written before are no WAV file, so a readable codec shows that the target was
    // really replaced.
    EXPECT_EQ(audioCodecOf(target), QStringLiteral("pcm_s16le"));
    // Into a folder: the source's name with the format's extension.
    QDir().mkpath(path(QStringLiteral("into")));
    // The folder has to exist beforehand for OUT to be taken as one, and --format supplies the
    // extension that a file name would have given.
    run = cli({QStringLiteral("render"), source, QStringLiteral("into"), QStringLiteral("--format=mp3")});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(filesBelow(path(QStringLiteral("into"))), QStringList{QStringLiteral("tone.mp3")});
    // Covers the refused, the replacing and the into-folder render at once: none of them may leave
    // a working file anywhere below the root.
    EXPECT_EQ(filesBelow(m_root.path()).filter(QStringLiteral(".halvera-")), QStringList{});
}

TEST_F(CliTest, ARenderStoppedByCtrlCLeavesNothingBehind)
{
    const QString source = path(QStringLiteral("long.wav"));
    // Two minutes of stereo sound, 5,292,000 frames, keep the render busy long enough to be
    // interrupted.
    ASSERT_TRUE(writeToneWav(source, 44100, 2, 440.0, 120.0));
    // The process is started by hand because cli() gives back a finished run, and here its id is
    // needed while it is still working.
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_root.path());
    process.start(QStringLiteral(HALVERA_CLI_PATH), {QStringLiteral("render"), source, QStringLiteral("long.flac")});
    ASSERT_TRUE(process.waitForStarted(30000));
    // Stop it once it is writing.
    QElapsedTimer clock;
    clock.start();
    // The working file's name shows that writing has begun. A signal sent sooner would test an
    // interruption with nothing to clean up. The wait ends after a minute at the latest, and the
    // short sleep keeps it from taking a whole processor core.
    while (filesBelow(m_root.path()).filter(QStringLiteral(".halvera-")).isEmpty() && clock.elapsed() < 60000
           && process.state() == QProcess::Running)
        QThread::msleep(5);
    ASSERT_EQ(process.state(), QProcess::Running) << "the render ended before it could be stopped";
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    // A normal exit means the program handled the signal and ended by itself. A process killed by
    // the signal would be reported as crashed.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // By shell convention this is 128 plus the signal's number, and SIGINT is 2.
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              QStringLiteral("halvera-cli render: stopped; nothing was written\n"));
    // The whole tree is compared, so neither long.flac nor the working file seen during the wait
    // may remain.
    EXPECT_EQ(filesBelow(m_root.path()), QStringList{QStringLiteral("long.wav")});
}

} // namespace
