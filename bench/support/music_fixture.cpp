/*
 * Makes one tiny tone file per format by running ffmpeg, then builds the music tree by copying
 * those files and rewriting the tags of the copies with TagLib. Encoding therefore costs the same
 * however many files are asked for; only copying and tagging grow with the count. The templates
 * must all exist before the first copy, and the first template or copy that fails ends the run
 * with false.
 */
#include "music_fixture.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>

namespace bench {

namespace {

// False covers a program that did not start, a run over 60 seconds and a non-zero exit alike.
// -nostdin keeps ffmpeg from reading the benchmark's terminal, and -y overwrites a leftover output
// instead of asking.
bool ffmpeg(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-y")} +
                      arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

} // namespace

bool makeTaggedMusic(const char *program, const QString &music, const QString &templates, int files)
{
    QDir().mkpath(templates);
    const QString tone = QStringLiteral("sine=frequency=440:sample_rate=22050:duration=0.2");
    struct Format {
        const char *ext;
        QStringList codec;
    };
    const QList<Format> formats = {
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}}, {"flac", {"-c:a", "flac"}},
        {"ogg", {"-c:a", "libvorbis", "-q:a", "0"}},    {"opus", {"-ar", "48000", "-c:a", "libopus", "-b:a", "16k"}},
        {"m4a", {"-c:a", "aac", "-b:a", "32k"}},        {"wma", {"-c:a", "wmav2", "-b:a", "32k"}},
        {"wav", {"-c:a", "pcm_s16le"}},                 {"aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}},
        {"oga", {"-c:a", "flac", "-f", "ogg"}},         {"aac", {"-c:a", "aac", "-b:a", "32k"}},
        {"ogx", {"-ar", "48000", "-c:a", "libopus", "-b:a", "16k", "-f", "ogg"}},
    };
    for (const Format &format : formats) {
        const QString out = templates + QStringLiteral("/t.") + QLatin1String(format.ext);
        QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), tone,
                         QStringLiteral("-metadata"), QStringLiteral("title=Template"),
                         QStringLiteral("-metadata"), QStringLiteral("artist=Template Artist"),
                         QStringLiteral("-metadata"), QStringLiteral("album=Template Album"),
                         QStringLiteral("-metadata"), QStringLiteral("genre=Bench")};
        // ffmpeg applies options to the next file named, so the codec must come before the output
        // path.
        args += format.codec;
        args.append(out);
        if (!ffmpeg(args)) {
            std::fprintf(stderr, "%s: ffmpeg could not make %s\n", program, qPrintable(out));
            return false;
        }
    }
    for (int i = 0; i < files; ++i) {
        const Format &format = formats[i % formats.size()];
        // File 123 becomes Artist 1/Album 2/Disc 1/0123 track.ogg: 123 / 100 = 1, 12 % 10 = 2, 123
        // % 2 = 1, and 123 % 11 = 2 picks the third format.
        const int artist = i / 100, album = (i / 10) % 10;
        const QString dir = music + QStringLiteral("/Artist %1/Album %2/Disc %3").arg(artist).arg(album).arg(i % 2);
        QDir().mkpath(dir);
        const QString path =
            dir + QStringLiteral("/%1 track.%2").arg(i, 4, 10, QLatin1Char('0')).arg(QLatin1String(format.ext));
        // QFile::copy does not overwrite, so a track already at this path makes the call fail.
        if (!QFile::copy(templates + QStringLiteral("/t.") + QLatin1String(format.ext), path))
            return false;
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // The false skips reading the audio properties, which tagging does not need.
        TagLib::FileRef ref(QFile::encodeName(path).constData(), false);
        // A copy that TagLib cannot open keeps its template's tags and still counts as made.
        if (!ref.isNull() && ref.tag()) {
            ref.tag()->setTitle(TagLib::String(QStringLiteral("Track %1").arg(i).toStdString(), TagLib::String::UTF8));
            ref.tag()->setArtist(
                TagLib::String(QStringLiteral("Artist %1").arg(artist).toStdString(), TagLib::String::UTF8));
            ref.tag()->setAlbum(TagLib::String(QStringLiteral("Album %1-%2").arg(artist).arg(album).toStdString(),
                                               TagLib::String::UTF8));
            ref.save();
        }
    }
    QDir(templates).removeRecursively();
    return true;
}

} // namespace bench
