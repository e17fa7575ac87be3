// Loudness levelling from gain tags, read back from real files made here: each kind of
// tag TagLib reads, the R128 gains of Opus, the album gain falling back to the track's,
// the peak that caps a lift, and values that are ignored with one warning each.

#include "platform/audio/loudness_tags.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

#include <taglib/mp4file.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

int g_warnings = 0;

void countWarnings(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtWarningMsg)
        ++g_warnings;
}

double dB(double db) { return std::pow(10.0, db / 20.0); }

struct Tag {
    const char *key;
    const char *value;
};

// A short tone in `extension`'s container with the tags, written by ffmpeg; an MP4's
// tags become iTunes freeform items ("----:com.apple.iTunes:<key>"), which ffmpeg does
// not write, so TagLib adds them.
QString makeFile(const QTemporaryDir &dir, const QString &name, const QString &extension, const std::vector<Tag> &tags)
{
    const QString path = dir.filePath(name + QLatin1Char('.') + extension);
    QStringList args{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=0.3")};
    if (extension != QLatin1String("m4a")) {
        for (const Tag &tag : tags)
            args << QStringLiteral("-metadata") << QStringLiteral("%1=%2").arg(tag.key, tag.value);
    }
    args << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    EXPECT_TRUE(ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    if (extension == QLatin1String("m4a") && !tags.empty()) {
        TagLib::MP4::File file(QFile::encodeName(path).constData());
        for (const Tag &tag : tags)
            file.tag()->setItem(TagLib::String("----:com.apple.iTunes:") + TagLib::String(tag.key),
                                TagLib::StringList(TagLib::String(tag.value)));
        EXPECT_TRUE(file.save());
    }
    return path;
}

} // namespace

TEST(LoudnessTagsTest, GainsFromEveryTagKindWithFallbackPeakCapAndBadValues)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *name;
        const char *extension;
        std::vector<Tag> tags;
        double track; // the factor by track
        double album; // and by album
        int warnings;
    };
    const std::vector<Case> cases{
        {"Vorbis comments (FLAC)", "flac", {{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"}}, dB(-6), dB(-6), 0},
        {"Vorbis comments (Ogg)", "ogg", {{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-2 dB"}},
         dB(-6), dB(-2), 0},
        {"ID3v2 TXXX (MP3)", "mp3", {{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-3.50 dB"}},
         dB(-6), dB(-3.5), 0},
        {"APE (WavPack)", "wv", {{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"}}, dB(-6), dB(-6), 0},
        {"MP4 freeform items", "m4a", {{"replaygain_track_gain", "-6.00 dB"}, {"replaygain_album_gain", "+1.5 dB"}},
         dB(-6), dB(1.5), 0},
        // -6 dB relative to -23 LUFS is -1 dB relative to the ReplayGain level.
        {"R128 (Opus)", "opus", {{"R128_TRACK_GAIN", "-1536"}, {"R128_ALBUM_GAIN", "256"}}, dB(-1), dB(6), 0},
        {"no gain at all", "flac", {}, 1.0, 1.0, 0},
        // A lift stops where the peak reaches full scale; the album's own peak for it.
        {"peak caps a lift", "flac",
         {{"REPLAYGAIN_TRACK_GAIN", "+6 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.8"}, {"REPLAYGAIN_ALBUM_GAIN", "+6 dB"},
          {"REPLAYGAIN_ALBUM_PEAK", "0.9"}},
         1.0 / 0.8, 1.0 / 0.9, 0},
        {"peak under the gain", "flac", {{"REPLAYGAIN_TRACK_GAIN", "+3 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.5"}}, dB(3),
         dB(3), 0},
        {"gain not a number", "flac", {{"REPLAYGAIN_TRACK_GAIN", "loud"}}, 1.0, 1.0, 1},
        {"gain beyond 60 dB", "flac", {{"REPLAYGAIN_TRACK_GAIN", "-75 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-4 dB"}}, 1.0,
         dB(-4), 1},
        {"R128 not a number", "opus", {{"R128_TRACK_GAIN", "-6 dB"}}, 1.0, 1.0, 1},
        {"peak of 0", "flac", {{"REPLAYGAIN_TRACK_GAIN", "+6 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0"}}, dB(6), dB(6), 1},
    };
    const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = makeFile(dir, QStringLiteral("case%1").arg(n++), QString::fromLatin1(c.extension), c.tags);
        g_warnings = 0;
        const LevelTags tags = readLevelTags(path);
        EXPECT_EQ(g_warnings, c.warnings);
        EXPECT_NEAR(levellingFactor(tags, Levelling::track), c.track, 1e-4);
        EXPECT_NEAR(levellingFactor(tags, Levelling::album), c.album, 1e-4);
        EXPECT_EQ(levellingFactor(tags, Levelling::off), 1.0);
    }
    qInstallMessageHandler(previous);
    // A file that cannot be read has no gain.
    EXPECT_EQ(levellingFactor(readLevelTags(dir.filePath(QStringLiteral("missing.flac"))), Levelling::track), 1.0);
}
